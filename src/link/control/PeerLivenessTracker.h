#pragma once

#include "link/ConnectionState.h"
#include "support/Clock.h"

#include <chrono>
#include <cstdint>

namespace Brennick
{

/** Judges whether the peer is alive from the two heartbeats in its status block.

    The audio heartbeat is the peer's block counter and moves only while its host processes audio; the system
    heartbeat is its 100 ms processor tick and moves while its process runs a message loop. The tracker turns the
    history of the two numbers into Disconnected, Connected, Recovering or Dormant.

    [message] A plain value: fed once per link tick with what the reader saw, never shared between threads. Publish
    its state through `ConnectionStatus` for the other threads. */
class PeerLivenessTracker
{
public:
    using State = Enums::ConnectionState;

    static constexpr std::chrono::milliseconds audioStaleAfter{2000};
    static constexpr std::chrono::milliseconds systemFreshFor{1500};
    static constexpr std::uint32_t changesToRecover = 30;

    /** Time comes from `clock`, which must outlive the tracker. */
    explicit PeerLivenessTracker (const Clock& clock) noexcept;

    /** Takes the peer's heartbeats as they read now, on the tracker's clock. Returns the new state. */
    State update (std::uint32_t audioHeartbeat, std::uint64_t systemHeartbeat) noexcept;

    /** The same at a given time in milliseconds; a time before the last update counts as the last update's. */
    State update (std::uint32_t audioHeartbeat, std::uint64_t systemHeartbeat, std::uint64_t nowMs) noexcept;

    /** The peer left cleanly (its token is 0) or this instance holds no role: Disconnected at once, the heartbeats
        aged from the last update. The tracker still remembers that the peer was seen, so a peer that claims its
        role again has to recover. */
    void markPeerGone() noexcept;

    /** Forgets everything, the peer having been seen included: connect, disconnect and a won role claim. */
    void clear() noexcept;

    /** While set (the host renders offline) heartbeats that stand still do not age. */
    void setHold (bool holdWhileOffline) noexcept { hold = holdWhileOffline; }

    State state() const noexcept { return current; }

private:
    bool audioStale (std::uint64_t nowMs) const noexcept;
    bool systemFresh (std::uint64_t nowMs) const noexcept;
    void advance (bool audioChanged, bool anyChanged, std::uint64_t nowMs) noexcept;
    void leaveDisconnected() noexcept;
    void countRecovery (bool anyChanged, std::uint64_t nowMs) noexcept;

    const Clock* clock;
    State current = State::Disconnected;
    std::uint32_t lastAudioHeartbeat = 0;
    std::uint64_t lastSystemHeartbeat = 0;
    std::uint64_t audioChangeMs = 0;
    std::uint64_t systemChangeMs = 0;
    std::uint64_t lastUpdateMs = 0;
    std::uint32_t changeCount = 0;
    bool seenBefore = false;
    bool hold = false;
    bool initialised = false;
};

/** True when this update brought the peer in: the reader then forces a full flush and marks the peer as new. */
constexpr bool peerAppeared (Enums::ConnectionState before, Enums::ConnectionState after) noexcept
{
    return before == Enums::ConnectionState::Disconnected && Enums::isPaired (after);
}

}
