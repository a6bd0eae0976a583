#pragma once

#include "link/control/LocalChangeJournal.h"
#include "link/control/PeerSnapshot.h"
#include "parameters/ParameterHandles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace Brennick
{

/** Decides, once per tick with a valid peer snapshot, whether the peer's in-gain and out-gain of each channel
    replace the local ones, and writes them under change source IPC.

    A grouped channel is published as a pair under one generation, so it is accepted or refused as a pair. A peer
    value is taken when it is new, carries authority by generation and no local protection applies: a recent
    intake, an open or just-closed gesture, an edit the peer has not seen, a hold, the gain guard. What is applied
    becomes the gain slot's value, so a peer that connects later is offered what this side really holds.
    [message] Every function. */
class PeerGainApplier
{
public:
    static constexpr std::int64_t gestureGraceMs = 100;
    static constexpr std::uint32_t chainCheckInterval = 8;

    PeerGainApplier (juce::AudioProcessorValueTreeState& parameters, LocalChangeJournal& journal,
                     const LinkPresence& presence);

    void applyPeerGains (const PeerSnapshot& snapshot);

    /** Run on every eighth call, when set. */
    std::function<void()> detectChainLatency;

    /** Told, when set, of every side whose peer value this applier takes, with that value in dB, once the channel's
        writes are over: also when the side already held the value (its listeners then hear nothing), when a local
        store overtook the write (they may hear only the local value), and, for a grouped pair that the peer moved,
        the half that already held the peer's value when the channel was decided, whatever a host stored since. A
        local change made meanwhile moves on from the peer's value. */
    std::function<void (Param gain, float valueDb)> onPeerGainTaken;

private:
    struct Side;

    void expireHolds (std::int64_t nowMs);
    void endGuardOnceCaughtUp (const PeerSnapshot& snapshot, std::int64_t nowMs);
    void applyChannel (const PeerSnapshot& snapshot, int channel, bool inputAllowed, bool outputAllowed);
    void decide (Side& side, Generation::Value localGeneration) const;
    void keepPairWhole (Side& input, Side& output) const;
    void giveWayToHostStores (Side& input, Side& output, bool grouped) const;
    /** A host has stored the side's gain since its decision began. */
    bool hostStoredSince (const Side& side) const;
    /** The gain's local store count; none for a parameter without a gate. */
    std::optional<std::uint64_t> localStoreCount (Param param) const;
    void applySide (Side& side) const;
    void reportTaken (const Side& output, const Side& input, bool grouped) const;
    void completePendingPair (int channel, Generation::Value pending, const Side& input, const Side& output);
    void recordSeen (const Side& side);
    bool isGrouped (int channel) const;
    float currentDb (Param param) const;
    /** A host thread has stored the gain and its listeners have not yet recorded the change. */
    bool hasUnannouncedStore (Param param) const;
    void countDownHolds() noexcept;

    juce::AudioProcessorValueTreeState& parameters;
    const ParameterHandles handles;
    LocalChangeJournal& journal;
    const LinkPresence& presence;
    std::uint32_t calls = 0;
};

}
