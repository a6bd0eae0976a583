#pragma once

#include "parameters/ChangeContext.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The 20 parameters the page shows, in page order (`pageOrder`, which is also their dirty-bit order), and the
    source names the page and the bridge trade. [any] Pure functions. */
namespace Brennick
{

/** `bridgeRequestSource` codes: what the page said a write is. */
enum class BridgeRequestSource : std::int32_t
{
    unknown = 0,
    ui = 1,
    ipc = 2,
    abLoad = 3,
    presetLoad = 4,
};

/** The text IDs of `pageOrder`. */
const juce::StringArray& bridgeParameterIds();
/** The ten switches among them, in the same order. */
const juce::StringArray& bridgeBooleanParameterIds();
bool isBridgeParameter (const juce::String& parameterId);
bool isBridgeBooleanParameter (const juce::String& parameterId);
/** 0 .. 19, or -1. */
int indexOfBridgeParameter (const juce::String& parameterId);

/** Trimmed, lower-cased, then exactly "ui", "ipc", "abload" or "presetload"; anything else is `unknown`. */
BridgeRequestSource parseBridgeSource (const juce::String& text);
/** The change source a page write of that code is made under: IPC, AbLoad, PresetLoad, else User. */
State::ChangeSource changeSourceFor (BridgeRequestSource code) noexcept;
/** "ipc", "abLoad", "presetLoad", "echoSuppressed", else "apvts". */
juce::String pageSourceName (State::ChangeSource source);

/** Page values: a decibel value snapped to the parameter's steps, or a switch (v >= 0.5). */
double decibelValueOf (const juce::RangedAudioParameter& parameter);
bool switchValueOf (const juce::RangedAudioParameter& parameter);

}
