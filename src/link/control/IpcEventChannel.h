#pragma once

#include "link/control/IpcEventOverflow.h"
#include "link/control/IpcEventQueue.h"
#include "link/control/IpcEventSink.h"
#include "support/Clock.h"

#include <mutex>
#include <thread>

namespace Brennick
{

/** Carries journal requests from any thread to the message thread: the event queue, its overflow records and the
    drain that performs them on an `IpcEventSink`.

    A request made on the message thread is performed at once; elsewhere it is queued, or kept in its overflow
    record when the queue is full. Each tick's drain performs the queued events in posting order, then the
    overflowed requests, so at most one tick's worth is ever pending. */
class IpcEventChannel
{
public:
    /** `sink` and `clock` must outlive the channel. `messageThread` is the only thread that drains. */
    IpcEventChannel (IpcEventSink& sink, const Clock& clock,
                     std::thread::id messageThread = std::this_thread::get_id()) noexcept;

    /** [any] Performs `event` at once on the message thread, unless another thread holds the guard lock (a
        control call made on a host's thread): then, as elsewhere, lock-free: queues it, or records it in its
        overflow record when the queue is full; it is never lost and the caller never waits. */
    void deliver (const IpcEvent& event);
    /** [message] What the sink's state is guarded by besides the message thread; must outlive the channel. */
    void guardWith (std::recursive_mutex& lock) noexcept { guard = &lock; }

    /** [any] Lock-free. Queues `event`; false when the queue is full and nothing was queued. */
    bool post (const IpcEvent& event) noexcept { return queue.tryPush (event); }

    /** [message] The oldest queued event, or false when there is none. */
    bool pop (IpcEvent& event) noexcept { return queue.tryPop (event); }

    /** [message] Performs one event; events of an unknown kind or with arguments out of range do nothing. */
    void dispatch (const IpcEvent& event);

    /** [message] Performs everything queued, then everything overflowed. The first thing every tick does. */
    void drain();

    /** [message] Forgets every queued and overflowed request: construction, connect and disconnect. Producers may
        keep posting meanwhile; a post that overlaps the reset arrives after it, whole. */
    void reset() noexcept;

    /** [any] Wait-free. Writes the overflowed bypass value of `kind` directly. */
    void setMirrorFlag (BypassKind kind, bool value) noexcept { overflow.setMirrorFlag (kind, value); }

    /** The framework's message thread while a message manager exists; without one, the thread that built the
        channel. */
    bool isMessageThread() const noexcept;

private:
    std::recursive_mutex* guard = nullptr;

    void dispatchLocalChange (const IpcEvent& event);
    void dispatchLinkValue (const IpcEvent& event);
    void dispatchBypassValue (const IpcEvent& event);
    void takeOverflowedSlots();
    void takeOverflowedValues();
    void takeOverflowedFlags();

    IpcEventSink& sink;
    const Clock& clock;
    const std::thread::id messageThread;
    IpcEventQueue queue;
    IpcEventOverflow overflow;
};

}
