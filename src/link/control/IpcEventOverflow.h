#pragma once

#include "link/control/IpcEvent.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Brennick
{

/** Where a request goes when the event queue is full, so that nothing is lost: one record per request.

    Values (hold expectations, link, swap and bypass values) keep the latest request; the stage flags of the
    regroup holds and the gain baseline accumulate; a local change sets its journal slot's bit. The drain takes
    each record exactly once, after every queued event.

    [any] Recording is wait-free: single atomic stores and or-s. [message] Taking: atomic exchanges. */
class IpcEventOverflow
{
public:
    /** The request bytes, in the order the drain takes them over. */
    enum Request : std::uint8_t
    {
        ungroupEchoHoldStereo = 0,
        ungroupEchoHoldMidSide = 1,
        stereoLinkValue = 2,
        midSideLinkValue = 3,
        bypassValue = 4, ///< + `BypassKind`
        swapValue = 7,
        regroupHolds = 8,
        gainBaseline = 9,
        structureEpoch = 10,
        numRequests = 11,
    };

    /** Bits of the two stage-flag requests. */
    static constexpr std::uint8_t stereoStage = 1;
    static constexpr std::uint8_t midSideStage = 2;

    /** A value request that holds this (any negative signed byte) has nothing to say. */
    static constexpr std::uint8_t noValue = 255;

    IpcEventOverflow() noexcept { clear(); }

    /** [any] Keeps `event` for the next drain. */
    void record (const IpcEvent& event) noexcept;

    /** [any] Sets the bypass value request of `kind` directly. */
    void setMirrorFlag (BypassKind kind, bool value) noexcept;

    /** [message] The journal slots whose changes did not fit, as bits; clears them. */
    std::uint32_t takeSlots() noexcept { return slots.exchange (0, std::memory_order_acq_rel); }

    /** [message] The value of `request` (`noValue` when none); clears it. */
    std::uint8_t takeValue (Request request) noexcept;

    /** [message] The stage bits or the epoch flag of `request`; clears them. */
    std::uint8_t takeFlags (Request request) noexcept;

    /** [message] */
    void clear() noexcept;

    static constexpr bool isSet (std::uint8_t value) noexcept { return static_cast<std::int8_t> (value) >= 0; }

private:
    static constexpr bool carriesValue (Request request) noexcept { return request < regroupHolds; }
    static constexpr std::uint8_t stagesOf (const IpcEvent& event) noexcept;

    void setValue (int request, std::uint8_t value) noexcept;
    void addFlags (Request request, std::uint8_t flags) noexcept;

    std::atomic<std::uint32_t> slots{0};
    std::array<std::atomic<std::uint8_t>, numRequests> requests;
};

}
