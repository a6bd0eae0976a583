/*
 * Implements a ring in which each cell's sequence number passes ownership back and forth between
 * many producers and one consumer. `tryPush` claims a position, fills the cell and publishes it;
 * `tryPop` copies the event out and hands the cell on to the next lap.
 */
#include "link/control/IpcEventQueue.h"

namespace Brennick
{

IpcEventQueue::IpcEventQueue() noexcept
{
    for (std::int64_t index = 0; index < capacity; ++index)
    {
        cellAt (index).sequence.store (index, std::memory_order_relaxed);
        cellAt (index).event = {};
    }
}

bool IpcEventQueue::tryPush (const IpcEvent& event) noexcept
{
    auto position = enqueuePosition.load (std::memory_order_relaxed);
    for (;;)
    {
        auto& cell = cellAt (position);
        // With the ring full, position 32768 maps to cell 0, whose sequence is still 1, so the lag
        // is -32767. Once that event is popped the sequence is 32768 and the lag 0.
        const auto lag = cell.sequence.load (std::memory_order_acquire) - position;
        if (lag == 0)
        {
            // On failure the exchange leaves the position another producer moved on to; try that one.
            if (enqueuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                cell.event = event;
                cell.sequence.store (position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (lag < 0)
        {
            // The consumer has not yet taken this cell's event of the previous lap.
            return false;
        }
        else
        {
            // Another producer has already claimed this position, so start again from the current
            // one.
            position = enqueuePosition.load (std::memory_order_relaxed);
        }
    }
}

bool IpcEventQueue::tryPop (IpcEvent& event) noexcept
{
    const auto position = dequeuePosition.load (std::memory_order_relaxed);
    auto& cell = cellAt (position);
    if (cell.sequence.load (std::memory_order_acquire) != position + 1)
        return false;

    // Copy first: the release store on the next line lets a producer overwrite the cell.
    event = cell.event;
    cell.sequence.store (position + capacity, std::memory_order_release);
    dequeuePosition.store (position + 1, std::memory_order_release);
    return true;
}

void IpcEventQueue::discardAll() noexcept
{
    IpcEvent dropped;
    while (tryPop (dropped))
    {
    }
}

}
