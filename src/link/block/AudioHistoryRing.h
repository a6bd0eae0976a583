#pragma once

#include "link/block/SharedBlockFormat.h"

#include <cstddef>

namespace Brennick
{
struct HistoryFrame
{
    std::atomic<float> left;
    std::atomic<float> right;
};

/** A role's last frames of audio: frame i of the writer's stream sits in slot i AND 8191. The running frame count
    is the `historyWriteIndex` of the writer's status block. One writer (role 1), one reader. */
struct AudioHistoryRing
{
    std::atomic<std::uint32_t> sampleRateHz;
    std::atomic<std::uint32_t> channelCount; ///< always 2
    HistoryFrame frames[SharedBlock::historyFrames];
};

static_assert (sizeof (HistoryFrame) == 8);
static_assert (sizeof (AudioHistoryRing) == 65544);
static_assert (offsetof (AudioHistoryRing, frames) == 8);
}
