#pragma once

#include "parameters/ChangeContext.h"
#include "parameters/ParameterHandles.h"
#include "parameters/ParameterIds.h"
#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

/** The in/out pairs of one instance as state management sees them: the eight gains by gain index, each
    parameter's partner at the other end, the two groups and their ungroup switches, and the small reads and writes
    of parameters in real units that the coordinator's parts share. [any] unless marked. */
namespace Brennick::State
{

inline constexpr int numGains = 8;
inline constexpr int numPairs = 4;
inline constexpr int numGroups = 2;

/** Gain index: 0..3 the in gains L, R, M, S, 4..7 the out gains; k and k + 4 form pair k. */
inline constexpr std::array<Param, numGains> gainOrder{Param::gainInL,  Param::gainInR,  Param::gainInM,
                                                       Param::gainInS,  Param::gainOutL, Param::gainOutR,
                                                       Param::gainOutM, Param::gainOutS};

/** The in half of each pair, by pair index; `info (in).partner` is its out half. */
inline constexpr std::array<Param, numPairs> inGains{gainOrder[0], gainOrder[1], gainOrder[2], gainOrder[3]};

/** The gain's index, or -1 for every other parameter. */
constexpr int gainIndexOf (Param param) noexcept
{
    return isGain (param) ? info (param).gainLane : -1;
}

constexpr int pairIndexOf (Param param) noexcept
{
    const auto gain = gainIndexOf (param);
    return gain < 0 ? -1 : gain % numPairs;
}

constexpr bool isOutGain (Param param) noexcept
{
    return gainIndexOf (param) >= numPairs;
}

constexpr bool isTrim (Param param) noexcept
{
    return param == Param::trim || param == Param::remTrim;
}

/** The gain of the same channel at the other end, or a switch's twin that the pair keeps for its other end. */
constexpr std::optional<Param> partnerOf (Param param) noexcept
{
    switch (param)
    {
    case Param::stereoLink:
        return Param::remStereoLink;
    case Param::remStereoLink:
        return Param::stereoLink;
    case Param::midSideLink:
        return Param::remMidSideLink;
    case Param::remMidSideLink:
        return Param::midSideLink;
    case Param::swapChannels:
        return Param::remSwapChannels;
    case Param::remSwapChannels:
        return Param::swapChannels;
    case Param::bypass:
        return Param::remBypass;
    case Param::remBypass:
        return Param::bypass;
    case Param::stereoUngroup:
        return Param::remStereoUngroup;
    case Param::remStereoUngroup:
        return Param::stereoUngroup;
    case Param::midSideUngroup:
        return Param::remMidSideUngroup;
    case Param::remMidSideUngroup:
        return Param::midSideUngroup;
    default:
        return info (param).partner;
    }
}

/** 0 stereo (L/R gains, `stereoLink` and its twin), 1 mid/side, -1 outside both groups. */
constexpr int groupOf (Param param) noexcept
{
    switch (param)
    {
    case Param::stereoLink:
    case Param::remStereoLink:
        return 0;
    case Param::midSideLink:
    case Param::remMidSideLink:
        return 1;
    default:
        break;
    }
    if (! isGain (param))
        return -1;
    return info (param).stage == Stage::stereo ? 0 : 1;
}

struct GroupInfo
{
    Param ungroupSwitch;
    Param linkSwitch;
    Param linkTwin;
    int firstPair; ///< L or M; the second is the next one
};

inline constexpr std::array<GroupInfo, numGroups> groups{
    {{Param::stereoUngroup, Param::stereoLink, Param::remStereoLink, 0},
     {Param::midSideUngroup, Param::midSideLink, Param::remMidSideLink, 2}}};

/** The group an ungroup switch rules, or -1. */
constexpr int groupRuledBy (Param param) noexcept
{
    for (int group = 0; group < numGroups; ++group)
        if (groups[static_cast<std::size_t> (group)].ungroupSwitch == param)
            return group;
    return -1;
}

inline constexpr float switchThreshold = 0.5f;

/** Reads and writes of one instance's parameters in real units. [any] reads; [message] writes. */
class ParameterAccess
{
public:
    explicit ParameterAccess (juce::AudioProcessorValueTreeState& state)
        : parameterState (state)
        , handles (state)
    {
    }

    juce::AudioProcessorValueTreeState& state() const noexcept { return parameterState; }

    juce::RangedAudioParameter* find (Param param) const noexcept { return handles.parameter (param); }
    /** The parameter's store gate; null for a missing parameter or one without a gate. */
    HostUndoEchoPreStoreGate* storeGate (Param param) const noexcept { return handles.storeGate (param); }

    /** The current real value (dB, or the choice index); NaN for a missing parameter. */
    float realValue (Param param) const
    {
        const auto* parameter = find (param);
        return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue())
                                    : std::numeric_limits<float>::quiet_NaN();
    }

    /** The value the parameter state last reported to its listeners; 0 for a missing parameter. */
    float rawValue (Param param) const
    {
        const auto* value = handles.rawValue (param);
        return value != nullptr ? value->load() : 0.0f;
    }

    bool isOn (Param param) const { return rawValue (param) >= switchThreshold; }

    /** The stage's ungroup switch is on. Parameters outside both groups are never ungrouped. */
    bool isUngrouped (Param param) const
    {
        const auto group = groupOf (param);
        return group >= 0 && isOn (groups[static_cast<std::size_t> (group)].ungroupSwitch);
    }

    /** [message] Writes the real value under `source`, tells the listeners and writes the state tree. */
    void write (Param param, float realValue, ChangeSource source) const;

private:
    juce::AudioProcessorValueTreeState& parameterState;
    ParameterHandles handles;
};

}
