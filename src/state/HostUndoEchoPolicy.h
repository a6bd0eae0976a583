#pragma once

#include "parameters/ChangeContext.h"
#include "state/PairedParameters.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Brennick::State
{

/** The coordinator's half of the host-undo echo policy: the values the plug-in holds for authoritative, the mode
    ("Standard" or "EchoSuppress", shared with every store gate of the instance) and the restores of parameters that a
    host wrote back behind the plug-in's back.

    [message] unless marked. The authoritative table and the pending marks are atomics because host threads read the
    one and set the other. */
class HostUndoEchoPolicy
{
public:
    static constexpr int numTracked = 20;
    static constexpr float closeness = 5e-4f;

    /** Tracked order: the eight gains by gain index, the two trims, the links with their twins, the ungroup
        switches, the chain bypasses, swap and bypass. */
    static constexpr std::array<Param, numTracked> trackedOrder{Param::gainInL,
                                                                Param::gainInR,
                                                                Param::gainInM,
                                                                Param::gainInS,
                                                                Param::gainOutL,
                                                                Param::gainOutR,
                                                                Param::gainOutM,
                                                                Param::gainOutS,
                                                                Param::trim,
                                                                Param::remTrim,
                                                                Param::stereoLink,
                                                                Param::remStereoLink,
                                                                Param::midSideLink,
                                                                Param::remMidSideLink,
                                                                Param::stereoUngroup,
                                                                Param::midSideUngroup,
                                                                Param::bypassStereoChain,
                                                                Param::bypassMidSideChain,
                                                                Param::swapChannels,
                                                                Param::bypass};

    /** [any] 0..19, or -1 for a parameter that is not tracked. */
    static int echoTrackedIndex (Param param) noexcept;

    HostUndoEchoPolicy (juce::AudioProcessorValueTreeState& state, bool echoSuppress);

    /** Every tracked parameter's current value becomes authoritative. */
    void recordCurrentValues();

    /** Writes the mode byte that every store gate of the instance shares. */
    void setGateEchoMode (bool on);
    /** Switches both layers; switching to Standard drops every pending restore. */
    void setHostUndoEchoMode (bool on);
    /** [any] */
    bool isEchoSuppress() const noexcept { return echoSuppressMode.load() != 0; }

    /** A finite value of a tracked parameter becomes authoritative. */
    void recordAuthoritativeValue (Param param, float realValue);
    /** Records a change that passed the echo test: every change in Standard mode, in EchoSuppress mode only
        programmatic ones and page edits. */
    void recordAcceptedChange (Param param, float realValue, ChangeSource source);

    /** [any] The change is a host write that EchoSuppress mode undoes. */
    bool wouldRejectHostUndoEcho (Param param, float realValue, ChangeSource source) const noexcept;
    /** Undoes such a change at once; true when it did (the caller then drops the change). */
    bool filterHostUndoEcho (Param param, float realValue, ChangeSource source);
    /** [any] Marks such a change for the next timer tick; true when it did. */
    bool markEchoRestorePending (Param param, float realValue, ChangeSource source) noexcept;
    /** The timer's step: undoes every marked change (EchoSuppress) or drops the marks (Standard). */
    void restorePendingEchoes();

    /** [any] Restores performed since construction. */
    std::uint32_t restoreCount() const noexcept { return restores.load(); }

private:
    enum class Notify
    {
        host,
        listeners,
    };

    static constexpr std::uint64_t validBit = std::uint64_t{1} << 32;

    bool authoritativeValue (int tracked, float& value) const noexcept;
    void restore (int tracked, Notify notify);
    void clearPending() noexcept;

    ParameterAccess parameters;
    std::array<std::atomic<std::uint64_t>, numTracked> authoritative{}; ///< float bits, `validBit`
    std::array<std::atomic<std::uint8_t>, numTracked> pendingRestore{};
    std::atomic<std::uint8_t> echoSuppressMode{0};
    std::atomic<std::uint32_t> restores{0};
};

}
