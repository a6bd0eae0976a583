#pragma once

#include "link/LinkRole.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace Brennick
{

/** The twelve meter values a block publishes, in this order: input peak L, peak R, RMS L, RMS R, loudness L,
    loudness R, then the same six of the output. The in instance shares its input side, the out instance its output
    side. */
using MeterValueArray = std::array<float, 12>;

/** One side's six values: peak L, peak R, RMS L, RMS R, loudness L, loudness R. */
using SideMeterValues = std::array<float, 6>;

/** Peak L, peak R, RMS L, RMS R. */
using MeterReadoutValues = std::array<float, 4>;

/** Peak L, peak R, RMS L, RMS R, RMS sum. */
using MeterMaximaValues = std::array<float, 5>;

namespace MeterSlots
{
inline constexpr std::size_t peakL = 0, peakR = 1, rmsL = 2, rmsR = 3, rmsSum = 4;
inline constexpr std::size_t valuesPerSide = 6;
}

/** The side a role shares. */
inline SideMeterValues sharedSideOf (const MeterValueArray& values, LinkRole role) noexcept
{
    const std::size_t first = role == LinkRole::out ? MeterSlots::valuesPerSide : 0;
    SideMeterValues side{};
    for (std::size_t i = 0; i < side.size(); ++i)
        side[i] = values[first + i];
    return side;
}

/** A level read from the shared block, which the peer or anybody else may have scribbled on: a level is never
    negative, and one that is not finite reads as silence. */
inline float trustedLevel (float level) noexcept
{
    return std::isfinite (level) && level > 0.0f ? level : 0.0f;
}

}
