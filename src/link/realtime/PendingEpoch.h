#pragma once

#include <atomic>
#include <cstdint>

namespace Brennick
{

/** The counters shared by the pending lane and flag publications: the stamp of each record written (never 0) and
    the epoch that a lane reset starts, which discards every record of an older one.
    [any] Lock-free. */
class PendingEpoch
{
public:
    std::uint64_t nextStamp() noexcept
    {
        const auto stamp = stamps.fetch_add (1, std::memory_order_acq_rel) + 1;
        return stamp != 0 ? stamp : stamps.fetch_add (1, std::memory_order_acq_rel) + 1;
    }

    std::uint64_t current() const noexcept { return epoch.load (std::memory_order_acquire); }

    /** Starts a new epoch; the one after all ones is 1. Returns it. */
    std::uint64_t begin() noexcept
    {
        const auto old = epoch.fetch_add (1, std::memory_order_acq_rel);
        if (old != ~std::uint64_t{0})
            return old + 1;
        epoch.store (1, std::memory_order_release);
        return 1;
    }

private:
    std::atomic<std::uint64_t> stamps{0};
    std::atomic<std::uint64_t> epoch{0};
};

}
