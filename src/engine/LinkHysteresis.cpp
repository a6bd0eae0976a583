/*
 * Turns each connection observation into a new flag value and the edge it caused, and leaves a
 * rise or a fall behind as a latch that the lane code takes later.
 */
#include "engine/LinkHysteresis.h"

namespace Brennick
{

LinkHysteresis::Edge LinkHysteresis::update (bool linked, bool broken) noexcept
{
    bool next = false;
    if (broken)
    {
        linkedCount.store (0, std::memory_order_relaxed);
        unlinkedCount.store (0, std::memory_order_relaxed);
        next = linked;
    }
    else if (linked)
    {
        unlinkedCount.store (0, std::memory_order_relaxed);
        linkedCount.fetch_add (1, std::memory_order_acq_rel);
        next = true;
    }
    else
    {
        linkedCount.store (0, std::memory_order_relaxed);
        if (! active.load (std::memory_order_acquire))
        {
            unlinkedCount.store (0, std::memory_order_relaxed);
            return Edge::none;
        }
        // `fetch_add` returns the count before this call, hence the + 1: the 99th neutral call in
        // a row gives 99 < 100 and keeps the flag, the 100th drops it.
        next = unlinkedCount.fetch_add (1, std::memory_order_acq_rel) + 1 < neutralCallsBeforeFall;
    }

    // The exchange hands the old value to one caller, so two concurrent calls making the same
    // change report one edge.
    const bool previous = active.exchange (next, std::memory_order_acq_rel);
    if (! previous && next)
    {
        laneTimingRestart.store (true, std::memory_order_release);
        return Edge::rose;
    }
    if (previous && ! next)
    {
        // A restart not yet taken belonged to the link that just ended.
        laneTimingRestart.store (false, std::memory_order_release);
        laneTrackingReset.store (true, std::memory_order_release);
        return Edge::fell;
    }
    return Edge::none;
}

bool LinkHysteresis::reset() noexcept
{
    linkedCount.store (0, std::memory_order_relaxed);
    unlinkedCount.store (0, std::memory_order_relaxed);
    const bool wasActive = active.exchange (false, std::memory_order_acq_rel);
    if (wasActive)
    {
        laneTimingRestart.store (false, std::memory_order_release);
        laneTrackingReset.store (true, std::memory_order_release);
    }
    return wasActive;
}

}
