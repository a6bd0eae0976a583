/*
 * Folds requests that found the queue full into one atomic record per kind, so that recording
 * needs no space and no waiting. Values overwrite, stage flags and slot bits accumulate, and the
 * take functions empty a record in the same atomic step that reads it.
 */
#include "link/control/IpcEventOverflow.h"

#include "parameters/ParameterTable.h"

namespace Brennick
{

constexpr std::uint8_t IpcEventOverflow::stagesOf (const IpcEvent& event) noexcept
{
    // `a` stands for the stereo stage and `b` for the mid-side one: a = 0, b = 1 gives 2, and both
    // set give 3.
    return static_cast<std::uint8_t> ((event.a != 0 ? stereoStage : 0) | (event.b != 0 ? midSideStage : 0));
}

void IpcEventOverflow::record (const IpcEvent& event) noexcept
{
    switch (static_cast<IpcEventKind> (event.kind))
    {
    case IpcEventKind::LocalChange:
        // A slot out of range is dropped here, as it would be in the drain; shifting by it could
        // hit a wrong bit or be undefined.
        if (event.a < numJournalSlots)
            slots.fetch_or (1u << event.a, std::memory_order_acq_rel);
        break;
    case IpcEventKind::UngroupEchoHold:
        // `a` selects the record and `b` is the value, so the two stages never overwrite each
        // other.
        setValue (event.a != 0 ? ungroupEchoHoldStereo : ungroupEchoHoldMidSide, event.b != 0);
        break;
    case IpcEventKind::LinkValue:
        if (event.a <= static_cast<std::uint8_t> (LinkSwitch::midSide))
            setValue (stereoLinkValue + event.a, event.b != 0);
        break;
    case IpcEventKind::SwapValue:
        setValue (swapValue, event.a != 0);
        break;
    case IpcEventKind::BypassValue:
        if (event.a < numBypassKinds)
            setValue (bypassValue + event.a, event.b != 0);
        break;
    case IpcEventKind::RegroupHolds:
        addFlags (regroupHolds, stagesOf (event));
        break;
    case IpcEventKind::GainBaseline:
        addFlags (gainBaseline, stagesOf (event));
        break;
    case IpcEventKind::StructureEpoch:
        addFlags (structureEpoch, 1);
        break;
    }
}

void IpcEventOverflow::setMirrorFlag (BypassKind kind, bool value) noexcept
{
    // This is the record that an overflowed `BypassValue` event also uses, so the later of the two
    // writers wins.
    setValue (bypassValue + static_cast<int> (kind), value);
}

std::uint8_t IpcEventOverflow::takeValue (Request request) noexcept
{
    // A value stored concurrently is either returned here or left for the next take, never lost
    // between a read and a separate clear.
    return requests[request].exchange (noValue, std::memory_order_acq_rel);
}

std::uint8_t IpcEventOverflow::takeFlags (Request request) noexcept
{
    return requests[request].exchange (0, std::memory_order_acq_rel);
}

void IpcEventOverflow::clear() noexcept
{
    slots.store (0, std::memory_order_release);
    // Requests 0 to 7 carry values and are emptied to 255, since 0 would mean `false`; the flag
    // requests 8 to 10 are emptied to 0.
    for (int request = 0; request < numRequests; ++request)
        requests[static_cast<std::size_t> (request)].store (carriesValue (static_cast<Request> (request)) ? noValue : 0,
                                                            std::memory_order_release);
}

void IpcEventOverflow::setValue (int request, std::uint8_t value) noexcept
{
    requests[static_cast<std::size_t> (request)].store (value, std::memory_order_release);
}

void IpcEventOverflow::addFlags (Request request, std::uint8_t flags) noexcept
{
    requests[request].fetch_or (flags, std::memory_order_acq_rel);
}

}
