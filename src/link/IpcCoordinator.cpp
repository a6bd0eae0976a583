#include "link/IpcCoordinator.h"

#include "link/block/SharedBlockLayout.h"
#include "link/block/SharedBlockMapping.h"
#include "link/control/PeerValues.h"
#include "link/realtime/AudioHistory.h"
#include "parameters/ChangeContext.h"
#include "parameters/ParameterIds.h"
#include "parameters/PeerStore.h"
#include "parameters/StateTreeWrites.h"
#include "platform/SharedMemoryName.h"
#include "support/MainSequenceLock.h"
#include "support/RetirableTimer.h"
#include "support/SupportLog.h"

#include <cmath>

using namespace Brennick;

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

std::size_t slotOf (LinkRole role) noexcept
{
    return static_cast<std::size_t> (roleIndex (role));
}

/** The part of a role's block exchange record that a writer died inside stays odd; connecting again moves it on. */
void repairBlockRecordWords (IpcSharedBlock& block, LinkRole role) noexcept
{
    auto& record = block.blockExchange[slotOf (role)];
    for (auto* word : {&record.params.sequence, &record.status.sequence})
        if (const auto seen = word->load (std::memory_order_acquire); (seen & 1u) != 0)
            word->store (seen + 1, std::memory_order_release);
}

/** Opens the flags applier's tick for the scope: it notes the local stores that the drain may not have seen yet. */
class TickBracket
{
public:
    explicit TickBracket (PeerFlagsApplier& applier)
        : flags (applier)
    {
        flags.beginTick();
    }
    ~TickBracket() { flags.endTick(); }

    TickBracket (const TickBracket&) = delete;
    TickBracket& operator= (const TickBracket&) = delete;

private:
    PeerFlagsApplier& flags;
};
}

/** The pair as the journal sees it, from any thread: every look goes through a lease, so the block cannot be
    unmapped under it. */
class IpcCoordinator::Presence final : public LinkPresence
{
public:
    Presence (BlockAccess& blockAccess, const RoleClaim& roleClaim) noexcept
        : blocks (blockAccess)
        , claim (roleClaim)
    {
    }

    bool holdsRole() const noexcept override
    {
        const BlockLease lease (blocks);
        return lease && claim.role() != LinkRole::unassigned;
    }

    bool isRoleOne() const noexcept override { return claim.role() == LinkRole::in; }

    bool peerHoldsRole() const noexcept override
    {
        const BlockLease lease (blocks);
        const auto held = claim.role();
        return lease && held != LinkRole::unassigned &&
               lease->header.roleToken[slotOf (peerOf (held))].load (std::memory_order_acquire) != 0;
    }

    std::uint32_t peerSeenWriteGeneration() const noexcept override
    {
        const BlockLease lease (blocks);
        const auto held = claim.role();
        if (! lease || held == LinkRole::unassigned)
            return 0;
        return lease->roleStatus[slotOf (peerOf (held))].lastPeerWriteGeneration.load (std::memory_order_acquire);
    }

private:
    BlockAccess& blocks;
    const RoleClaim& claim;
};

IpcCoordinator::IpcCoordinator (juce::AudioProcessorValueTreeState& parameterState, const Clock& linkClock)
    : parameters (parameterState)
    , clock (linkClock)
    , liveness (linkClock)
    , presence (std::make_unique<Presence> (blocks, claim))
    , changeJournal (parameterState, *presence, linkClock)
    , gains (parameterState, changeJournal, *presence)
    , flags (parameterState, changeJournal, *presence)
    , state (parameterState, changeJournal, flags.arrival, liveness, status, exhaustion)
    , swapChannelsValue (parameterState.getRawParameterValue (Brennick::parameterId (Param::swapChannels)))
{
    gains.detectChainLatency = [this] { detectChainLatency(); };
    changeJournal.eventChannel().guardWith (control);
    // A load that regroups a stage publishes the recall's lanes from the very next block, so the lanes must learn
    // of the new structure now: relayed by the tick, it would reach them after that publication and take it for
    // one of the old structure's.
    changeJournal.onStructureEpochChange ([this] { relayStructureEpochChange(); });
}

IpcCoordinator::~IpcCoordinator()
{
    shutdown();
}

// Connect ---------------------------------------------------------------------------------------------------------

void IpcCoordinator::connectToGroup (std::uint8_t group, LinkRole preferred)
{
    const std::lock_guard lock (control);
    connectLocked (group, preferred);
}

void IpcCoordinator::connectLocked (std::uint8_t group, LinkRole preferred)
{
    if (shuttingDown.load (std::memory_order_acquire))
        return;

    const bool reconnect = hasConnectedBefore;
    disconnectLocked();
    tickTimer = RetirableTimer::create ([this] { tick(); });
    changeJournal.completePendingPairs();

    if (group == 0)
    {
        if (preferred != LinkRole::unassigned)
        {
            abandonRetry();
            return;
        }
        group = chooseGroup();
    }
    if (! mapGroup (group, preferred))
        return;

    joinedGroup.store (group, std::memory_order_release);
    wantedRole = preferred;
    wantedRoleUntilMs = clock.nowMs() + wantedRoleWindow.count();
    yieldedForWantedRole = false;
    claim.claim (*blocks.view(), preferred);
    startAudioHistory (*blocks.view());
    pairExchange.forgetRecordChecks();
    resetLinkState();
    clearRemoteLinks();

    blocks.publish();
    if (role() != LinkRole::unassigned)
    {
        repairBlockRecordWords (*blocks.view(), role());
        requestExchangeReset();
    }
    clearLaneOwnership();
    connected.store (true, std::memory_order_release);
    hasConnectedBefore = true;
    backoff.succeeded();
    backingOff.store (false, std::memory_order_release);

    if (reconnect && role() != LinkRole::unassigned && claim.isPeerPresent (*blocks.view()))
        exchangeAtOnce();
    startTicking();
}

std::uint8_t IpcCoordinator::chooseGroup()
{
    if (standaloneApplication)
        return 1;
    GroupOccupancies occupancies;
    for (int group = 1; group <= groupCount; ++group)
        occupancies[static_cast<std::size_t> (group - 1)] = probeUnjoinedGroup (group);
    return static_cast<std::uint8_t> (chooseAutomaticGroup (occupancies));
}

/** Opens the group's block, initialises it when this open created it, and refuses one of another layout. */
bool IpcCoordinator::mapGroup (std::uint8_t group, LinkRole preferred)
{
    const auto letter = groupLetter (group);
    if (letter == '\0')
        return false;

    auto mapping = createSharedMemory (Platform::ipcObjectFileName (letter),
                                       [] (const std::string& line) { logSupportLineFromAnyThread (line); });
    if (mapping == nullptr)
    {
        noteConnectFailed (group, preferred, juce::String ("IPC shared-memory connect failed for group ") + letter);
        return false;
    }
    if (! mapping->isOpen())
        return false;

    auto& block = *sharedBlockAt (mapping->data());
    if (mapping->isCreator())
    {
        // The version goes in last: whoever opens the block meanwhile sees 0, not a block half made.
        block.header.mainSequence.store (0);
        initSharedBlock (block, group);
        block.header.layoutVersion.store (SharedBlock::layoutVersion, std::memory_order_release);
    }
    if (! hasSharedBlockLayout (block))
    {
        const auto found = block.header.layoutVersion.load (std::memory_order_acquire);
        mapping->close();
        if (found == 0)
        {
            // Its creator is still making it: the back-off tries again without a word.
            noteConnectFailed (group, preferred, {});
            return false;
        }
        noteConnectFailed (group, preferred,
                           juce::String ("IPC protocol mismatch for group ") + letter + ": expected " +
                               juce::String (SharedBlock::layoutVersion) + ", found " + juce::String (found));
        return false;
    }
    blocks.attach (std::move (mapping));
    return true;
}

void IpcCoordinator::noteConnectFailed (std::uint8_t group, LinkRole preferred, const juce::String& line)
{
    // A retry of the same group stays quiet until it succeeds: the back-off may try for hours.
    const bool sameGroup = backoff.isFailing() && failedGroup == group;
    const bool newEpisode = backoff.failed (clock.nowMs()) || ! sameGroup;
    failedGroup = group;
    failedPreference = preferred;
    backingOff.store (true, std::memory_order_release);
    if (newEpisode && line.isNotEmpty())
        logSupportLineFromAnyThread (line);
}

void IpcCoordinator::abandonRetry() noexcept
{
    backoff.succeeded();
    failedGroup = 0;
    backingOff.store (false, std::memory_order_release);
}

bool IpcCoordinator::retryFailedConnect()
{
    const std::unique_lock lock (control, std::try_to_lock);
    if (! lock || isConnected() || ! backoff.isDue (clock.nowMs()))
        return false;
    connectLocked (failedGroup, failedPreference);
    return true;
}

/** A connection starts clean: nothing of the last peer, and nothing of what this side told it, survives. The gain
    slots, the pairs, the counters and the open local gestures do. */
void IpcCoordinator::resetLinkState()
{
    liveness.clear();
    status.publishLiveness (liveness.state());
    status.clearOverride();
    systemHeartbeat.store (0, std::memory_order_release);
    changeJournal.resetForConnect();
    laneTable.forgetAppliedGains();
    peerTrimsForgotten.store (true, std::memory_order_release);
    changeJournal.setValidPeerSnapshot (nullptr);
    changeJournal.forceFullFlush.store (true, std::memory_order_release);
    flags.reset();
    state.reset();
    state.setLocalFormat ({sampleRateHz.load (relaxed), blockSizeSamples.load (relaxed)});
    exhaustion.reset();
    applyDivider = 0;
    lastPeerClearRequest = false;
    presetRecord.forgetPeer();
}

/** A new pair starts without remote links; the local link switches are announced again. */
void IpcCoordinator::clearRemoteLinks()
{
    {
        const State::ScopedChangeSource source (State::ChangeSource::IPC);
        for (const auto param : {Param::remStereoLink, Param::remMidSideLink})
        {
            const auto& id = parameterId (param);
            if (parameters.getParameter (id) == nullptr)
                continue;
            State::setParameterFromPeer (parameters, id, 0.0f);
            State::setParameterValueInStateTree (parameters, id, 0.0f);
        }
    }
    changeJournal.onLocalParameterChanged (Param::stereoLink);
    changeJournal.onLocalParameterChanged (Param::midSideLink);
}

/** A reconnect to a group whose peer is present picks up its state before the first tick. */
void IpcCoordinator::exchangeAtOnce()
{
    const TickBracket bracket (flags);
    auto& block = *blocks.view();
    readRemoteSnapshot (block);
    if (! state.snapshotValid())
        return;
    applyReceivedState (block);
    applyPeerGains();
    notePeerStateApplied();
    applyPeerClearRequest (block);
}

/** A full flush skips the links, so the peer's write generation is echoed only after a tick that took them in. */
void IpcCoordinator::notePeerStateApplied()
{
    if (state.snapshotValid() && ! changeJournal.forceFullFlush.load (std::memory_order_acquire))
        state.notePeerStateApplied();
}

void IpcCoordinator::startTicking()
{
    if (tickTimer != nullptr && ! shuttingDown.load (std::memory_order_acquire))
        tickTimer->startTimer (tickIntervalMs);
}

// Disconnect ------------------------------------------------------------------------------------------------------

void IpcCoordinator::disconnect()
{
    // Leaving on purpose ends a retry of a connect that failed.
    const std::lock_guard lock (control);
    abandonRetry();
    disconnectLocked();
}

void IpcCoordinator::disconnectLocked()
{
    if (tickTimer != nullptr)
    {
        tickTimer->retire();
        RetirableTimer::disposeOnMessageThread (std::move (tickTimer));
    }
    if (! isConnected() && ! blocks.isAttached())
    {
        joinedGroup.store (0, std::memory_order_release);
        blocks.closeParked();
        return;
    }

    auto* block = blocks.view();
    joinedGroup.store (0, std::memory_order_release);
    connected.store (false, std::memory_order_release);
    // A transaction left open would hold the peer's main word and slots for as long as the block lives.
    abortLaneTransaction (laneTransaction.id);
    // Withdrawn first, so that only this end's own flag slots are cleared: the peer still plays from the shared ones.
    blocks.withdraw();
    clearLaneOwnership();
    if (onDisconnected)
        onDisconnected();
    claim.release (block);
    liveness.clear();
    status.publishLiveness (liveness.state());
    // The host must not be left inside a gesture the peer began.
    flags.releaseMirroredGestures();
    state.reset();
    changeJournal.setValidPeerSnapshot (nullptr);
    changeJournal.eventChannel().reset();
    changeJournal.completePendingPairs();
    // A block the audio thread is still inside after the wait stays mapped until it has left.
    blocks.unmap();
}

void IpcCoordinator::beginShutdown()
{
    const std::lock_guard lock (control);
    if (! shuttingDown.exchange (true, std::memory_order_acq_rel))
        disconnectLocked();
}

void IpcCoordinator::shutdown()
{
    beginShutdown();
    const std::lock_guard lock (control);
    if (tickTimer != nullptr)
    {
        tickTimer->retire();
        RetirableTimer::disposeOnMessageThread (std::move (tickTimer));
    }
    presetRecord.setListener (nullptr);
    onDisconnected = nullptr;
}

// Tick ------------------------------------------------------------------------------------------------------------

void IpcCoordinator::tick()
{
    // A host thread that prepares, restores or destroys holds the lock: this turn is skipped, not waited for.
    const std::unique_lock lock (control, std::try_to_lock);
    if (lock)
        tickLocked();
}

void IpcCoordinator::finishDeparture()
{
    const std::unique_lock lock (control, std::try_to_lock);
    if (! lock)
        return;
    flags.releaseDeferredGestures();
    blocks.closeParked();
}

/** A changed structure makes everything now in the shared lane table belong to the one before. */
void IpcCoordinator::relayStructureEpochChange() noexcept
{
    if (changeJournal.consumeStructureEpochChanged())
        laneTable.consumption().noteStructureEpochChanged();
}

void IpcCoordinator::tickLocked()
{
    const TickBracket bracket (flags);
    ++linkTickCounter;
    flags.releaseDeferredGestures();
    if (! isConnected())
        return;
    changeJournal.flushBlockedByGesture.store (false, std::memory_order_release);
    changeJournal.eventChannel().drain();
    relayStructureEpochChange();
    exhaustion.flush();
    liveness.setHold (nonRealtime.load (std::memory_order_acquire));

    auto* block = blocks.view();
    if (block == nullptr)
        return;
    if (role() == LinkRole::unassigned)
        retryRoleClaim();
    if (role() == LinkRole::unassigned)
        return;
    // A peer that died, perhaps inside a write, gives its role back to whoever comes next.
    if (! Enums::isPaired (liveness.state()))
        claim.reapPeer (*block);

    readRemoteSnapshot (*block);
    block->roleStatus[slotOf (role())].systemHeartbeat.store (systemHeartbeat.load (relaxed),
                                                              std::memory_order_release);
    checkBlockRecords();
    writeLocalState (*block);
    applyReceivedState (*block);
    applyPeerGainsWhenDue();
    notePeerStateApplied();
    applyPeerClearRequest (*block);
    // A value marked during this tick goes out now rather than a tick later.
    if (changeJournal.hasPendingWrite())
        writeLocalState (*block);
    // A full flush lasts one tick with a valid snapshot, or longer while a local gesture holds a forced apply back.
    if (state.snapshotValid() && ! changeJournal.flushBlockedByGesture.load (std::memory_order_acquire))
        changeJournal.forceFullFlush.store (false, std::memory_order_release);
    settleWantedRole (*block);
}

void IpcCoordinator::readRemoteSnapshot (IpcSharedBlock& block)
{
    state.setLocalFormat ({sampleRateHz.load (relaxed), blockSizeSamples.load (relaxed)});
    const auto read = state.readRemoteSnapshot (block, role());
    const bool peerUnusable = read == StateExchange::Read::peerAbsent || read == StateExchange::Read::notPaired;
    if (peerUnusable && flags.lastAppliedPeerGestureMask() != 0)
        flags.releaseMirroredGestures();
    changeJournal.setValidPeerSnapshot (state.snapshotValid() ? &state.peerSnapshot() : nullptr);
}

void IpcCoordinator::checkBlockRecords()
{
    pairExchange.checkBlockRecords();
}

/** A connect or a role claim made before the first block restarts the handshake under the new role; the audio
    thread runs the reset, so that nothing it owns is rewritten while it plays. */
void IpcCoordinator::requestExchangeReset() noexcept
{
    if (pairExchange.awaitsFirstBlock())
        pairExchange.requestReset();
}

template <typename Question> auto IpcCoordinator::askPeer (Question&& question) const noexcept
{
    const BlockLease lease (blocks);
    if (! lease)
        return question (std::optional<Brennick::BlockParamsFields>{});
    return PeerRecords::askPeer (*lease, role(), pairExchange.peerView(), question);
}

std::optional<Brennick::BlockParamsFields> IpcCoordinator::readPeerParams() const noexcept
{
    return askPeer ([] (const std::optional<Brennick::BlockParamsFields>& peer) { return peer; });
}

std::optional<PeerRecords::SetsGlance> IpcCoordinator::readPeerSetsGlance() const noexcept
{
    return askPeer ([] (const auto& peer) { return PeerRecords::setsGlanceOf (peer); });
}

std::optional<PeerRecords::SwapState> IpcCoordinator::readPeerSwapState (float value) noexcept
{
    return askPeer ([value] (const auto& peer) { return PeerRecords::swapStateOf (peer, value); });
}

std::optional<bool> IpcCoordinator::readPeerSwapEntry (float value) noexcept
{
    const BlockLease lease (blocks);
    return lease ? PeerRecords::readPeerSwapEntry (*lease, role(), value) : std::nullopt;
}

std::optional<std::uint32_t> IpcCoordinator::readPeerBlockField() noexcept
{
    const BlockLease lease (blocks);
    return lease ? PeerRecords::readPeerBlockField (*lease, role()) : std::nullopt;
}

PeerRecords::Ownership IpcCoordinator::readPeerOwnershipWord() noexcept
{
    return askPeer ([] (const auto& peer) { return PeerRecords::ownershipOf (peer); });
}

void IpcCoordinator::writeLocalState (IpcSharedBlock& block)
{
    // A full flush rewrites the one preset record of the pair: a preset the peer wrote since this end last looked is
    // taken first, so that the flush never puts an older preset back over it.
    if (changeJournal.forceFullFlush.load (std::memory_order_acquire))
        readPresetRecordOfPeer (block);
    state.writeLocalState (block, role(), systemHeartbeat.load (relaxed), presetRecord.shown());
}

/** The peer's gestures, switches, trims and preset record, all under change source IPC; without a valid snapshot
    only the holds age. */
void IpcCoordinator::applyReceivedState (IpcSharedBlock& block)
{
    if (! state.snapshotValid())
    {
        expireHolds();
        return;
    }
    const State::ScopedChangeSource source (State::ChangeSource::IPC);
    const auto& snapshot = state.peerSnapshot();
    if (flags.lastAppliedPeerGestureMask() != state.peerGestureMask() ||
        changeJournal.forceFullFlush.load (std::memory_order_acquire))
        flags.applyPeerGestureMask (state.peerGestureMask(), snapshot.stereoGroupedOnBothSides(),
                                    snapshot.midSideGroupedOnBothSides());
    flags.applyPeerFlags (snapshot);
    readPresetRecordOfPeer (block);
}

void IpcCoordinator::applyPeerGainsWhenDue()
{
    if (++applyDivider < peerGainApplyInterval && ! changeJournal.forceFullFlush.load (std::memory_order_acquire))
        return;
    applyDivider = 0;
    applyPeerGains();
}

void IpcCoordinator::applyPeerGains()
{
    if (state.snapshotValid())
        gains.applyPeerGains (state.peerSnapshot());
}

/** The peer asks, by a rising clear-request byte, for every gain of the pair to go back to 0 dB. While the peer is
    not usable its byte is only remembered, so that a request already standing when it appears is not taken. */
void IpcCoordinator::applyPeerClearRequest (const IpcSharedBlock& block)
{
    const auto peer = peerOf (role());
    const bool requested = block.roleStatus[slotOf (peer)].clearRequest.load (std::memory_order_acquire) != 0;
    const bool peerPresent = block.header.roleToken[slotOf (peer)].load (std::memory_order_acquire) != 0;
    const bool raised = requested && ! lastPeerClearRequest;
    lastPeerClearRequest = requested;
    if (! raised || ! peerPresent || ! Enums::isPaired (liveness.state()))
        return;

    {
        const State::ScopedChangeSource source (State::ChangeSource::IPC);
        for (const auto gain : gainLaneOrder)
            resetGainToZeroDb (gain);
    }
    changeJournal.armRegroupHolds (true, true);
    changeJournal.forceFullFlush.store (true, std::memory_order_release);
}

void IpcCoordinator::resetGainToZeroDb (Param gain)
{
    auto* parameter = parameters.getParameter (parameterId (gain));
    if (parameter == nullptr)
        return;
    const auto& range = parameter->getNormalisableRange();
    const auto target = range.convertTo0to1 (range.snapToLegalValue (0.0f));
    if (std::abs (parameter->getValue() - target) <= valueTolerance)
        return;
    State::setParameterFromPeer (parameters, parameterId (gain), target);
    State::setParameterValueInStateTree (parameters, parameterId (gain), 0.0f);
}

/** Without a valid snapshot no applier runs, so the ungroup echo holds and the expected peer values age here. */
void IpcCoordinator::expireHolds()
{
    const auto now = monotonicMillis();
    auto& holds = changeJournal.holds();
    for (auto& hold : holds.ungroupEcho)
        if (hold.active() && (++hold.ticks > LinkHolds::ungroupEchoTicks || now >= hold.untilMs))
            hold.expectedBit = -1;
    for (auto& expectation : holds.expected)
        expectation.countTick();
}

void IpcCoordinator::retryRoleClaim()
{
    auto& block = *blocks.view();
    switch (claim.retry (block, wantedRole))
    {
    case RoleClaim::Retry::won:
        roleWon (block);
        break;
    case RoleClaim::Retry::groupFull:
        status.setOverride (Enums::ConnectionState::GroupFull);
        break;
    case RoleClaim::Retry::stillHeld:
        break;
    case RoleClaim::Retry::lostRace:
        if (status.overrideState() == Enums::ConnectionState::GroupFull)
            status.clearOverride();
        break;
    }
}

void IpcCoordinator::roleWon (IpcSharedBlock& block)
{
    repairBlockRecordWords (block, role());
    requestExchangeReset();
    if (chainLatency.switchesInUse().detect)
        historyRestartRequested.store (true, std::memory_order_release);
    else
        startAudioHistory (block);
    liveness.clear();
    status.publishLiveness (liveness.state());
    status.clearOverride();
    changeJournal.forceFullFlush.store (true, std::memory_order_release);
}

/** A preferred role that the peer held when this instance joined is taken when it comes free soon after. While
    the preferred role is held, this instance gives its own role up once, so that two instances that joined the
    wrong way round before their saved states arrived can trade. A project loads its instances within moments;
    after `wantedRoleWindow` the role held stands. */
void IpcCoordinator::settleWantedRole (IpcSharedBlock& block)
{
    const auto held = role();
    if (wantedRole == LinkRole::unassigned || held == wantedRole)
        return;
    if (clock.nowMs() >= wantedRoleUntilMs)
    {
        wantedRole = LinkRole::unassigned;
        return;
    }
    const bool wantedIsFree = block.header.roleToken[slotOf (wantedRole)].load (std::memory_order_acquire) == 0;
    if (! wantedIsFree && yieldedForWantedRole)
        return;
    yieldedForWantedRole = yieldedForWantedRole || ! wantedIsFree;
    claim.release (&block);
    if (wantedIsFree)
        retryRoleClaim();
}

LinkRole IpcCoordinator::roleToSave() const noexcept
{
    const auto held = role();
    if (held != LinkRole::unassigned && wantedRole != LinkRole::unassigned && held != wantedRole)
        return wantedRole;
    return held;
}

void IpcCoordinator::setAudioFormat (double sampleRate, int blockSize) noexcept
{
    sampleRateHz.store (sampleRate > 0.0 ? static_cast<std::uint32_t> (std::lround (sampleRate)) : 0u, relaxed);
    blockSizeSamples.store (static_cast<std::uint32_t> (std::max (blockSize, 0)), relaxed);
    changeJournal.forceFullFlush.store (true, std::memory_order_release);
}

void IpcCoordinator::setTimelinePosition (std::int64_t position, int numSamples) noexcept
{
    laneTable.setTimelinePosition (position, numSamples);
}

// Gain lanes ------------------------------------------------------------------------------------------------------

Brennick::LaneLink IpcCoordinator::laneLinkFor (IpcSharedBlock* block) const noexcept
{
    Brennick::LaneLink link;
    link.block = block;
    link.role = static_cast<int> (role());
    link.connected = connectionState() == Brennick::Enums::ConnectionState::Connected;
    link.format = {static_cast<std::int64_t> (blockSizeSamples.load (relaxed)),
                   static_cast<std::int64_t> (sampleRateHz.load (relaxed))};
    link.swapChannelsOn = swapChannelsValue != nullptr && swapChannelsValue->load (relaxed) >= 0.5f;
    return link;
}

void IpcCoordinator::publishLane (const Brennick::LanePublish& change) noexcept
{
    const BlockLease lease (blocks);
    laneTable.publishLane (laneLinkFor (lease.get()), change);
}

void IpcCoordinator::publishLaneChange (Param param, float targetGain, std::int64_t position) noexcept
{
    const BlockLease lease (blocks);
    laneTable.publishLaneChange (laneLinkFor (lease.get()), param, targetGain, position);
}

void IpcCoordinator::flushPendingPublications (std::int32_t lastLanded, std::int64_t blockStart,
                                               int numSamples) noexcept
{
    const BlockLease lease (blocks);
    flushPendingBypassChanges (static_cast<std::uint32_t> (lastLanded), blockStart, numSamples);
    laneTable.flushPendingPublications (laneLinkFor (lease.get()), lastLanded, blockStart, numSamples, &recallLandings);
}

float IpcCoordinator::reciprocalGainFor (int lane) const noexcept
{
    return laneTable.reciprocalGainFor (laneLinkFor (nullptr), lane);
}

std::int32_t IpcCoordinator::currentRecallGeneration (std::int32_t known) const noexcept
{
    const BlockLease lease (blocks);
    return laneTable.currentRecallGeneration (laneLinkFor (lease.get()), known);
}

void IpcCoordinator::resetLanesToUnity() noexcept
{
    const BlockLease lease (blocks);
    laneTable.resetLanesToUnity (lease.get());
    bypassFlags.armedRecallGeneration.store (0, std::memory_order_release);
    bypassFlags.localRecallGeneration.store (0, std::memory_order_release);
}

void IpcCoordinator::resetLaneState() noexcept
{
    bypassFlags.localRecallGeneration.store (0, std::memory_order_release);
    bypassFlags.clearLocalSlots();
    laneTable.resetLaneState();
}

std::int64_t IpcCoordinator::leadSamples (std::int64_t minimum) const noexcept
{
    return Brennick::leadSamples (laneLinkFor (nullptr).format, minimum);
}

std::int64_t IpcCoordinator::landingHorizon() const noexcept
{
    return Brennick::landingHorizon (laneLinkFor (nullptr).format);
}

bool IpcCoordinator::consumeLaneChange (int lane, std::int64_t position, int n, std::int32_t expectedGeneration,
                                        bool mayUseDeferred, Brennick::DueLaneChange& answer) noexcept
{
    const BlockLease lease (blocks);
    const auto link = laneLinkFor (lease.get());
    if (laneTable.restartOnStructureChange (link))
        bypassFlags.armedRecallGeneration.store (0, std::memory_order_release);
    return laneTable.consumeLaneChange (link, lane, position, n, expectedGeneration, mayUseDeferred, answer);
}

void IpcCoordinator::takeBlockLaneChanges (const Brennick::BlockLaneRequest& request,
                                           Brennick::BlockLaneChanges& answer) noexcept
{
    const BlockLease lease (blocks);
    const auto link = laneLinkFor (lease.get());
    if (laneTable.restartOnStructureChange (link))
        bypassFlags.armedRecallGeneration.store (0, std::memory_order_release);
    laneTable.consumption().takeBlockChanges (link, request, laneTable.currentPosition(), answer);
}

void IpcCoordinator::deferFrozenChange (int lane, const Brennick::DueLaneChange& due) noexcept
{
    laneTable.consumption().deferFrozenChange (lane, due);
}

bool IpcCoordinator::hasPendingLaneChange (int lane, std::int32_t generation) const noexcept
{
    const BlockLease lease (blocks);
    return laneTable.consumption().hasPendingLaneChange (laneLinkFor (lease.get()), lane, generation,
                                                         laneTable.currentPosition());
}

bool IpcCoordinator::isInLandingWindow (int lane, std::int64_t position) const noexcept
{
    return laneTable.consumption().isInLandingWindow (laneLinkFor (nullptr), lane, position);
}

bool IpcCoordinator::isLaneChangeNear (int lane, std::int32_t generation, std::int64_t position) const noexcept
{
    const BlockLease lease (blocks);
    return laneTable.consumption().isLaneChangeNear (laneLinkFor (lease.get()), lane, generation, position);
}

// The peer's applied gains arrive with its block exchange record, which the exchange reads; until then nothing is
// known about them.
/** The peer publishes the applied gains of its own four stages; lane `lane` of either end is stage lane % 4. */
std::optional<float> IpcCoordinator::readPeerReciprocalGain (int lane) const noexcept
{
    if (lane < 0 || lane >= 2 * static_cast<int> (Brennick::SharedBlock::gainChannels))
        return std::nullopt;
    return askPeer ([lane] (const auto& peer) { return PeerRecords::reciprocalGainOf (peer, lane % 4); });
}

std::array<std::optional<float>, Brennick::SharedBlock::gainChannels>
IpcCoordinator::readPeerReciprocalGains() const noexcept
{
    return askPeer ([] (const auto& peer) { return PeerRecords::reciprocalGainsOf (peer); });
}

std::optional<std::int64_t> IpcCoordinator::millisSinceLocalChange (Param param) const noexcept
{
    const auto last = changeJournal.lastLocalChangeMs (param);
    if (last == 0)
        return std::nullopt;
    return changeJournal.nowMs() - last;
}

// The recall keys belong to the synced recall, which keeps them with the flag slots.

void IpcCoordinator::publishAudioHeartbeat (std::uint32_t blockCount) noexcept
{
    const BlockLease lease (blocks);
    const auto held = role();
    if (! lease || held == LinkRole::unassigned)
        return;
    auto& own = lease->roleStatus[slotOf (held)];
    own.audioHeartbeat.store (blockCount, std::memory_order_release);
    own.sampleRateHz.store (sampleRateHz.load (relaxed), std::memory_order_release);
    own.blockSizeSamples.store (blockSizeSamples.load (relaxed), std::memory_order_release);
}

void IpcCoordinator::publishTrimStateImmediate (Param trim, float valueDb)
{
    const auto generation = changeJournal.stampTrimChange (trim);
    if (generation == Generation::none)
        return;
    const BlockLease lease (blocks);
    const auto held = role();
    if (! lease || held == LinkRole::unassigned)
        return;
    auto writer = MainSequence::SeqlockWriteGuard::enter (lease->header.mainSequence);
    if (! writer)
    {
        exhaustion.exhausted (SeqlockUser::publishTrimStateImmediate, onControlThread());
        return;
    }
    exhaustion.succeeded (SeqlockUser::publishTrimStateImmediate);
    auto& own = lease->roleStatus[slotOf (held)];
    const bool isTrim = trim == Param::trim;
    (isTrim ? lease->header.trim : lease->header.remTrim).store (valueDb, relaxed);
    (isTrim ? own.trimGeneration : own.remTrimGeneration).store (generation, relaxed);
    if (changeJournal.isMessageThread())
        own.localWriteGeneration.store (changeJournal.localWriteGen(), relaxed);
    writer->release();
}

// Occupancy -------------------------------------------------------------------------------------------------------

std::array<GroupOccupancy, groupCount> IpcCoordinator::getGroupOccupancy()
{
    std::array<GroupOccupancy, groupCount> occupancies{};
    for (int group = 1; group <= groupCount; ++group)
        occupancies[static_cast<std::size_t> (group - 1)] = probeGroup (group);
    return occupancies;
}

GroupOccupancy IpcCoordinator::probeGroup (int group)
{
    return Brennick::probeGroup (group, joinedGroup.load (std::memory_order_acquire), isConnected(),
                                 [this]
                                 {
                                     const std::lock_guard lock (control);
                                     return blocks.view() != nullptr ? occupancyOf (blocks.view()->header)
                                                                     : GroupOccupancy{};
                                 });
}

// Preset record ---------------------------------------------------------------------------------------------------

void IpcCoordinator::publishPresetState (const PresetSharedState& preset)
{
    const std::lock_guard lock (control);
    presetRecord.show (preset);
    changeJournal.forceFullFlush.store (true, std::memory_order_release);
    if (auto* block = blocks.view(); block != nullptr && role() != LinkRole::unassigned)
    {
        changeJournal.raiseLocalWriteGen();
        presetRecord.write (*block, SeqlockUser::publishPresetState);
    }
}

void IpcCoordinator::applyRemotePresetState()
{
    const std::lock_guard lock (control);
    if (auto* block = blocks.view())
        readPresetRecordOfPeer (*block);
}

void IpcCoordinator::readPresetRecordOfPeer (IpcSharedBlock& block)
{
    if (presetRecord.adoptPeer (block) && role() != LinkRole::unassigned)
        presetRecord.write (block, SeqlockUser::applyRemotePresetState);
}

bool IpcCoordinator::onControlThread() const noexcept
{
    return std::this_thread::get_id() == constructingThread;
}

// Chain latency ---------------------------------------------------------------------------------------------------

/** A role's history starts over whenever it is taken: the in instance's with one block of silence. */
void IpcCoordinator::startAudioHistory (IpcSharedBlock& block) noexcept
{
    AudioHistory::start (block, role(), sampleRateHz.load (relaxed), blockSizeSamples.load (relaxed));
}

void IpcCoordinator::restartAudioHistoryIfAsked (IpcSharedBlock& block) noexcept
{
    if (historyRestartRequested.load (std::memory_order_acquire) &&
        historyRestartRequested.exchange (false, std::memory_order_acq_rel))
        startAudioHistory (block);
}

void IpcCoordinator::captureChainInput (const float* left, const float* right, int count) noexcept
{
    if (! chainLatency.switchesInUse().detect || role() != LinkRole::out || left == nullptr || right == nullptr ||
        count <= 0)
        return;
    const BlockLease lease (blocks);
    std::optional<std::uint32_t> peerWriteIndex;
    if (lease)
    {
        restartAudioHistoryIfAsked (*lease);
        peerWriteIndex = AudioHistory::writeIndexOf (*lease, LinkRole::in).load (std::memory_order_acquire);
    }
    chainInput.capture (left, right, count, peerWriteIndex);
}

void IpcCoordinator::publishChainOutput (const float* left, const float* right, int count) noexcept
{
    if (! chainLatency.switchesInUse().detect || role() != LinkRole::in || left == nullptr || right == nullptr ||
        count <= 0)
        return;
    const BlockLease lease (blocks);
    if (! lease)
        return;
    restartAudioHistoryIfAsked (*lease);
    AudioHistory::append (AudioHistory::ringOf (*lease, LinkRole::in),
                          AudioHistory::writeIndexOf (*lease, LinkRole::in), left, right, count);
}

void IpcCoordinator::detectChainLatency()
{
    const BlockLease lease (blocks);
    const bool outEnd = role() == LinkRole::out;
    chainLatency.run (lease.get(), outEnd, chainInput, peerBlockTiming());
    // The out instance hears role 1's changes late by the chain's delay: its lane landings move by as much.
    laneTable.consumption().setAppliedCompensation (outEnd ? chainLatency.appliedCompensation() : 0);
}

void IpcCoordinator::readPeerTrim() noexcept
{
    if (peerTrimsForgotten.exchange (false, std::memory_order_acq_rel))
        peerTrims.reset();
    const BlockLease lease (blocks);
    const auto own = role();
    if (! lease || own == LinkRole::unassigned)
        return;
    const auto peer = slotOf (peerOf (own));
    if (lease->header.roleToken[peer].load (std::memory_order_acquire) != 0)
        peerTrims.readPeerTrim (*lease, peer);
}

/** Where role 1's last block stands against the end of this instance's last exchanged block; none when role 1's
    status does not read. */
std::optional<PeerBlockTiming> IpcCoordinator::peerBlockTiming() const noexcept
{
    const BlockLease lease (blocks);
    if (! lease)
        return std::nullopt;
    const auto roleOne = readBlockStatus (lease->blockExchange[0].status);
    if (! roleOne)
        return std::nullopt;
    PeerBlockTiming timing;
    timing.peerPosition = roleOne->fields.position;
    timing.peerBlockLength = roleOne->fields.blockLength;
    timing.peerBlockDone = roleOne->fields.kind == BlockStatusKind::inBlockDone;
    timing.expectedNextPosition = pairExchange.lastExchangedBlockEnd();
    return timing;
}

// Pair meters -----------------------------------------------------------------------------------------------------

MeterPublisher IpcCoordinator::meterPublisher() const noexcept
{
    return {role(), claim.token(), sampleRateHz.load (relaxed), timelinePosition()};
}

void IpcCoordinator::publishMeterValues (const MeterValueArray& values, int numSamples, bool resetMaxima) noexcept
{
    const BlockLease lease (blocks);
    const auto who = meterPublisher();
    if (lease && holdsRole (*lease, who.role, who.ownToken))
        meters.publish (*lease, who, values, std::max (numSamples, 0), resetMaxima);
}

void IpcCoordinator::syncMeterEpoch() noexcept
{
    const BlockLease lease (blocks);
    const auto who = meterPublisher();
    if (lease && holdsRole (*lease, who.role, who.ownToken))
        meters.syncEpoch (*lease, who);
}

bool IpcCoordinator::requestPeerMeterReset (int which) noexcept
{
    const BlockLease lease (blocks);
    const auto held = role();
    if (! lease || ! holdsRole (*lease, held, claim.token()) || ! hasMeterEpochWords (*lease))
        return false;
    auto& counter = which == 0   ? lease->meterEpoch
                    : which == 1 ? lease->meterResetCounter[roleIndex (LinkRole::in)]
                                 : lease->meterResetCounter[roleIndex (LinkRole::out)];
    counter.fetch_add (1, std::memory_order_acq_rel);
    return true;
}

bool IpcCoordinator::readPeerMeters (PairMeterReading& reading) noexcept
{
    const BlockLease lease (blocks);
    if (! lease || role() == LinkRole::unassigned)
        return false;
    return meterReader.read (*lease, reading);
}
