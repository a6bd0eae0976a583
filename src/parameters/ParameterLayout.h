#pragma once

#include "parameters/SafeChoiceParameter.h"
#include "parameters/SafeFloatParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** [message] The 25 host parameters, in host order, as the parameter state takes them over. All share one new
    `SharedModeState` (Standard mode), so every instance switches its mode on its own. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

namespace Brennick
{

using SharedModeState = State::HostUndoEchoPreStoreGate::SharedModeState;

/** [message] A gain: -24..+24 dB in 0.1 dB steps, 0 dB default, guarded and echo-tracked. */
std::unique_ptr<SafeFloatParameter> makeGainParameter (std::shared_ptr<SharedModeState> modeState,
                                                       const juce::String& id, const juce::String& name);

/** [message] A trim: the range of a gain, guarded but without an echo record. */
std::unique_ptr<SafeFloatParameter> makeTrimParameter (std::shared_ptr<SharedModeState> modeState,
                                                       const juce::String& id, const juce::String& name);

/** [message] A switch; the class always keeps an echo record. */
std::unique_ptr<SafeChoiceParameter> makeSwitchParameter (const juce::ParameterID& id, const juce::String& name,
                                                          const juce::StringArray& choices, int defaultIndex,
                                                          std::shared_ptr<SharedModeState> modeState,
                                                          bool guardHostWrites);

/** [message] The placeholder at host index 0, "Unused", without an echo record. */
std::unique_ptr<SafeFloatParameter> makeUnusedParameter (const juce::ParameterID& id,
                                                         juce::NormalisableRange<float> range, float defaultValue,
                                                         std::shared_ptr<SharedModeState> modeState,
                                                         bool guardHostWrites);

}
