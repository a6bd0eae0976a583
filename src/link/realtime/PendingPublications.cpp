/*
 * Hands out the stamps and epochs that order pending records, each from its own atomic counter.
 */
#include "link/realtime/PendingPublications.h"

namespace Brennick
{

std::uint64_t PendingCounters::nextStamp() noexcept
{
    auto stamp = stamps.fetch_add (1, std::memory_order_acq_rel) + 1;
    // A wrapped counter gives 0, which marks an empty record, so that stamp is skipped.
    while (stamp == 0)
        stamp = stamps.fetch_add (1, std::memory_order_acq_rel) + 1;
    return stamp;
}

std::uint64_t PendingCounters::beginEpoch() noexcept
{
    auto old = currentEpoch.load (std::memory_order_relaxed);
    std::uint64_t next = 0;
    do
        next = old == ~std::uint64_t{0} ? 1 : old + 1;
    while (! currentEpoch.compare_exchange_weak (old, next, std::memory_order_acq_rel, std::memory_order_relaxed));
    return next;
}

}
