/*
 * Turns the movement of two heartbeats into a link state. Each update first stamps the time of
 * whichever heartbeat moved, then takes one step of a state machine that weighs the age of those
 * stamps. A step makes at most one transition, so a lost peer comes back through Recovering over
 * many updates.
 */
#include "link/control/PeerLivenessTracker.h"

namespace Brennick
{

PeerLivenessTracker::PeerLivenessTracker (const Clock& clockToUse) noexcept
    : clock (&clockToUse)
{
}

PeerLivenessTracker::State PeerLivenessTracker::update (std::uint32_t audioHeartbeat,
                                                        std::uint64_t systemHeartbeat) noexcept
{
    return update (audioHeartbeat, systemHeartbeat, static_cast<std::uint64_t> (clock->nowMs()));
}

PeerLivenessTracker::State PeerLivenessTracker::update (std::uint32_t audioHeartbeat, std::uint64_t systemHeartbeat,
                                                        std::uint64_t nowMs) noexcept
{
    if (! initialised)
    {
        // Stamps left at 0 would look long stale on a running clock. The stored heartbeats do
        // start at 0, so a first reading other than 0 counts as movement.
        audioChangeMs = systemChangeMs = nowMs;
        initialised = true;
    }
    else if (nowMs < lastUpdateMs)
    {
        // Ages are unsigned differences: a time before a stamp would wrap to a huge age.
        nowMs = lastUpdateMs;
    }

    const bool audioChanged = audioHeartbeat != lastAudioHeartbeat;
    const bool systemChanged = systemHeartbeat != lastSystemHeartbeat;
    // The hold renews the stamps but not the changed flags, so it cannot advance a recovery.
    if (audioChanged || hold)
        audioChangeMs = nowMs;
    if (systemChanged || hold)
        systemChangeMs = nowMs;

    lastUpdateMs = nowMs;
    lastAudioHeartbeat = audioHeartbeat;
    lastSystemHeartbeat = systemHeartbeat;

    advance (audioChanged, audioChanged || systemChanged, nowMs);
    return current;
}

void PeerLivenessTracker::advance (bool audioChanged, bool anyChanged, std::uint64_t nowMs) noexcept
{
    switch (current)
    {
    case State::Disconnected:
        if (anyChanged)
            leaveDisconnected();
        break;
    case State::Connected:
        // Audio last moved at 10000 and system at 10900: at 12000 the ages are 2000 and 1100,
        // which gives Dormant. Had system stopped at 10500, its age of 1500 would give
        // Disconnected.
        if (audioStale (nowMs))
            current = systemFresh (nowMs) ? State::Dormant : State::Disconnected;
        break;
    case State::Recovering:
        countRecovery (anyChanged, nowMs);
        break;
    case State::Dormant:
        if (audioChanged)
            current = State::Connected;
        else if (! systemFresh (nowMs))
            current = State::Disconnected;
        break;
    default:
        // The overrides are shown by the connection status; the tracker never holds one.
        break;
    }
}

void PeerLivenessTracker::leaveDisconnected() noexcept
{
    // A peer that was lost has to keep moving for a while before it is trusted again; a first contact is not.
    if (seenBefore)
    {
        current = State::Recovering;
        changeCount = 0;
        return;
    }
    seenBefore = true;
    current = State::Connected;
}

void PeerLivenessTracker::countRecovery (bool anyChanged, std::uint64_t nowMs) noexcept
{
    // An update counts once even when both heartbeats moved, and a pause shorter than the limits
    // keeps the count.
    if (anyChanged)
        ++changeCount;

    if (audioStale (nowMs) && ! systemFresh (nowMs))
    {
        current = State::Disconnected;
        changeCount = 0;
    }
    else if (changeCount >= changesToRecover)
    {
        seenBefore = true;
        current = State::Connected;
    }
}

bool PeerLivenessTracker::audioStale (std::uint64_t nowMs) const noexcept
{
    return nowMs - audioChangeMs >= static_cast<std::uint64_t> (audioStaleAfter.count());
}

bool PeerLivenessTracker::systemFresh (std::uint64_t nowMs) const noexcept
{
    return nowMs - systemChangeMs < static_cast<std::uint64_t> (systemFreshFor.count());
}

void PeerLivenessTracker::markPeerGone() noexcept
{
    if (current == State::Disconnected)
        return;
    current = State::Disconnected;
    // The last heartbeat values stay, so an unchanged reading afterwards is no sign of life.
    audioChangeMs = systemChangeMs = lastUpdateMs;
}

void PeerLivenessTracker::clear() noexcept
{
    *this = PeerLivenessTracker (*clock);
}

}
