#pragma once

#include "parameters/ParameterTable.h"
#include "state/CoordinatorLink.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/** The hand-over of local changes to the engine's gain lanes and bypass flags on the pair's shared timeline.
    [any] Lock-free. The link's lane schedule does not exist yet: until it does, lane changes are dropped here, and
    every caller already passes what the schedule will need. */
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

inline void publishLaneChange (CoordinatorLink&, Param, float /*linearGain*/, std::int64_t /*position*/) noexcept {}

inline void publishBypassChange (CoordinatorLink& link, BypassKind kind, bool on, std::int64_t position) noexcept
{
    link.publishBypassChange (static_cast<BypassFlagKind> (kind), on, position);
}

}
