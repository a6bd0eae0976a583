#pragma once

#include "link/block/SharedBlockFormat.h"

#include <cstddef>

namespace Brennick
{
/** One published change of a gain lane: from `start` at `landing` to `target` over `rampLength` samples. The same
    record serves the shared table (either role writes any lane) and an instance's own local table. Guarded by its
    `sequence` word: odd while a writer is inside, 0 when never written. */
struct LaneChange
{
    std::atomic<std::int64_t> landing;          ///< shared-timeline position; `noLanding`, `landsAnyTime`
    std::atomic<float> start;                   ///< linear gain at the landing
    std::atomic<float> target;                  ///< linear gain after the ramp
    std::atomic<std::int32_t> rampLength;       ///< samples; 0 jumps at the landing
    std::atomic<std::uint8_t> startFromCurrent; ///< 1: ramp from the gain playing at the landing instead of `start`
    std::uint8_t reserved[3];
    std::atomic<std::uint32_t> sequence;
    std::atomic<std::int32_t> generation; ///< 0 an ordinary change, else the recall generation that wrote it
};

static_assert (sizeof (LaneChange) == 32);
static_assert (offsetof (LaneChange, start) == 8);
static_assert (offsetof (LaneChange, target) == 12);
static_assert (offsetof (LaneChange, rampLength) == 16);
static_assert (offsetof (LaneChange, startFromCurrent) == 20);
static_assert (offsetof (LaneChange, sequence) == 24);
static_assert (offsetof (LaneChange, generation) == 28);
}
