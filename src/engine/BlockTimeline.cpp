#include "engine/BlockTimeline.h"

#include <algorithm>
#include <limits>

namespace Brennick
{

void BlockTimeline::forgetHost() noexcept
{
    hostTimeOffset = 0;
    lastHostSamples.reset();
    standStillSamples = 0;
}

std::int64_t BlockTimeline::advance (std::optional<std::int64_t> hostSamples, int numSamples) noexcept
{
    std::int64_t position = counter;
    if (hostSamples)
        position = followHostOrRunOn (*hostSamples) + hostTimeOffset;
    counter = position + std::max (0, numSamples);
    lastBlockSamples = std::max (0, numSamples);
    return position;
}

/** A host whose transport stands still keeps reporting one position, and a landing ahead of it would never come:
    while the position does not move, the timeline runs on by the blocks processed, and follows the host again as
    soon as it moves. */
std::int64_t BlockTimeline::followHostOrRunOn (std::int64_t hostSamples) noexcept
{
    if (lastHostSamples == hostSamples)
        standStillSamples += lastBlockSamples;
    else
        standStillSamples = 0;
    lastHostSamples = hostSamples;
    return hostSamples + standStillSamples;
}

bool BlockTimeline::moveOnto (std::int64_t blockPosition, std::int64_t sharedPosition, int numSamples) noexcept
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    const auto n = std::max (0, numSamples);
    const bool shiftFits =
        blockPosition >= 0 ? sharedPosition >= blockPosition - largest : sharedPosition <= largest + blockPosition;
    if (! shiftFits || sharedPosition > largest - n)
        return false;
    const auto shift = sharedPosition - blockPosition;
    const auto offset = hostTimeOffset;
    if ((shift > 0 && offset > largest - shift) || (shift < 0 && offset < -largest - shift))
        return false;
    hostTimeOffset = offset + shift;
    counter = sharedPosition + n;
    return true;
}

}
