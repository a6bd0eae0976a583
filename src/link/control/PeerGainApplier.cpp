#include "link/control/PeerGainApplier.h"

#include "link/control/PeerValues.h"
#include "parameters/ChangeContext.h"
#include "parameters/ParameterIds.h"
#include "parameters/PeerStore.h"
#include "parameters/StateTreeWrites.h"

namespace Brennick
{

struct PeerGainApplier::Side
{
    Param param;
    int journalSlot;
    int gainSlot;
    std::optional<float> peerDb; ///< none when the peer's value is no number: the side is ignored
    Generation::Value peerGeneration;
    float& lastSeen;
    bool allowed;

    bool changed = false;
    bool generationChanged = false;
    bool authoritative = false;
    bool accepted = false;
    bool gestureProtected = false;
    bool forced = false;
    bool blocked = false; ///< a local protection keeps this side's value
    bool apply = false;
    bool applied = false;
    /** The side already held the peer's value when the channel was decided. */
    bool heldPeerValue = false;
    /** The gate's local store count when the decision began; none for a parameter without a gate. */
    std::optional<std::uint64_t> localStoresSeen;
    /** The generations the decision read: the gain slot's and the channel's pair. */
    Generation::Value slotGenerationSeen = Generation::none;
    Generation::Value pairGenerationSeen = Generation::none;

    bool present() const noexcept { return peerDb.has_value(); }
};

PeerGainApplier::PeerGainApplier (juce::AudioProcessorValueTreeState& parametersToUse, LocalChangeJournal& journalToUse,
                                  const LinkPresence& presenceToUse)
    : parameters (parametersToUse)
    , handles (parametersToUse)
    , journal (journalToUse)
    , presence (presenceToUse)
{
}

void PeerGainApplier::applyPeerGains (const PeerSnapshot& snapshot)
{
    const auto now = journal.nowMs();
    journal.settlePendingPairs (now);
    if (++calls >= chainCheckInterval)
    {
        calls = 0;
        if (detectChainLatency)
            detectChainLatency();
    }

    const State::ScopedChangeSource fromPeer (State::ChangeSource::IPC);
    expireHolds (now);
    endGuardOnceCaughtUp (snapshot, now);

    const auto& holds = journal.holds();
    const bool unheld = ! holds.relinkHold.active() && ! holds.gainGuard.active;
    const bool stereoAllowed = unheld && ! holds.regroupHold[LinkHolds::stereo].active();
    const bool midSideAllowed = unheld && ! holds.regroupHold[LinkHolds::midSide].active();
    for (int channel = 0; channel < numGainChannels; ++channel)
    {
        const bool stereo = channel < 2;
        const bool outputAllowed = ! holds.regroupHold[stereo ? LinkHolds::stereo : LinkHolds::midSide].active();
        applyChannel (snapshot, channel, stereo ? stereoAllowed : midSideAllowed, outputAllowed);
    }

    const bool anyHold = holds.relinkHold.active() || holds.gainGuard.active ||
                         holds.regroupHold[LinkHolds::stereo].active() ||
                         holds.regroupHold[LinkHolds::midSide].active();
    if (journal.flushAfterHold.load() && ! anyHold)
    {
        journal.flushAfterHold.store (false);
        journal.forceFullFlush.store (true);
    }
    countDownHolds();
}

void PeerGainApplier::expireHolds (std::int64_t now)
{
    auto& holds = journal.holds();
    if (holds.relinkHold.active() && now >= holds.relinkHold.untilMs)
        holds.relinkHold.ticks = 0;
    for (auto& hold : holds.regroupHold)
        if (hold.active() && now >= hold.untilMs)
            hold.ticks = 0;
}

void PeerGainApplier::endGuardOnceCaughtUp (const PeerSnapshot& snapshot, std::int64_t now)
{
    auto& guard = journal.holds().gainGuard;
    if (! guard.active)
        return;
    bool caughtUp = true;
    for (int gainSlot = 0; gainSlot < numGainSlots; ++gainSlot)
    {
        const auto channel = static_cast<std::size_t> (channelOfGainSlot (gainSlot));
        const auto peer = peerGainDb (gainSlot < 4 ? snapshot.inputGainsDb[channel] : snapshot.outputGainsDb[channel]);
        const auto gain = gainLaneOrder[static_cast<std::size_t> (gainSlot)];
        caughtUp = caughtUp && peer && ! differs (currentDb (gain), *peer);
    }
    if (caughtUp || now >= guard.untilMs)
        guard = {};
}

void PeerGainApplier::applyChannel (const PeerSnapshot& snapshot, int channel, bool inputAllowed, bool outputAllowed)
{
    const auto index = static_cast<std::size_t> (channel);
    auto& baseline = journal.gainBaseline();
    const auto inputGain = gainLaneOrder[index];
    const auto outputGain = gainLaneOrder[index + numGainChannels];
    Side input{inputGain,
               info (inputGain).journalSlot,
               channel,
               peerGainDb (snapshot.inputGainsDb[index]),
               snapshot.gainGenerations[index],
               baseline.inputDb[index],
               inputAllowed};
    Side output{outputGain,
                info (outputGain).journalSlot,
                channel + numGainChannels,
                peerGainDb (snapshot.outputGainsDb[index]),
                snapshot.gainGenerations[index + numGainChannels],
                baseline.outputDb[index],
                outputAllowed};

    input.localStoresSeen = localStoreCount (inputGain);
    output.localStoresSeen = localStoreCount (outputGain);
    const bool grouped = isGrouped (channel);
    const auto pairGeneration = journal.pairGeneration (channel);
    const bool pending = grouped && pairGeneration != journal.pairCompleted (channel);

    // A pair published but not yet confirmed stands for both halves under its generation.
    for (auto* side : {&input, &output})
    {
        side->slotGenerationSeen = journal.gainSlot (side->gainSlot).generation;
        side->pairGenerationSeen = pairGeneration;
        side->heldPeerValue = side->present() && ! differs (currentDb (side->param), *side->peerDb);
        decide (*side, pending ? pairGeneration : side->slotGenerationSeen);
    }

    if (grouped)
        keepPairWhole (input, output);
    giveWayToHostStores (input, output, grouped);

    if (! input.forced && ! output.forced && ! input.accepted && ! output.accepted)
    {
        recordSeen (input);
        recordSeen (output);
        return;
    }

    {
        const State::ScopedContextFlag taking (&State::ChangeContext::takingPeerGains, true);
        applySide (output);
        // A host store of one half that lands while the peer's pair is taken refuses that half, or replaces it just
        // after: the pair is then this side's newer change, and taking the other half alone would break it.
        if (grouped && output.applied && hostStoredSince (output))
            output.applied = false;
        if (grouped && output.apply && ! output.applied)
            input.apply = false;
        applySide (input);
    }
    reportTaken (output, input, grouped);
    if (pending)
        completePendingPair (channel, pairGeneration, input, output);
    for (auto* side : {&output, &input})
    {
        if (side->applied)
        {
            side->lastSeen = *side->peerDb;
            journal.adoptPeerGain (side->gainSlot, *side->peerDb, side->peerGeneration);
        }
        if (side->applied || ! side->accepted)
            recordSeen (*side);
    }
}

void PeerGainApplier::decide (Side& side, Generation::Value localGeneration) const
{
    if (! side.present())
        return;
    side.changed = differs (*side.peerDb, side.lastSeen);
    side.generationChanged = side.peerGeneration != Generation::none &&
                             side.peerGeneration != journal.lastSeenPeerGeneration (side.journalSlot);
    side.authoritative = Generation::peerGenerationWins (side.peerGeneration, localGeneration, presence.isRoleOne());
    side.accepted = (side.changed || side.generationChanged) && side.authoritative;
    side.gestureProtected = journal.isGestureProtected (side.param, gestureGraceMs);
    if (journal.forceFullFlush.load())
    {
        if (side.gestureProtected)
            journal.flushBlockedByGesture.store (true);
        else
            side.forced = true;
    }

    // A strictly newer peer value waits only for an open gesture, not for the grace after it.
    const bool strictlyNewer = side.authoritative && side.generationChanged && localGeneration != Generation::none &&
                               Generation::strictlyNewer (side.peerGeneration, localGeneration);
    if (strictlyNewer)
        side.gestureProtected = journal.isGestureProtected (side.param, 0);

    side.blocked = journal.isRecentIntake (side.param) || side.gestureProtected ||
                   (journal.isRecentLocalEdit (side.param) && ! side.forced);
    side.apply = side.allowed && (side.forced || side.accepted) && side.authoritative && ! side.blocked;
    if ((side.changed || side.generationChanged) && side.authoritative && ! side.blocked && ! side.allowed)
        journal.flushAfterHold.store (true);
}

void PeerGainApplier::keepPairWhole (Side& input, Side& output) const
{
    // Edits of one grouped channel that cross between the two ends must not leave this side with the peer's in
    // and its own out, or the other way round: the pair would no longer sum as it did. The half that a local
    // protection keeps holds the other back too, and both are taken together once it lapses.
    const auto splits = [this] (const Side& moving, const Side& kept)
    {
        return moving.apply && (kept.blocked || hasUnannouncedStore (kept.param)) && kept.present() &&
               differs (currentDb (kept.param), *kept.peerDb);
    };
    if (splits (input, output) || splits (output, input))
        input.apply = output.apply = false;
}

/** A host store that lands or is published while the channel is decided is the newer change: its generation is
    taken after every peer generation seen. It keeps the peer's value of its own gain out, and of its partner too when
    the pair is grouped, or the pair would be left with one half of each change. */
void PeerGainApplier::giveWayToHostStores (Side& input, Side& output, bool grouped) const
{
    const auto changedLocally = [this, grouped] (const Side& side)
    {
        const bool published =
            journal.gainSlot (side.gainSlot).generation != side.slotGenerationSeen ||
            (grouped && journal.pairGeneration (channelOfGainSlot (side.gainSlot)) != side.pairGenerationSeen);
        return published || hostStoredSince (side);
    };
    const bool inputStored = changedLocally (input);
    const bool outputStored = changedLocally (output);
    if (inputStored || (grouped && outputStored))
        input.apply = false;
    if (outputStored || (grouped && inputStored))
        output.apply = false;
}

bool PeerGainApplier::hostStoredSince (const Side& side) const
{
    return side.localStoresSeen && localStoreCount (side.param) != side.localStoresSeen;
}

std::optional<std::uint64_t> PeerGainApplier::localStoreCount (Param param) const
{
    const auto* gate = handles.storeGate (param);
    return gate != nullptr ? std::optional (gate->localStoreCount()) : std::nullopt;
}

void PeerGainApplier::applySide (Side& side) const
{
    if (! side.apply)
        return;
    auto* parameter = handles.parameter (side.param);
    if (parameter == nullptr)
    {
        side.applied = true;
        return;
    }
    const auto target = parameter->convertTo0to1 (*side.peerDb);
    if (! differs (parameter->getValue(), target))
    {
        side.applied = true;
        return;
    }
    side.applied = State::setParameterFromPeer (parameters, parameterId (side.param), target,
                                                static_cast<std::int32_t> (side.peerGeneration), side.generationChanged,
                                                side.localStoresSeen);
    if (side.applied)
        State::setStateTreeValueFromPeer (parameters, parameterId (side.param), *side.peerDb);
}

void PeerGainApplier::reportTaken (const Side& output, const Side& input, bool grouped) const
{
    if (! onPeerGainTaken)
        return;
    // The pair that the mirror measures from must be whole. When a host store refused the only half to be written,
    // nothing of the peer's pair was taken: that store moves from the pair as it was before. Once a half is written,
    // its listeners have moved it to the peer's value, so the whole pair is taken: the half that already held the
    // peer's value, and a half that a host store refused, whose change then moves from the peer's pair. A half that
    // held the peer's value when the channel was decided is taken with the pair even when a host store has moved it
    // since: that store is the newer change, and it too moves from the peer's pair.
    const auto refused = [] (const Side& side) { return side.apply && ! side.applied; };
    const bool pairMoved = grouped && (output.applied || input.applied);
    if (grouped && ! pairMoved && (refused (output) || refused (input)))
        return;
    const auto takenWithPair = [&] (const Side& side)
    { return pairMoved && (refused (side) || side.heldPeerValue || ! differs (currentDb (side.param), *side.peerDb)); };
    for (const auto* side : {&output, &input})
        if (side->present() && (side->applied || takenWithPair (*side)))
            onPeerGainTaken (side->param, *side->peerDb);
}

void PeerGainApplier::completePendingPair (int channel, Generation::Value pending, const Side& input,
                                           const Side& output)
{
    // The peer shows exactly the pair this side published: both halves are known to have arrived.
    const auto matched = [this] (const Side& side) {
        return side.present() && side.authoritative &&
               (side.applied || ! differs (currentDb (side.param), *side.peerDb));
    };
    if (input.peerGeneration == Generation::none || output.peerGeneration == Generation::none || ! matched (input) ||
        ! matched (output))
        return;
    const auto completed = journal.pairCompleted (channel);
    if (completed == pending || journal.pairGeneration (channel) != pending)
        return;
    journal.storeGainSlot (input.gainSlot, *input.peerDb, pending);
    journal.storeGainSlot (output.gainSlot, *output.peerDb, pending);
    if (journal.gainSlot (input.gainSlot).generation == pending &&
        journal.gainSlot (output.gainSlot).generation == pending)
        journal.completePair (channel, completed, pending);
}

void PeerGainApplier::recordSeen (const Side& side)
{
    if (side.present() && side.journalSlot >= 0 && side.peerGeneration != Generation::none)
        journal.setLastSeenPeerGeneration (side.journalSlot, side.peerGeneration);
}

bool PeerGainApplier::isGrouped (int channel) const
{
    const auto stage = info (gainLaneOrder[static_cast<std::size_t> (channel)]).stage;
    const auto* ungroup = handles.rawValue (ungroupSwitchOf (stage));
    return ungroup != nullptr && ungroup->load() < 0.5f;
}

float PeerGainApplier::currentDb (Param param) const
{
    const auto* parameter = handles.parameter (param);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
}

bool PeerGainApplier::hasUnannouncedStore (Param param) const
{
    const auto* gate = handles.storeGate (param);
    return gate != nullptr && State::hasUnconfirmedLocalStore (*gate);
}

void PeerGainApplier::countDownHolds() noexcept
{
    auto& holds = journal.holds();
    for (auto* hold :
         {&holds.regroupHold[LinkHolds::stereo], &holds.regroupHold[LinkHolds::midSide], &holds.relinkHold})
        if (hold->ticks != 0)
            --hold->ticks;
}

}
