/*
 * Exchanges parameter state with the peer through the shared block. `writeLocalState` stores the
 * fields that are due inside the main sequence word, then the heartbeat and gesture mask outside
 * it. `readRemoteSnapshot` checks the peer's presence, liveness and audio format, takes a
 * consistent copy of its fields and passes their generations to the journal. The sides are tied
 * together by the journal's `forceFullFlush`: reading raises it when the peer appears, recovers,
 * changes its structure epoch or ends a mismatch, and a later write then sends the full state
 * except what a pending pair or a newer peer value holds back.
 */
#include "link/control/StateExchange.h"

#include "support/MainSequenceLock.h"

namespace Brennick
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// Both arrays are indexed by gain channel and must keep the same order, because `gainChannelIsDue`
// treats the entries at one index as a pair.
constexpr Param inputGains[] = {Param::gainInL, Param::gainInR, Param::gainInM, Param::gainInS};
constexpr Param outputGains[] = {Param::gainOutL, Param::gainOutR, Param::gainOutM, Param::gainOutS};

/** The switches a writer publishes only when they changed, with the shared byte each one goes to. */
struct SharedSwitch
{
    Param param;
    std::atomic<std::uint8_t> SharedHeader::*field;
};
// The position in this table is also the switch's index in `storedSwitches`.
constexpr SharedSwitch sharedSwitches[] = {
    {Param::swapChannels, &SharedHeader::swapChannels},
    {Param::bypass, &SharedHeader::bypass},
    {Param::bypassStereoChain, &SharedHeader::bypassStereoChain},
    {Param::bypassMidSideChain, &SharedHeader::bypassMidSideChain},
};

std::size_t slot (LinkRole role) noexcept
{
    return static_cast<std::size_t> (roleIndex (role));
}
}

StateExchange::StateExchange (juce::AudioProcessorValueTreeState& parameterState, LocalChangeJournal& changes,
                              PeerFlagsApplier::Arrival& peerArrival, PeerLivenessTracker& tracker,
                              ConnectionStatus& connectionStatus, SeqlockExhaustionLog& exhaustionLog)
    : parameters (parameterState)
    , journal (changes)
    , arrival (peerArrival)
    , liveness (tracker)
    , status (connectionStatus)
    , exhaustion (exhaustionLog)
{
}

void StateExchange::reset() noexcept
{
    read = snapshot = lastGood = {};
    peerStructureEpoch = 0;
    lastPeerWriteGen = echoedPeerWriteGen = 0;
    gestureMask = lastGoodGestureMask = 0;
    appearedAudioHeartbeat = 0;
    appearedSystemHeartbeat = 0;
    valid = lastGoodKept = false;
    // -1 means that this end has not stored the byte yet. Such a byte cannot count as changed by
    // the peer, so the first full flush writes it.
    storedSwitches.fill (-1);
    arrival = {};
}

void StateExchange::writeLocalState (IpcSharedBlock& block, LinkRole role, std::uint64_t systemHeartbeat,
                                     const PresetSharedState& preset)
{
    if (role == LinkRole::unassigned)
        return;
    auto writer = MainSequence::SeqlockWriteGuard::enter (block.header.mainSequence);
    if (! writer)
    {
        // Pending marks are consumed only in `writeFields`, so giving up here loses none of them
        // and the next write can still send them. The heartbeat and gesture mask are not stored on
        // this tick either.
        exhaustion.exhausted (SeqlockUser::writeLocalState, true);
        return;
    }
    exhaustion.succeeded (SeqlockUser::writeLocalState);
    writeFields (block, role, preset);
    writer->release();
    // The heartbeat is a release store made after the fields, so a peer that loads the new
    // heartbeat with acquire can also see the fields written before it.
    writeAfterRelease (block, role, systemHeartbeat);
}

void StateExchange::writeFields (IpcSharedBlock& block, LinkRole role, const PresetSharedState& preset)
{
    auto& header = block.header;
    auto& own = block.roleStatus[slot (role)];
    const auto index = slot (role);
    // Loaded once, so that the whole write follows one answer even if the flag changes meanwhile.
    forceThisWrite = journal.forceFullFlush.load (std::memory_order_acquire);

    // Starts from the generations already in the block: a gain that is not sent keeps its old one,
    // so that an old value is not labelled with a newer generation.
    std::array<std::uint32_t, numGainSlots> generations;
    for (std::size_t gain = 0; gain < generations.size(); ++gain)
        generations[gain] = own.gainSlotGenerations[gain].load (relaxed);
    auto trimGeneration = own.trimGeneration.load (relaxed);
    auto remTrimGeneration = own.remTrimGeneration.load (relaxed);

    // The values are read before the pending tests: a half stored after its pair was marked pending is sent only
    // once the pair is complete.
    std::array<GainSlotValue, numGainSlots> gains;
    for (int gain = 0; gain < numGainSlots; ++gain)
        gains[static_cast<std::size_t> (gain)] = journal.gainSlot (gain);

    for (int channel = 0; channel < numGainChannels; ++channel)
    {
        if (! gainChannelIsDue (channel))
            continue;
        // Slots hold the inputs first and then the outputs: with four channels, channel 1 uses
        // slots 1 and 5. Both halves are stored together with their generations.
        const auto in = static_cast<std::size_t> (channel);
        const auto out = in + numGainChannels;
        header.inputGainsDb[index][in].store (gains[in].valueDb, relaxed);
        header.outputGainsDb[index][in].store (gains[out].valueDb, relaxed);
        generations[in] = gains[in].generation;
        generations[out] = gains[out].generation;
    }

    // Ungroup overrides link. With `stereoLink` and `stereoUngroup` both on, the link bytes are
    // stored as 0 and the ungroup bit is set, so the peer can tell an ungrouped pair from one that
    // is merely unlinked.
    const bool stereoUngroup = switchOn (Param::stereoUngroup);
    const bool midSideUngroup = switchOn (Param::midSideUngroup);
    header.stereoLink[index].store (switchOn (Param::stereoLink) && ! stereoUngroup, relaxed);
    header.midSideLink[index].store (switchOn (Param::midSideLink) && ! midSideUngroup, relaxed);
    header.remStereoLink[index].store (switchOn (Param::remStereoLink) && ! stereoUngroup, relaxed);
    header.remMidSideLink[index].store (switchOn (Param::remMidSideLink) && ! midSideUngroup, relaxed);
    header.ungroupBits[index].store (
        static_cast<std::uint8_t> ((stereoUngroup ? stereoUngroupBit : 0) | (midSideUngroup ? midSideUngroupBit : 0)),
        relaxed);

    // Both ends write these bytes too: a full flush must not put back this end's old value over one the peer has
    // stored since, and that this end has not taken in yet.
    for (std::size_t which = 0; which < std::size (sharedSwitches); ++which)
    {
        const auto& shared = sharedSwitches[which];
        auto& byte = header.*shared.field;
        auto& stored = storedSwitches[which];
        static_assert (std::size (sharedSwitches) == numSharedSwitches);
        const bool on = switchOn (shared.param);
        // Suppose this end stored 0, the peer then stored 1 and the local switch is still 0: the
        // byte differs from `stored` while the switch does not, so the flush leaves the 1 alone.
        // Had the local switch changed as well, the flush would write it.
        const bool peerStoredSince = stored >= 0 && byte.load (relaxed) != stored && on == (stored != 0);
        // A pending mark writes the byte even where the flush is held back. When the flush alone
        // decides, the mark is not consumed and stays for a later write.
        if ((forceThisWrite && ! peerStoredSince) || journal.consumePendingWrite (shared.param))
        {
            byte.store (on, relaxed);
            stored = on ? 1 : 0;
        }
    }

    // Both ends write the one trim field: a full flush must not put back a value older than the peer's.
    const auto& peer = block.roleStatus[1 - index];
    // Equal generations do not count as newer, so a full flush still writes this end's value then.
    const auto peerIsNewer = [this, &peer] (Param trim)
    {
        const auto peerGeneration = (trim == Param::trim ? peer.trimGeneration : peer.remTrimGeneration).load (relaxed);
        return Generation::strictlyNewer (peerGeneration, journal.slotGeneration (info (trim).journalSlot));
    };
    // The peer's generation holds back the flush only; a recent local edit or a pending mark sends
    // the trim regardless.
    const auto trimIsDue = [this, &peerIsNewer] (Param trim)
    {
        return (forceThisWrite && ! peerIsNewer (trim)) || journal.isRecentLocalEdit (trim) ||
               journal.consumePendingWrite (trim);
    };
    if (trimIsDue (Param::trim))
    {
        header.trim.store (valueOf (Param::trim), relaxed);
        trimGeneration = journal.slotGeneration (info (Param::trim).journalSlot);
    }
    if (trimIsDue (Param::remTrim))
    {
        header.remTrim.store (valueOf (Param::remTrim), relaxed);
        remTrimGeneration = journal.slotGeneration (info (Param::remTrim).journalSlot);
    }

    // An empty name is not written, because it would replace the pair's record with one that no
    // one adopts.
    if (forceThisWrite && preset.name.isNotEmpty())
        writePresetRecord (block, preset);

    // Relaxed order is enough here: the peer's copy is accepted only when the main sequence word
    // shows that no writer was inside.
    for (std::size_t gain = 0; gain < generations.size(); ++gain)
        own.gainSlotGenerations[gain].store (generations[gain], relaxed);
    own.trimGeneration.store (trimGeneration, relaxed);
    own.remTrimGeneration.store (remTrimGeneration, relaxed);
    own.localWriteGeneration.store (journal.localWriteGen(), relaxed);
    own.lastPeerWriteGeneration.store (echoedPeerWriteGen, relaxed);
    own.structureEpoch.store (journal.structureEpoch(), relaxed);
}

/** A pending pair waits even through a full flush; otherwise a flush, a recent edit or a pending mark of either
    end sends the channel. The tests stop at the first that holds, so a later mark stays for the next write. */
bool StateExchange::gainChannelIsDue (int channel)
{
    if (journal.isPairPending (channel))
        return false;
    const auto in = inputGains[channel];
    const auto out = outputGains[channel];
    return forceThisWrite || journal.isRecentLocalEdit (in) || journal.isRecentLocalEdit (out) ||
           journal.consumePendingWrite (in) || journal.consumePendingWrite (out);
}

// These words lie outside the main sequence word's protection; the peer loads the heartbeat and
// the mask directly with acquire, apart from its consistent copy.
void StateExchange::writeAfterRelease (IpcSharedBlock& block, LinkRole role, std::uint64_t systemHeartbeat)
{
    auto& own = block.roleStatus[slot (role)];
    // No operation raises a clear request, so the byte stays 0.
    own.clearRequest.store (0, std::memory_order_release);
    own.systemHeartbeat.store (systemHeartbeat, std::memory_order_release);
    own.gestureMask.store (journal.gestureMask(), std::memory_order_release);
}

bool StateExchange::switchOn (Param param) const
{
    return valueOf (param) >= 0.5f;
}

float StateExchange::valueOf (Param param) const
{
    const auto* value = parameters.rawValue (param);
    // A parameter that does not exist reads as 0, and so as a switch that is off.
    return value != nullptr ? value->load (relaxed) : 0.0f;
}

StateExchange::Read StateExchange::readRemoteSnapshot (IpcSharedBlock& block, LinkRole role)
{
    const auto peerRole = peerOf (role);
    if (role == LinkRole::unassigned || block.header.roleToken[slot (peerRole)].load (std::memory_order_acquire) == 0)
    {
        peerGone();
        return Read::peerAbsent;
    }

    const auto& peerStatus = block.roleStatus[slot (peerRole)];
    const auto audioHeartbeat = peerStatus.audioHeartbeat.load (std::memory_order_acquire);
    const auto systemHeartbeat = peerStatus.systemHeartbeat.load (std::memory_order_acquire);
    // Runs before the format check, so that liveness is kept up to date while a mismatch lasts.
    notePeerHeartbeats (audioHeartbeat, systemHeartbeat);

    // The mask is not part of the consistent copy; it is loaded here and joined to the copy in
    // `acceptCopy`.
    const auto peerMask = peerStatus.gestureMask.load (std::memory_order_acquire);
    if (formatsDisagree (peerStatus))
        return Read::mismatch;
    // The formats agree at this point, so an override still shown is out of date. When one is
    // cleared, the full state is sent again.
    if (status.clearOverride())
        journal.forceFullFlush.store (true, std::memory_order_release);

    // Heartbeats found when the peer appeared may be leftovers, so one of them has to move before
    // the wait ends. In the call that notes the appearance both still equal the noted values, so
    // the wait lasts at least until the next read.
    if (arrival.awaitingChange &&
        (audioHeartbeat != appearedAudioHeartbeat || systemHeartbeat != appearedSystemHeartbeat))
        arrival.awaitingChange = false;
    const auto now = liveness.state();
    if (now == Enums::ConnectionState::Recovering)
        journal.forceFullFlush.store (true, std::memory_order_release);

    // A raised flush lets the read go on even when the state does not count as paired.
    if (! Enums::isPaired (now) && ! journal.forceFullFlush.load (std::memory_order_acquire))
    {
        valid = false;
        gestureMask = 0;
        return Read::notPaired;
    }

    if (! readConsistentCopy (block, role))
    {
        // `read` may be half filled after a failed copy, so the last accepted copy is used again
        // together with its gesture mask. Without one, the snapshot is marked as not valid.
        valid = lastGoodKept;
        if (lastGoodKept)
        {
            snapshot = lastGood;
            gestureMask = lastGoodGestureMask;
        }
        exhaustion.exhausted (SeqlockUser::readRemoteSnapshot, true);
        return Read::failed;
    }
    exhaustion.succeeded (SeqlockUser::readRemoteSnapshot);
    return acceptCopy (peerMask);
}

void StateExchange::notePeerHeartbeats (std::uint32_t audioHeartbeat, std::uint64_t systemHeartbeat)
{
    // `update` moves the state, so the earlier one has to be taken first for the step to be seen.
    const auto before = liveness.state();
    const auto now = liveness.update (audioHeartbeat, systemHeartbeat);
    status.publishLiveness (now);
    if (! Brennick::peerAppeared (before, now))
        return;
    arrival.peerAppeared = arrival.awaitingChange = true;
    appearedAudioHeartbeat = audioHeartbeat;
    appearedSystemHeartbeat = systemHeartbeat;
    journal.forceFullFlush.store (true, std::memory_order_release);
}

bool StateExchange::formatsDisagree (const RoleStatusBlock& peerStatus)
{
    const AudioFormat peerFormat{peerStatus.sampleRateHz.load (std::memory_order_acquire),
                                 peerStatus.blockSizeSamples.load (std::memory_order_acquire)};
    const auto mismatch = formatMismatch (localFormat, peerFormat);
    if (! mismatch)
        return false;
    status.setOverride (*mismatch);
    // The fallback goes too, so a later failed read cannot bring back values from before the
    // mismatch. The appearance, perhaps noted earlier in this same call, is withdrawn.
    valid = lastGoodKept = false;
    arrival.peerAppeared = false;
    return true;
}

bool StateExchange::readConsistentCopy (const IpcSharedBlock& block, LinkRole role)
{
    const auto peerIndex = slot (peerOf (role));
    // The copy may run several times and goes into `read` alone, so a torn attempt does not reach
    // `snapshot` or `lastGood`.
    return MainSequence::readConsistent (block.header.mainSequence,
                                         [&] { read = capturePeerSnapshot (block, peerIndex); });
}

StateExchange::Read StateExchange::acceptCopy (std::uint32_t peerMask)
{
    read.gestureMask = peerMask;
    // After a reset the known epoch is 0. If the peer is at 3, the first copy stores 3 and is
    // dropped, and the next copy, still at 3, is accepted.
    if (read.structureEpoch != peerStructureEpoch)
    {
        peerStructureEpoch = read.structureEpoch;
        journal.forceFullFlush.store (true, std::memory_order_release);
        valid = lastGoodKept = false;
        // The copy is dropped whole: none of its generations count until the next read under the new epoch.
        snapshot.gainGenerations = {};
        snapshot.trimGeneration = snapshot.remTrimGeneration = 0;
        return Read::epochChanged;
    }

    // Only an accepted copy gets this far, so the journal does not learn generations from a copy
    // that was torn or dropped.
    journal.observePeerGenerations (read);
    snapshot = lastGood = read;
    valid = lastGoodKept = true;
    gestureMask = lastGoodGestureMask = peerMask;
    lastPeerWriteGen = read.writeGeneration;
    return Read::accepted;
}

void StateExchange::peerGone()
{
    // Every read without a role or a peer comes through here; the state is moved to disconnected
    // once, while the steps after this block repeat each time.
    if (liveness.state() != Enums::ConnectionState::Disconnected)
    {
        liveness.markPeerGone();
        valid = false;
        arrival = {};
        gestureMask = 0;
    }
    status.publishLiveness (liveness.state());
    // A mismatch describes the peer that has left; it must not outlive it. A full group stays.
    if (const auto shown = status.overrideState(); shown && *shown != Enums::ConnectionState::GroupFull)
        status.clearOverride();
    // Generations of the peer that left must not be weighed against those of the next one, and its
    // last copy must not serve as a fallback.
    journal.forgetPeerGenerations();
    lastGoodKept = false;
}

}
