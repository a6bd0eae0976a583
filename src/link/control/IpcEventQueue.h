#pragma once

#include "link/control/IpcEvent.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Brennick
{

/** A bounded queue of `IpcEvent`s from any thread to the link's tick, in posting order.

    Each cell carries a sequence number that says whose turn it is: free for the producer holding position p when it
    reads p, full for the consumer at p when it reads p + 1. Producers agree on a cell by a compare-and-swap of the
    enqueue position, copy the event in and publish it by storing the cell's sequence with release ordering.

    Writers: any number of threads, [any] lock-free and allocation-free; `tryPush` reports a full queue at once.
    Reader: one thread, the message thread inside the tick; `tryPop` and `discardAll` are [message] and wait-free.
    A producer preempted between claiming its cell and publishing it holds back the events behind it until it
    resumes; nothing is lost, and the consumer never waits for it.

    The positions are never rewound. Emptying the queue takes every published event out, so a producer that is
    halfway through a post when the queue is emptied neither corrupts a cell nor has its event read half-written:
    the event simply arrives after the emptying. About 1 MiB; keep it inside a heap-allocated owner. */
class IpcEventQueue
{
public:
    static constexpr std::int64_t capacity = 32768;

    IpcEventQueue() noexcept;

    IpcEventQueue (const IpcEventQueue&) = delete;
    IpcEventQueue& operator= (const IpcEventQueue&) = delete;

    /** [any] False when the queue is full; the event is then not queued. */
    bool tryPush (const IpcEvent& event) noexcept;

    /** [message] The oldest published event, or false when there is none. */
    bool tryPop (IpcEvent& event) noexcept;

    /** [message] Drops every published event. */
    void discardAll() noexcept;

private:
    struct Cell
    {
        std::atomic<std::int64_t> sequence;
        IpcEvent event;
    };
    static_assert (sizeof (Cell) == 32);
    static_assert ((capacity & (capacity - 1)) == 0, "cells are found by masking the position");

    Cell& cellAt (std::int64_t position) noexcept
    {
        return cells[static_cast<std::size_t> (position & (capacity - 1))];
    }

    alignas (64) std::atomic<std::int64_t> enqueuePosition{0};
    alignas (64) std::atomic<std::int64_t> dequeuePosition{0};
    alignas (64) std::array<Cell, capacity> cells;
};

}
