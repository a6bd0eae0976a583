/*
 * Performs requests for an `IpcEventSink` at once on the message thread, or parks them until that
 * thread's next `drain`. A request enters through `deliver`, which calls `dispatch` directly when
 * it may touch the sink, posts to the queue when it may not, and falls back to the overflow
 * records when the queue is full. `drain` feeds the queued events through the same `dispatch` and
 * then turns the overflow records back into sink calls.
 */
#include "link/control/IpcEventChannel.h"

#include <juce_events/juce_events.h>

namespace Brennick
{

IpcEventChannel::IpcEventChannel (IpcEventSink& sinkToUse, const Clock& clockToUse,
                                  std::thread::id messageThreadId) noexcept
    : sink (sinkToUse)
    , clock (clockToUse)
    , messageThread (messageThreadId)
{
}

// An event performed at once does not wait for the queue, so it can overtake events that other
// threads have posted and that are still undrained.
void IpcEventChannel::deliver (const IpcEvent& event)
{
    if (isMessageThread())
    {
        // The tick that drains holds the guard itself; a control call on another thread defers the event to it.
        std::unique_lock lock =
            guard != nullptr ? std::unique_lock (*guard, std::try_to_lock) : std::unique_lock<std::recursive_mutex>();
        // Without a guard the message thread alone is enough. With one, `lock` stays held until
        // `dispatch` returns. When another thread owns it, control falls through to `post` instead
        // of blocking.
        if (guard == nullptr || lock.owns_lock())
        {
            dispatch (event);
            return;
        }
    }
    if (! post (event))
        overflow.record (event);
}

bool IpcEventChannel::isMessageThread() const noexcept
{
    // Asks for an existing manager only, so a query from some other thread never creates one as a
    // side effect.
    if (auto* manager = juce::MessageManager::getInstanceWithoutCreating())
        return manager->isThisTheMessageThread();
    return std::this_thread::get_id() == messageThread;
}

void IpcEventChannel::dispatch (const IpcEvent& event)
{
    // These two readings suit the kinds that carry plain flags. For `LocalChange`, `LinkValue` and
    // `BypassValue`, `a` is an index, so their helpers read the event themselves.
    const bool first = event.a != 0;
    const bool second = event.b != 0;
    switch (static_cast<IpcEventKind> (event.kind))
    {
    case IpcEventKind::LocalChange:
        dispatchLocalChange (event);
        break;
    case IpcEventKind::UngroupEchoHold:
        sink.armUngroupEchoHold (first, second);
        break;
    case IpcEventKind::LinkValue:
        dispatchLinkValue (event);
        break;
    case IpcEventKind::SwapValue:
        sink.setExpectedPeerValue (Param::swapChannels, first);
        break;
    case IpcEventKind::BypassValue:
        dispatchBypassValue (event);
        break;
    case IpcEventKind::RegroupHolds:
        sink.armRegroupHolds (first, second);
        break;
    case IpcEventKind::GainBaseline:
        sink.captureGainBaseline (first, second);
        break;
    case IpcEventKind::StructureEpoch:
        sink.bumpStructureEpoch();
        break;
    }
}

void IpcEventChannel::dispatchLocalChange (const IpcEvent& event)
{
    // The slot is checked before the sink sees it. The cast keeps the low 32 bits, where the
    // generation is stored.
    if (event.a < numJournalSlots)
        sink.registerLocalChange (event.a, event.timeMs, static_cast<std::uint32_t> (event.generation));
}

void IpcEventChannel::dispatchLinkValue (const IpcEvent& event)
{
    if (event.a == static_cast<std::uint8_t> (LinkSwitch::stereo))
        sink.setExpectedPeerValue (Param::stereoLink, event.b != 0);
    else if (event.a == static_cast<std::uint8_t> (LinkSwitch::midSide))
        sink.setExpectedPeerValue (Param::midSideLink, event.b != 0);
}

void IpcEventChannel::dispatchBypassValue (const IpcEvent& event)
{
    // The range check must come before the cast, because `a` is a raw byte and may match no
    // `BypassKind`.
    if (event.a < numBypassKinds)
        sink.setHoldState (static_cast<BypassKind> (event.a), event.b != 0);
}

void IpcEventChannel::drain()
{
    // Overflow records are written when the queue is full, so the events that filled it are older
    // and go first. Events posted while this loop runs are taken too.
    IpcEvent event;
    while (pop (event))
        dispatch (event);

    takeOverflowedSlots();
    takeOverflowedValues();
    takeOverflowedFlags();
}

void IpcEventChannel::takeOverflowedSlots()
{
    // Overflowed changes carry no time of their own: they count from now, after every queued event.
    const auto timeMs = clock.nowMs();
    // One exchange takes all bits together: 0b101 registers slots 0 and 2. A slot marked several
    // times is registered once, with the generation it holds now, or a new one if it has none.
    const auto slots = overflow.takeSlots();
    for (int slot = 0; slot < numJournalSlots; ++slot)
        if ((slots & (1u << slot)) != 0)
            sink.registerLocalChange (slot, timeMs, sink.slotGeneration (slot));
}

void IpcEventChannel::takeOverflowedValues()
{
    using Overflow = IpcEventOverflow;
    const auto take = [this] (Overflow::Request request, auto&& perform)
    {
        // The record is emptied before the sink is called. 255 reads as -1 and is skipped, whereas
        // 0 is a real request for `false` and must be performed.
        if (const auto value = overflow.takeValue (request); Overflow::isSet (value))
            perform (value != 0);
    };

    take (Overflow::ungroupEchoHoldStereo, [this] (bool v) { sink.armUngroupEchoHold (true, v); });
    take (Overflow::ungroupEchoHoldMidSide, [this] (bool v) { sink.armUngroupEchoHold (false, v); });
    take (Overflow::stereoLinkValue, [this] (bool v) { sink.setExpectedPeerValue (Param::stereoLink, v); });
    take (Overflow::midSideLinkValue, [this] (bool v) { sink.setExpectedPeerValue (Param::midSideLink, v); });
    // The three bypass records lie side by side from `bypassValue`, so kinds 0, 1 and 2 map to
    // requests 4, 5 and 6.
    for (int kind = 0; kind < numBypassKinds; ++kind)
        take (static_cast<Overflow::Request> (Overflow::bypassValue + kind),
              [this, kind] (bool v) { sink.setHoldState (static_cast<BypassKind> (kind), v); });
    take (Overflow::swapValue, [this] (bool v) { sink.setExpectedPeerValue (Param::swapChannels, v); });
}

void IpcEventChannel::takeOverflowedFlags()
{
    using Overflow = IpcEventOverflow;
    const auto stereo = [] (std::uint8_t stages) { return (stages & Overflow::stereoStage) != 0; };
    const auto midSide = [] (std::uint8_t stages) { return (stages & Overflow::midSideStage) != 0; };

    // Accumulated stages become one call: a stereo request followed by a mid-side one leaves 1 | 2
    // = 3 and arms both.
    if (const auto stages = overflow.takeFlags (Overflow::regroupHolds); stages != 0)
        sink.armRegroupHolds (stereo (stages), midSide (stages));
    if (const auto stages = overflow.takeFlags (Overflow::gainBaseline); stages != 0)
        sink.captureGainBaseline (stereo (stages), midSide (stages));
    // However many epoch requests overflowed since the last drain, they amount to a single bump.
    if (overflow.takeFlags (Overflow::structureEpoch) != 0)
        sink.bumpStructureEpoch();
}

void IpcEventChannel::reset() noexcept
{
    queue.discardAll();
    overflow.clear();
}

}
