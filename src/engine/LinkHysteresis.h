#pragma once

#include <atomic>
#include <cstdint>

namespace Brennick
{

/** Whether the pair counts as linked, with hysteresis against a connection state that flickers.

    The flag rises at the first linked call, falls at once on a broken state (group full, a format mismatch), and
    falls after `neutralCallsBeforeFall` calls in a row that are neither. The tick and every audio block feed the same
    counters, so a tick that sees the pair linked between audio blocks that don't restarts the count.
    [any] Wait-free; the tick and the audio thread may call `update` concurrently. */
class LinkHysteresis
{
public:
    static constexpr std::uint32_t neutralCallsBeforeFall = 100;

    enum class Edge
    {
        none,
        rose,
        fell,
    };

    Edge update (bool linked, bool broken) noexcept;

    bool isActive() const noexcept { return active.load (std::memory_order_acquire); }

    /** Starts over unlinked, as after joining a group. True when the flag was set: that counts as a fall. */
    bool reset() noexcept;

    /** [audio] True once after each fall: the lane tracking starts over. */
    bool takeLaneTrackingReset() noexcept { return laneTrackingReset.exchange (false, std::memory_order_acq_rel); }
    /** [audio] True once after a rise that no fall has followed: the lanes' timing starts from that block. */
    bool takeLaneTimingRestart() noexcept { return laneTimingRestart.exchange (false, std::memory_order_acq_rel); }

private:
    std::atomic<bool> active{false};
    std::atomic<std::uint32_t> linkedCount{0};
    std::atomic<std::uint32_t> unlinkedCount{0};
    std::atomic<bool> laneTrackingReset{false};
    std::atomic<bool> laneTimingRestart{false};
};

}
