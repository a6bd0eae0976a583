#pragma once

#include <atomic>
#include <cstdint>

/** Publications that the shared table refused, kept for the per-block flush to retry, and the two counters that
    order them: a stamp per record written and an epoch that a lane reset starts afresh.
    [any] Lock-free; each record is sequence-locked (writers give up after 64 attempts). */
namespace Brennick
{

/** The stamp and epoch counters shared by the pending lane and flag records. */
class PendingCounters
{
public:
    /** Never 0. */
    std::uint64_t nextStamp() noexcept;
    /** Starts a new epoch (after all ones comes 1) and answers it. */
    std::uint64_t beginEpoch() noexcept;
    std::uint64_t epoch() const noexcept { return currentEpoch.load (std::memory_order_acquire); }

private:
    std::atomic<std::uint64_t> stamps{0};
    std::atomic<std::uint64_t> currentEpoch{0};
};

/** One lane's refused publication. */
struct PendingLaneChange
{
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::uint64_t> stamp{0}; ///< 0 empty
    std::atomic<std::uint64_t> epoch{0};
    std::atomic<std::int32_t> blockingGeneration{0}; ///< the recall that refused it, 0 none
    std::atomic<float> target{1.0f};
    std::atomic<std::int32_t> requestedRamp{0}; ///< 0 none given
    std::atomic<std::uint8_t> rampIfLinked{0};
    std::atomic<std::uint8_t> startFromCurrent{0};
};

}
