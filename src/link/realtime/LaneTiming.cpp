/*
 * Turns a block size and sample rate into sample distances for lane changes, and evaluates a gain
 * ramp at a position. leadSamples and fiveMsSamples are the building blocks, landingHorizon
 * combines them, and LaneReach::refresh keeps the results beside the format they belong to. The
 * ramp in laneValueAt relies on sanitizeLaneGain for strictly positive gains.
 */
#include "link/realtime/LaneTiming.h"

#include "parameters/ParameterTable.h"
#include "support/CheckedArithmetic.h"
#include "support/EnvToggles.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Brennick
{
namespace
{
constexpr double fallbackSampleRate = 48000.0;
/** The gains of -24.01 dB and +24.01 dB: a hair beyond the parameter range, so that a gain the peer computed in
    other arithmetic is never clipped. */
constexpr float lowestPeerLaneGain = 0.0630231346f;
constexpr float highestPeerLaneGain = 15.8671892f;
static_assert (GainRange::minDb == -24.0f && GainRange::maxDb == 24.0f, "the peer gain bounds follow the range");

/** The extra lead some hosts need, from the two lead switches; 0 unless the lead switch is on. */
std::int64_t extraLead (const LaneFormat& format) noexcept
{
    if (! EnvToggles::t248Lead() || format.sampleRate == 0)
        return 0;
    const auto byBlocks = format.blockSize * EnvToggles::t255Leadblocks();
    // At a rate of 48000, a switch value of 2000 gives 96 samples. Dividing the rate by 1000000
    // first would leave 0.
    const auto byTime = format.sampleRate * EnvToggles::t255Leadus() / 1000000;
    return std::min (byBlocks, byTime);
}
}

float sanitizeLaneGain (float gain) noexcept
{
    if (! std::isfinite (gain))
        return 1.0f;
    return std::max (gain, 1.0e-6f);
}

float boundPeerLaneGain (float gain) noexcept
{
    // Sanitising comes first because std::clamp passes NaN through; an infinite gain thus becomes
    // 1, not the upper bound.
    return std::clamp (sanitizeLaneGain (gain), lowestPeerLaneGain, highestPeerLaneGain);
}

std::int64_t saturatingAdd (std::int64_t a, std::int64_t b) noexcept
{
    if (const auto sum = checkedAdd (a, b))
        return *sum;
    // A sum overflows only when both operands have the same sign, so the sign of b picks the end.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t leadSamples (const LaneFormat& format, std::int64_t minimum) noexcept
{
    return std::max ({minimum, 2 * format.blockSize, extraLead (format)});
}

std::int64_t fiveMsSamples (const LaneFormat& format) noexcept
{
    const double rate = format.sampleRate != 0 ? static_cast<double> (format.sampleRate) : fallbackSampleRate;
    return std::max<std::int64_t> (1, std::llround (0.005 * rate));
}

std::int64_t landingHorizon (const LaneFormat& format) noexcept
{
    // With 512-sample blocks at 48000 and no extra lead: 1024 + 2 * (1024 + 240) + 512 = 4064.
    return leadSamples (format, LaneLead::laneChangeMinimum) +
           2 * (leadSamples (format, LaneLead::checks) + fiveMsSamples (format)) + format.blockSize;
}

void LaneReach::refresh (const LaneFormat& wanted) noexcept
{
    formatSeen = wanted;
    values = {landingHorizon (wanted), leadSamples (wanted, LaneLead::checks)};
}

std::int64_t laneExpiryPosition (std::int64_t landing, std::int64_t blockSize, std::int64_t blockLength) noexcept
{
    const auto span = std::max ({blockSize, blockLength, std::int64_t{1}});
    // The cap on the span keeps the multiplication by 8 within range, and saturatingAdd covers a
    // landing near the end.
    return saturatingAdd (landing, 8 * std::min<std::int64_t> (span, std::int64_t{1} << 40));
}

float laneValueAt (float start, float target, std::int32_t rampLength, std::int64_t landing,
                   std::int64_t position) noexcept
{
    start = sanitizeLaneGain (start);
    target = sanitizeLaneGain (target);
    if (landing < 0 || position <= landing)
        return start;
    const auto elapsed = position - landing;
    if (rampLength <= 0 || elapsed >= rampLength)
        return target;
    const double fraction = static_cast<double> (elapsed) / static_cast<double> (rampLength);
    const double ratio = static_cast<double> (target) / static_cast<double> (start);
    // Equal steps multiply the gain by equal factors: from 1 to 0.25, halfway is 0.5, not 0.625.
    return sanitizeLaneGain (static_cast<float> (static_cast<double> (start) * std::pow (ratio, fraction)));
}

}
