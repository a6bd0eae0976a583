#pragma once

#include "engine/ExchangeHolds.h"

#include <atomic>
#include <cstdint>

/** What the block path keeps from one block to the next: the format last seen, the unity fast path,
    the frozen-image window and the effective bypass flags.
    [audio] Plain fields, except those marked [any], which other threads read. */
namespace Brennick
{

struct BlockState
{
    static constexpr int fastPathBlocks = 2;
    static constexpr double swapWindowMs = 500.0;

    double lastSampleRate = 0.0;
    int lastBlockSize = 0;
    int preparedBlockSize = 1;
    bool lastOffline = false;
    /** The last block's play head gave a time in samples: the timeline a prepare expects the next blocks on. */
    bool lastHostTimeline = true;
    std::int32_t offlineEdgeCount = 0;

    LingerMute linger;
    WaitWindow waitWindow;

    bool swapWindowOpen = false;
    double swapWindowDeadlineMs = 0.0;

    bool fastPathActive = false;
    int fastPathCount = 0;
    bool lastBypassForMeters = false;

    /** [any] The bypass flags the block applied: all, stereo chain, mid/side chain. */
    std::atomic<bool> bypassAll{false};
    std::atomic<bool> bypassStereoChain{false};
    std::atomic<bool> bypassMidSideChain{false};
    /** [any] Raised once at the end of every block. */
    std::atomic<std::int32_t> blockCounter{0};

    /** A qualifying block counts toward the fast path; any other drops it. */
    void noteFastPathQualifies (bool qualifies) noexcept
    {
        fastPathCount = qualifies ? (fastPathCount < fastPathBlocks ? fastPathCount + 1 : fastPathBlocks) : 0;
        fastPathActive = fastPathCount >= fastPathBlocks;
    }
};

}
