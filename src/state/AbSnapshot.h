#pragma once

#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

/** The pieces of the A/B slot snapshot that every A/B operation shares: its parameters and their order, the value
    conversions and the bounded reader of its text.
    [message] The conversions read live parameters; the rest is pure. */
namespace Brennick::AbSnapshot
{

/** The 18 parameters of a snapshot, in document order. */
inline constexpr std::array<Param, 18> order{
    Param::gainInL,       Param::gainInR,           Param::gainInM,
    Param::gainInS,       Param::gainOutL,          Param::gainOutR,
    Param::gainOutM,      Param::gainOutS,          Param::trim,
    Param::remTrim,       Param::stereoLink,        Param::midSideLink,
    Param::stereoUngroup, Param::midSideUngroup,    Param::swapChannels,
    Param::bypass,        Param::bypassStereoChain, Param::bypassMidSideChain,
};

/** The 13 targets of a synced recall: the three switches, then the ten gain lanes. */
inline constexpr std::array<Param, 13> recallOrder{
    Param::bypass,   Param::bypassStereoChain, Param::bypassMidSideChain,
    Param::gainInL,  Param::gainInR,           Param::gainInM,
    Param::gainInS,  Param::gainOutL,          Param::gainOutR,
    Param::gainOutM, Param::gainOutS,          Param::trim,
    Param::remTrim,
};

/** The ten gain lanes whose stamps a published apply renews. */
inline constexpr std::array<Param, 10> laneOrder{
    Param::gainInL,  Param::gainInR,  Param::gainInM,  Param::gainInS, Param::gainOutL,
    Param::gainOutR, Param::gainOutM, Param::gainOutS, Param::trim,    Param::remTrim,
};

/** The parameter's current value in real units: its normalised value held to 0..1, converted and snapped. */
float realValueOf (const juce::RangedAudioParameter& parameter);
float realValueOfNormalised (const juce::RangedAudioParameter& parameter, float normalised);
/** A real value snapped to a legal one (which holds it to the range), as 0..1. */
float normalisedOf (const juce::RangedAudioParameter& parameter, float realValue);
/** A real value as the parameter can hold it. */
float snapped (const juce::RangedAudioParameter& parameter, float realValue);
/** The recall entry of a real value: a switch as it is, a lane as its linear gain (0 at -100 dB or lower). */
float recallValue (int targetIndex, float realValue) noexcept;

/** The root of a snapshot text, through the bounded reader; null when it is refused or does not parse. */
std::unique_ptr<juce::XmlElement> parse (const juce::String& text);
/** The text of a snapshot document, in the framework's default XML format. */
juce::String documentText (const juce::XmlElement& root);

}
