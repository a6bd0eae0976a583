#pragma once

#include "link/control/IpcEvent.h"
#include "parameters/ParameterTable.h"

#include <array>
#include <chrono>
#include <cstdint>

namespace Brennick
{

/** The holds and expectations that keep the peer's values off this side for a while after something changed here.
    The journal arms them; the appliers consume and expire them. [message] Plain values, message thread only. */
struct LinkHolds
{
    static constexpr std::int64_t gainGuardMs = 1500;
    static constexpr std::int64_t shortHoldMs = 250; ///< relink and regroup holds
    static constexpr std::uint8_t shortHoldTicks = 15;
    static constexpr std::int64_t ungroupEchoMs = 50;
    static constexpr std::uint32_t expectationTicks = 10;
    static constexpr std::uint32_t ungroupEchoTicks = 10;

    /** A local gain change with no peer present: the peer's old gains must not win when it appears. */
    struct GainGuard
    {
        bool active = false;
        std::int64_t untilMs = 0;
    };

    /** Ends after `ticks` ticks with a valid snapshot or at `untilMs`, whichever comes first. */
    struct TickHold
    {
        std::uint8_t ticks = 0;
        std::int64_t untilMs = 0;
        bool active() const noexcept { return ticks != 0; }
    };

    /** This side changed an ungroup switch and waits for the peer's bit to echo it. */
    struct UngroupEchoHold
    {
        std::int32_t expectedBit = -1; ///< -1 none
        std::uint32_t ticks = 0;
        std::int64_t untilMs = 0;
        bool active() const noexcept { return expectedBit >= 0; }
    };

    /** This side published a switch value and waits for the peer to show it. */
    struct Expectation
    {
        std::int32_t value = -1; ///< 0 or 1; -1 none
        std::uint32_t ticks = 0;
        bool active() const noexcept { return value >= 0; }
        void end() noexcept { value = -1; }
        void expect (bool on) noexcept
        {
            value = on ? 1 : 0;
            ticks = 0;
        }
        /** Counts one tick; ends past `expectationTicks`. */
        void countTick() noexcept
        {
            if (active() && ++ticks > expectationTicks)
                end();
        }
    };

    /** The switches with an expected peer value, in this order. */
    enum ExpectedSwitch : std::uint8_t
    {
        stereoLink,
        midSideLink,
        bypass,
        bypassStereoChain,
        bypassMidSideChain,
        swapChannels,
        numExpectedSwitches,
    };

    enum StageIndex : std::uint8_t
    {
        stereo,
        midSide,
    };

    GainGuard gainGuard;
    TickHold relinkHold;
    std::array<TickHold, 2> regroupHold;        ///< by `StageIndex`
    std::array<UngroupEchoHold, 2> ungroupEcho; ///< by `StageIndex`
    std::array<Expectation, numExpectedSwitches> expected;

    /** This side changed a stage's ungroup switch: the peer's bit is expected to echo `expectedUngroup` within
        `ungroupEchoMs`. */
    void armUngroupEcho (bool stereoStage, bool expectedUngroup, std::int64_t nowMs) noexcept;
    /** The peer is expected to show `value` of a link switch or of the channel swap; other parameters expect nothing.
     */
    void expectPeerValue (Param toggle, bool value) noexcept;
    /** The peer is expected to show `value` of a bypass switch. */
    void expectPeerBypass (BypassKind kind, bool value) noexcept;
    /** The stages regrouped here keep the peer's gains off for `shortHoldTicks` ticks or `shortHoldMs`. */
    void armRegroup (bool stereoStage, bool midSideStage, std::int64_t nowMs) noexcept;
    /** A relink keeps the peer's gains off as a regroup does, unless a relink hold already runs. */
    void armRelink (std::int64_t nowMs) noexcept;

    /** Ends every hold and expectation: a connection starts clean. */
    void clear() noexcept { *this = LinkHolds{}; }
};

}
