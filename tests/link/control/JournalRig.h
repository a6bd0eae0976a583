#pragma once

#include "link/control/LocalChangeJournal.h"
#include "link/control/PeerSnapshot.h"
#include "parameters/ParameterStateRig.h"

#include <chrono>

namespace Brennick::Testing
{

/** The pair around a journal, set by the test. */
struct FakePresence final : LinkPresence
{
    bool role = true;
    bool roleOne = true;
    bool peer = true;
    std::uint32_t peerSeen = 0;

    bool holdsRole() const noexcept override { return role; }
    bool isRoleOne() const noexcept override { return roleOne; }
    bool peerHoldsRole() const noexcept override { return role && peer; }
    std::uint32_t peerSeenWriteGeneration() const noexcept override { return peerSeen; }
};

/** A real parameter state with a journal on a stepped clock; the test thread is the message thread. */
struct JournalRig
{
    SteppedClock clock;
    LayoutProcessor processor;
    FakePresence presence;
    LocalChangeJournal journal{processor.parameters, presence, clock};

    void advance (std::chrono::milliseconds step) { clock.advance (step); }

    /** Sets a parameter in real units as a host or the page would, without telling the journal. */
    void set (Param param, float real)
    {
        auto& parameter = processor.parameter (param);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (real));
    }

    float valueOf (Param param) const
    {
        auto& parameter = processor.parameter (param);
        return parameter.convertFrom0to1 (parameter.getValue());
    }

    /** A local edit through the journal's intake, as the state coordinator reports it. */
    void edit (Param param, float real)
    {
        set (param, real);
        journal.onLocalParameterChanged (param);
    }

    /** A peer showing exactly this side's current gains, under no generation. */
    PeerSnapshot quietPeer() const
    {
        PeerSnapshot snapshot;
        for (std::size_t channel = 0; channel < 4; ++channel)
        {
            snapshot.inputGainsDb[channel] = valueOf (gainLaneOrder[channel]);
            snapshot.outputGainsDb[channel] = valueOf (gainLaneOrder[channel + 4]);
        }
        return snapshot;
    }
};

}
