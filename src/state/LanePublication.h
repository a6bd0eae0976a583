#pragma once

#include "parameters/ParameterTable.h"
#include "state/CoordinatorLink.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/** The hand-over of local changes to the engine's gain lanes and bypass flags on the pair's shared timeline.
    [any] Lock-free. */
namespace Brennick::State
{

enum class BypassKind : std::uint8_t
{
    all = 0,
    stereoChain = 1,
    midSideChain = 2,
};

/** The linear gain of a lane for a value in dB: 0 at -100 dB and below. */
inline float laneGainOf (float valueDb) noexcept
{
    return juce::Decibels::decibelsToGain (valueDb, -100.0f);
}

/** A gain's or trim's new linear gain lands on both ends of the pair, or locally while unlinked. */
inline void publishLaneChange (CoordinatorLink& link, Param param, float linearGain, std::int64_t position) noexcept
{
    link.publishLaneChange (param, linearGain, position);
}

inline void publishBypassChange (CoordinatorLink& link, BypassKind kind, bool on, std::int64_t position) noexcept
{
    link.publishBypassChange (static_cast<BypassFlagKind> (kind), on, position);
}

}
