#pragma once

#include "link/realtime/DueLaneChange.h"

#include <array>
#include <cstdint>

/** One block's look at the instance's own lanes, taken in one go: for each lane asked, whether its landing window
    stood open before its change was taken, the change due in the block, and whether another change is on its way
    once that one is taken. */
namespace Brennick
{

/** The lanes of one instance that a block looks at: its four stages and its two trims. */
inline constexpr int ownLaneCount = 6;

struct BlockLaneRequest
{
    static constexpr int notAsked = -1;
    using Lanes = std::array<int, ownLaneCount>;

    std::int64_t position = 0;
    int numSamples = 0;
    std::int32_t expectedGeneration = 0;
    bool mayUseDeferred = true;
    Lanes lanes{notAsked, notAsked, notAsked, notAsked, notAsked, notAsked};
};

/** Each entry answers the lane of the same index in the request; a lane not asked stays as it is made. */
struct BlockLaneChanges
{
    std::array<bool, ownLaneCount> windowBeforeTake{};
    std::array<DueLaneChange, ownLaneCount> due{};
    std::array<bool, ownLaneCount> pending{};
};

}
