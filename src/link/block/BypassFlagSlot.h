#pragma once

#include "link/block/SharedBlockFormat.h"

#include <cstddef>

namespace Brennick
{
/** One published change of a bypass switch, landing at a shared-timeline position. The `word` carries the value,
    a writer-inside bit and a change counter; it is 0 when the slot was never written. Kinds 0-2 are `bypass`,
    `bypassStereoChain` and `bypassMidSideChain`. */
struct BypassFlagSlot
{
    static constexpr std::uint32_t valueBit = 1;
    static constexpr std::uint32_t writerInsideBit = 2;
    static constexpr std::uint32_t counterStep = 4; ///< every write raises the counter in bits 2-31 by one

    std::atomic<std::int64_t> landing; ///< `noLanding`, `landsAnyTime` or a position
    std::atomic<std::uint32_t> word;
    std::atomic<std::int32_t> generation; ///< 0 an ordinary change, else the recall generation that wrote it
};

static_assert (sizeof (BypassFlagSlot) == 16);
static_assert (offsetof (BypassFlagSlot, word) == 8);
static_assert (offsetof (BypassFlagSlot, generation) == 12);
}
