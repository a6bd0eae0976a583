#pragma once

#include "link/control/IpcEvent.h"
#include "parameters/ParameterTable.h"

#include <cstdint>

namespace Brennick
{

/** The message-thread operations of the local change journal that queued events stand for.

    The link's coordinator implements them; the event channel calls them from its drain, or at once when a request
    is made on the message thread. [message] Every function. */
class IpcEventSink
{
public:
    virtual ~IpcEventSink() = default;

    /** A generation of 0 asks for a new one; any other is already stored in the slot. */
    virtual void registerLocalChange (int journalSlot, std::int64_t timeMs, std::uint32_t generation) = 0;

    /** The slot's current generation, 0 when it has none. */
    virtual std::uint32_t slotGeneration (int journalSlot) const = 0;

    virtual void armUngroupEchoHold (bool isStereo, bool expectedUngroup) = 0;

    /** `toggle` is `stereoLink`, `midSideLink` or `swapChannels`; its tick count starts again. */
    virtual void setExpectedPeerValue (Param toggle, bool value) = 0;

    /** The expected peer value of a bypass switch; its tick count starts again. */
    virtual void setHoldState (BypassKind kind, bool value) = 0;

    virtual void armRegroupHolds (bool stereo, bool midSide) = 0;
    virtual void captureGainBaseline (bool stereo, bool midSide) = 0;
    virtual void bumpStructureEpoch() = 0;
};

}
