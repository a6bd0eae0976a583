/*
 * Ends, resets and republishes one end's side of the per-block exchange. A paired block leaves a
 * pending status, which the block's end turns into a done status and a new expected position
 * before the lease goes; a held block instead moves that position on and marks this end as waiting
 * to repair. A reset clears both tracks and the staged data, renews the generations and announces
 * itself to the peer. Nearly everything passes through `local`, the parameter part, which is
 * changed first and then written to the slot of this end's role. The message thread reads both
 * ends' records separately and only raises a flag when a kick is due.
 */
#include "link/realtime/BlockExchange.h"

#include "link/realtime/ExchangeSlots.h"
#include "link/realtime/PairHandshake.h"
#include "parameters/ParameterTable.h"
#include "support/EnvToggles.h"

#include <cmath>
#include <cstring>

namespace Brennick
{
using namespace ExchangeSlots;

// Holds ---------------------------------------------------------------------------------------------------------

void BlockExchange::holdForPairing (BlockExchangeResult& result) noexcept
{
    // `hold` and `notHeld` are separate fields with opposite meanings, so every path that holds
    // has to set both.
    result.hold = true;
    result.pairingWait = true;
    result.notHeld = false;
}

/** Waiting to pair again after a loss; the wait ends early when the peer's audio thread is seen running. */
void BlockExchange::waitForPeer (BlockExchangeResult& result) noexcept
{
    // Stays empty when there is no block to look at or no role is claimed, so the wait is then
    // judged without a heartbeat.
    std::optional<std::uint32_t> heartbeat;
    {
        // The lease lives only for this scope: it is gone before the reset below, which takes a
        // lease of its own in `announceReset`.
        const BlockLease look (link.blocks);
        const auto role = roleNumber();
        if (look && role != 0)
            heartbeat = look->roleStatus[slotOf (peerRoleOf (role))].audioHeartbeat.load (std::memory_order_acquire);
    }
    if (pairingWait.keepWaiting (heartbeat, link.clock.nowMs()))
    {
        exchangeStage = stageWaiting;
        holdForPairing (result);
        // Makes `closeHeldBlock` count the held block as passed and publish the waiting state.
        holdAtBlockEnd = true;
        return;
    }
    // The wait is over, so this is a hard reset: `firstBlock` is set and a new pairing epoch
    // begins. `result` is left as it came in, with no hold added here.
    resetBlockExchange (timingMode, false);
}

/** The hold that ends an exchange: the peer learns of it from both parts. */
void BlockExchange::abandon (BlockExchangeResult& result, const ExchangeRequest& request, bool pairingWaitHold) noexcept
{
    // Only ever adds the wait: a `pairingWait` set earlier in the block survives a false argument.
    result.pairingWait = result.pairingWait || pairingWaitHold;
    result.notHeld = false;
    result.hold = true;
    // Without this, `finishBlockExchange` would still publish a done status for a block that was
    // held.
    pendingStatus.reset();
    firstBlock = resyncPending = resyncAfterPairing = false;
    rePair.clear();
    holdAtBlockEnd = true;
    // A later soft reset recognises this state and keeps waiting instead of starting a new
    // pairing. State and pairing id change before `publishParams`, so the peer gets both in one
    // part.
    local.state = BlockExchangeState::held;
    local.pairingId = 0;
    publishParams();
    // Counter 0 and the cleared pairing id and topology epoch tie this status to no pairing. It
    // has to go out while the block is still leased, as `publishStatus` writes nothing otherwise.
    auto status = statusOf (request, request.position, 0, expectedNextPosition());
    status.kind = BlockStatusKind::exchangeAbandoned;
    status.pairingId = 0;
    status.topologyEpoch = 0;
    publishStatus (status);
}

void BlockExchange::closeAndReset() noexcept
{
    closeBlock();
    resetBlockExchange (timingMode, false);
}

// Block end -----------------------------------------------------------------------------------------------------

void BlockExchange::finishBlockExchange() noexcept
{
    // No pending status means the block did not pair or was abandoned: there is nothing to
    // complete, only the lease to let go.
    if (! pendingStatus)
    {
        closeBlock();
        return;
    }
    auto status = *pendingStatus;
    pendingStatus.reset();
    // The lease keeps the mapping alive, but the link may have published another block meanwhile.
    // Then nothing is written, the tracks stay where they were, and this end goes to waiting; that
    // state is only set in `local` here and goes out with a later publication.
    const bool stillTaken = block() != nullptr && link.blocks.published() == block();
    if (stillTaken)
    {
        // Staged data counts only for the exact block it was staged for. Both staging calls share
        // this one position and length.
        const bool stagedHere = stagedPosition == status.position && stagedLength == status.blockLength;
        if (local.role == 1)
        {
            // Role 1 writes slot 0 and is the only one to attach same-block values and a
            // trajectory; role 2 writes slot 1 with the status alone.
            status.kind = BlockStatusKind::inBlockDone;
            const auto* values = stagedHere && stagedValues ? &*stagedValues : nullptr;
            auto* target = EnvToggles::mirrorTrajectoryEnabled() ? &block()->mirrorTrajectory : nullptr;
            const auto* trajectory = stagedHere && stagedTrajectory ? &*stagedTrajectory : nullptr;
            writeBlockStatus (block()->blockExchange[0].status, status, values, target, trajectory);
            leader.lastPublished = status;
            leader.blockCounter = status.blockCounter;
            leader.expectedNext = endOf (status.position, status.blockLength);
        }
        else
        {
            status.kind = BlockStatusKind::outBlockDone;
            writeBlockStatus (block()->blockExchange[1].status, status, nullptr, nullptr, nullptr);
            follower.leaderCounterSeen = status.blockCounter;
            follower.expectedNext = endOf (status.position, status.blockLength);
        }
        // Kept after the kind was set, so it matches what was written to the block.
        lastPaired = status;
        // Reads the track moved just above, so it must come after both branches. The release store
        // pairs with the acquire in `lastExchangedBlockEnd`.
        exchangedEnd.store (expectedNextPosition(), std::memory_order_release);
    }
    else
        local.state = BlockExchangeState::waitingToRepair;
    // Staged data lives for one block, whether or not it was written.
    stagedValues.reset();
    stagedTrajectory.reset();
    closeBlock();
}

void BlockExchange::closeHeldBlock() noexcept
{
    if (! holdAtBlockEnd)
    {
        closeBlock();
        return;
    }
    holdAtBlockEnd = false;
    // A reference, so the assignment below moves the track of the current role itself.
    auto& expected = local.role == 2 ? follower.expectedNext : leader.expectedNext;
    // The position moves only forward, and only for a block that starts at or after it. With 1000
    // expected, a held block from 1000 to 1512 moves it to 1512, while one from 900 to 1412 leaves
    // it at 1000.
    if (heldStart >= expected && heldEnd > expected)
        expected = heldEnd;
    exchangedEnd.store (expected, std::memory_order_release);
    // Replaces the held state that `abandon` may have published. Published before the lease goes,
    // so it lands in the block that was held.
    local.state = BlockExchangeState::waitingToRepair;
    publishParams();
    closeBlock();
}

void BlockExchange::noteUnexchangedBlock (std::uint32_t length) noexcept
{
    // An empty block does not count as having run, so a pending reset still awaits its first
    // block.
    if (length == 0)
        return;
    blockSinceReset = true;
    firstBlock = false;
    resetPending.store (false, std::memory_order_release);
}

// Reset ---------------------------------------------------------------------------------------------------------

void BlockExchange::resetBlockExchange (std::uint32_t mode, bool soft) noexcept
{
    // Worked out first, because `local.state` is overwritten below. A soft reset during a hold or
    // a wait only renews the wait: no first block, no resync and no new pairing epoch.
    const bool waitReset =
        soft && (local.state == BlockExchangeState::held || local.state == BlockExchangeState::waitingToRepair);
    // Only the low three bits are kept: a mode of 13 (binary 1101) becomes 5 (binary 101).
    timingMode = mode & 7u;
    resetRequested.store (false, std::memory_order_release); // this reset is the one asked for
    published = {};                                          // a reset always writes its part out
    local.offlineBit = timingMode & TimingMode::offlineBit;
    closeBlock();

    leader = {};
    follower = {};
    heldStart = heldEnd = 0;
    pendingStatus.reset();
    lastPaired.reset();
    holdAtBlockEnd = false;
    blockSinceReset = false;

    firstBlock = ! waitReset;
    // Has to look at `pairRunning` before it is cleared. The flag is only raised here, so a second
    // reset does not wipe out the loss recorded by the first.
    if (pairRunning)
        pairLost.store (true, std::memory_order_release);
    const bool wasRunning = pairRunning;
    pairRunning = false;
    // A soft reset while paired sets both resync flags, and one while idle only the first. A hard
    // reset or a wait reset sets neither, which also clears the re-pair hold.
    resyncPending = soft && ! waitReset;
    resyncAfterPairing = resyncPending && wasRunning;
    if (resyncPending)
        rePair.arm (link.clock.nowMs());
    else
        rePair.clear();
    resetPending.store (firstBlock, std::memory_order_release);

    stagedValues.reset();
    stagedTrajectory.reset();

    // Moves at every reset, while the pairing epoch below moves only when this end is ready to
    // pair afresh.
    resetGenerationCounter = Generation::after (resetGenerationCounter);
    if (! waitReset)
        pairingEpochCounter = Generation::after (pairingEpochCounter);
    local.state = waitReset ? BlockExchangeState::waitingToRepair : BlockExchangeState::idle;
    local.pairingId = 0;
    // A waiting end publishes epoch 0 but keeps its counter, so the next full reset carries on
    // from the last epoch used.
    local.pairingEpoch = waitReset ? 0 : pairingEpochCounter;
    // Cleared before the announcement, which sets it again only if the peer's part qualifies.
    local.acknowledgedPeerEpoch = 0;
    local.resetGeneration = resetGenerationCounter;
    clearSchedule();
    // Comes last, since it writes out everything set in `local` above.
    announceReset (waitReset);
}

SchedulePairing BlockExchange::heldPairing() const noexcept
{
    // A block can be held while unpaired, so the lease alone is not enough: the pairing id must be
    // set too.
    if (block() == nullptr || local.pairingId == 0)
        return {};
    return {local.pairingId, local.topologyEpoch, local.layoutSignature};
}

std::optional<PeerSwitchPart> BlockExchange::readPeerSwitchPart() const noexcept
{
    auto* taken = block();
    const auto role = roleNumber();
    if (taken == nullptr || role == 0)
        return std::nullopt;
    const auto peerSlot = slotOf (peerRoleOf (role));
    // Asked of the block's copy in place: the record is not copied out for the few words wanted.
    return peerParts.ask (taken->blockExchange[peerSlot].params,
                          [&] (const BlockPeerView::Read& part) -> std::optional<PeerSwitchPart>
                          {
                              if (! part.params)
                                  return std::nullopt;
                              // The token is read from the header now and not remembered, so a
                              // part left by an earlier holder of the peer's role can be told
                              // apart.
                              const auto peerToken = taken->header.roleToken[peerSlot].load (std::memory_order_acquire);
                              return switchPartOf (*part.params, part.sequence, {local, role, peerToken});
                          });
}

PeerSwitchPart BlockExchange::switchPartOf (const BlockParamsFields& peer, std::uint32_t sequence,
                                            const PairHandshake::OwnEnd& own) noexcept
{
    // The fields are copied even when the part does not belong to this pair; a caller has to look
    // at `belongs` and `pairing` before using the schedule.
    PeerSwitchPart read;
    read.schedule.generation = peer.scheduleGeneration;
    read.schedule.index = peer.switchIndex;
    read.schedule.value = peer.switchValue;
    read.schedule.acknowledgedGeneration = peer.scheduleAcknowledged;
    read.schedule.committedGeneration = peer.scheduleCommitted;
    read.schedule.window = peer.scheduleWindowBlocks;
    read.schedule.start = peer.scheduleStart;
    read.schedule.committedLanding = peer.committedLanding;
    read.schedule.end = peer.scheduleEnd;
    read.schedule.checksum = peer.scheduleChecksum;
    read.schedule.acknowledgedChecksum = peer.scheduleChecksumAcknowledged;
    read.schedule.schedulingRole = peer.schedulingRole;
    read.pairing = {peer.pairingId, peer.topologyEpoch, peer.layoutSignature};
    read.sequence = sequence;
    read.belongs = PairHandshake::belongs (own, peer);
    return read;
}

void BlockExchange::publishSwitchSchedule (const SwitchSchedule& schedule) noexcept
{
    // The counterpart of `switchPartOf`: a field added to the schedule needs a line in both and in
    // `clearSchedule`, or a stale value outlives a reset.
    local.scheduleGeneration = schedule.generation;
    local.switchIndex = schedule.index;
    local.switchValue = schedule.value;
    local.scheduleAcknowledged = schedule.acknowledgedGeneration;
    local.scheduleCommitted = schedule.committedGeneration;
    local.scheduleWindowBlocks = schedule.window;
    local.scheduleStart = schedule.start;
    local.committedLanding = schedule.committedLanding;
    local.scheduleEnd = schedule.end;
    local.scheduleChecksum = schedule.checksum;
    local.scheduleChecksumAcknowledged = schedule.acknowledgedChecksum;
    local.schedulingRole = schedule.schedulingRole;
    publishParams();
}

SwitchValues BlockExchange::desiredSwitches() const noexcept
{
    SwitchValues values{};
    // The switches are read as consecutive entries of the desired set starting at bypass, so their
    // order in the parameter table must match that of `SwitchValues`.
    const auto first = static_cast<std::size_t> (info (Param::bypass).snapshotIndex);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = local.setB[first + i] >= 0.5f;
    return values;
}

void BlockExchange::clearSchedule() noexcept
{
    local.scheduleGeneration = local.switchIndex = local.switchValue = 0;
    local.scheduleAcknowledged = local.scheduleCommitted = local.scheduleWindowBlocks = 0;
    // Positions use -1 for none, because 0 is a valid position on the timeline.
    local.scheduleStart = local.committedLanding = local.scheduleEnd = -1;
    local.scheduleChecksum = local.scheduleChecksumAcknowledged = local.schedulingRole = 0;
}

/** The reset goes out with the link's format; the peer's pairing epoch is acknowledged when it belongs. */
void BlockExchange::announceReset (bool waitReset) noexcept
{
    // A lease of its own, as the reset has already closed the block's. With no block or no role
    // nothing is announced, though the reset of this end's own state stands.
    const BlockLease look (link.blocks);
    const auto role = roleNumber();
    if (! look || role == 0)
        return;
    const auto sampleRate = link.sampleRate.load (std::memory_order_relaxed);
    // Identity and layout are refreshed before the peer is judged, because `own` and the layout
    // comparison below rely on them.
    local.role = role;
    local.token = link.roles.token();
    local.group = link.group.load (std::memory_order_acquire);
    local.layoutSignature = layoutSignature (sampleRate, link.blockSize.load (std::memory_order_relaxed), timingMode);

    const auto peerToken = look->header.roleToken[slotOf (peerRoleOf (role))].load (std::memory_order_acquire);
    if (! waitReset && peerToken != 0)
        if (const auto peer = readBlockParams (look->blockExchange[slotOf (peerRoleOf (role))].params))
        {
            const PairHandshake::OwnEnd own{local, role, peerToken, local.offlineBit != 0, timingMode, sampleRate};
            // Stricter than `belongs` alone: layout and playback epoch must match too. A peer in a
            // wait reset publishes pairing epoch 0 and so never passes.
            const bool belongs =
                PairHandshake::belongs (own, *peer) && peer->layoutSignature == local.layoutSignature &&
                peer->playbackEpoch == local.playbackEpoch && peer->resetGeneration != 0 && peer->pairingEpoch != 0;
            if (belongs)
                adoptDesiredSet (*peer);
            // Before the first handshake only full agreement earns an acknowledgement. Once one
            // has been seen, a peer that belongs is enough, so a pair that was running can find
            // its way back sooner.
            if (PairHandshake::agrees (own, *peer) || (handshakeSeen.load (std::memory_order_relaxed) && belongs))
                local.acknowledgedPeerEpoch = peer->pairingEpoch;
        }
    // Written directly and not through `publishParams`, so `published` stays empty and the next
    // publication has nothing to take for unchanged.
    writeBlockParams (look->blockExchange[slotOf (role)].params, local);
    if (waitReset)
        return;
    // Follows the parameter part, so a peer that sees the announcement finds the new part already
    // there. A wait reset sends none.
    BlockStatusFields announcement;
    announcement.kind = BlockStatusKind::resetAnnouncement;
    announcement.role = role;
    announcement.topologyEpoch = local.topologyEpoch;
    announcement.playbackEpoch = local.playbackEpoch;
    announcement.layoutSignature = local.layoutSignature;
    announcement.sampleRate = sampleRate;
    announcement.timingMode = timingMode;
    announcement.token = local.token;
    announcement.group = local.group;
    writeBlockStatus (look->blockExchange[slotOf (role)].status, announcement, nullptr, nullptr, nullptr);
}

// Staging and publication ----------------------------------------------------------------------------------------

void BlockExchange::stageSameBlockValues (const Trajectory::SameBlockValues& values) noexcept
{
    // Dropped before the checks, so a refused call leaves nothing old behind. Staging works only
    // for role 1, between the pairing of a block and `finishBlockExchange`, which clears the
    // pending status.
    stagedValues.reset();
    if (local.role != 1 || ! pendingStatus || ! EnvToggles::t317Sameblock())
        return;
    stagedValues = values;
    stagedValues->flags |= Trajectory::RecordFlags::present;
    stagedPosition = pendingStatus->position;
    stagedLength = pendingStatus->blockLength;
}

void BlockExchange::stageMirrorTrajectory (const Trajectory::MirrorTrajectoryRecord& trajectory) noexcept
{
    // Same rules as for the same-block values: the old record goes first, and only role 1 with a
    // paired block pending may stage.
    stagedTrajectory.reset();
    if (local.role != 1 || ! pendingStatus || ! EnvToggles::mirrorTrajectoryEnabled())
        return;
    stagedTrajectory = trajectory;
    stagedTrajectory->flags |= Trajectory::RecordFlags::present;
    stagedPosition = pendingStatus->position;
    stagedLength = pendingStatus->blockLength;
}

namespace
{
/** A set and its checksum move together, so a set that comes back bit for bit unchanged keeps its checksum. True
    when the set moved. */
bool takeSet (ParameterWords& set, std::uint32_t& checksum, const ParameterWords& published) noexcept
{
    // Compares bytes, not numbers: a NaN that stays the same counts as unchanged, whereas a change
    // from 0.0 to -0.0 counts as a move.
    if (std::memcmp (set.data(), published.data(), sizeof (ParameterWords)) == 0)
        return false;
    set = published;
    checksum = hashParameterWords (set);
    return true;
}
}

void BlockExchange::storePublishedSet (const PublishedSets& sets) noexcept
{
    // Three separate calls on purpose: chained with `||`, the first set that moved would keep the
    // others from being copied.
    const bool liveMoved = takeSet (local.setA, local.setAChecksum, sets.live);
    const bool desiredMoved = takeSet (local.setB, local.setBChecksum, sets.desired);
    const bool renderedMoved = takeSet (local.setC, local.setCChecksum, sets.rendered);
    if (liveMoved || desiredMoved || renderedMoved)
        localSetsFinite = local.setsFinite();
    // These checksums come from the caller as they are; the ones `takeSet` keeps are worked out
    // here from the copied words.
    local.liveChecksum = sets.liveChecksum;
    local.desiredChecksum = sets.desiredChecksum;
    local.renderedChecksum = local.renderedChecksumCopy = sets.renderedChecksum;
    local.topologyEpoch = sets.topologyEpoch;
    local.playbackEpoch = sets.playbackEpoch;
    local.offlineBit = sets.offline ? 1u : 0u;
    local.swapLanding = sets.swapLanding;
    local.entryCount = SharedBlock::parameterSetEntries;
    // One publication after all fields are in place, so the peer does not get new sets with old
    // epochs.
    publishParams();
}

void BlockExchange::setAppliedGains (const std::array<float, SharedBlock::gainChannels>& gains) noexcept
{
    // Keeps each gain finite and above zero: 0 or -0.5 becomes 0.000001, NaN or infinity becomes
    // 1. Nothing is published here; the gains go out with the next parameter part.
    for (std::size_t i = 0; i < gains.size(); ++i)
        local.appliedGains[i] = std::isfinite (gains[i]) ? std::max (gains[i], 1.0e-6f) : 1.0f;
}

bool BlockExchange::takeBlock() noexcept
{
    // Lets go of a block left over from a previous call before a new lease is taken.
    closeBlock();
    lease.emplace (link.blocks);
    // An empty lease is dropped again, so `block()` gives null and a lease that stays is one with
    // a block and a role.
    if (! *lease || roleNumber() == 0)
    {
        lease.reset();
        return false;
    }
    open.store (true, std::memory_order_release);
    return true;
}

void BlockExchange::closeBlock() noexcept
{
    // The flag falls before the lease goes, so it does not claim an open block after the release.
    // Calling this with nothing taken does no harm.
    open.store (false, std::memory_order_release);
    lease.reset();
}

/** The parameter part goes out under the block taken for this block, or under a lease of its own. */
void BlockExchange::publishParams() noexcept
{
    const auto role = roleNumber();
    if (role == 0)
        return;
    // The block already taken is preferred, so parameters and status of one audio block land in
    // the same mapping.
    if (auto* taken = block())
    {
        publishBlockParams (taken->blockExchange[slotOf (role)].params, local, published);
        return;
    }
    const BlockLease look (link.blocks);
    if (look)
        publishBlockParams (look->blockExchange[slotOf (role)].params, local, published);
}

void BlockExchange::publishStatus (const BlockStatusFields& status) noexcept
{
    // Unlike the parameter part, a status describes the block being processed, so it takes no
    // lease of its own and is dropped when no block is held.
    if (auto* taken = block(); taken != nullptr && status.role != 0)
        writeBlockStatus (taken->blockExchange[slotOf (status.role)].status, status, nullptr, nullptr, nullptr);
}

BlockStatusFields BlockExchange::statusOf (const ExchangeRequest& request, std::int64_t position, std::uint32_t counter,
                                           std::int64_t expected) const noexcept
{
    // Identity comes from `local`, and the format and playback epoch from the request. `kind` is
    // left for the caller to set.
    BlockStatusFields status;
    status.role = local.role;
    status.pairingId = local.pairingId;
    status.topologyEpoch = local.topologyEpoch;
    status.playbackEpoch = request.playbackEpoch;
    status.layoutSignature = local.layoutSignature;
    status.blockCounter = counter;
    status.blockLength = request.length;
    status.sampleRate = request.sampleRate;
    status.timingMode = request.timingMode;
    status.token = local.token;
    status.position = position;
    status.group = local.group;
    status.expectedPosition = expected;
    return status;
}

std::int64_t BlockExchange::expectedNextPosition() const noexcept
{
    return local.role == 2 ? follower.expectedNext : leader.expectedNext;
}

bool BlockExchange::isOffline (const ExchangeRequest& request) noexcept
{
    return (request.timingMode & TimingMode::offlineBit) != 0;
}

// The message thread's watch --------------------------------------------------------------------------------------

void BlockExchange::checkBlockRecords() noexcept
{
    const BlockLease look (link.blocks);
    const auto role = roleNumber();
    // A kick already raised is not raised again until its flag has been cleared.
    if (! look || role == 0 || pairingKick.load (std::memory_order_acquire))
        return;
    const auto now = link.clock.nowMs();
    const auto heartbeat = look->roleStatus[slotOf (role)].audioHeartbeat.load (std::memory_order_acquire);
    if (! kick.mayKick (heartbeat, now))
        return;

    const auto& header = look->header;
    const auto ownToken = link.roles.token();
    const auto peerToken = header.roleToken[slotOf (peerRoleOf (role))].load (std::memory_order_acquire);
    // Both roles must be claimed, and the header must still show this end's own claim; otherwise
    // the records may belong to someone else.
    if (ownToken == 0 || peerToken == 0 || header.roleToken[slotOf (role)].load (std::memory_order_acquire) != ownToken)
        return;
    const auto& peerRecord = look->blockExchange[slotOf (peerRoleOf (role))];
    const auto& ownRecord = look->blockExchange[slotOf (role)];
    const auto peer = readBlockParams (peerRecord.params);
    const auto own = readBlockParams (ownRecord.params);
    // A kick needs both parts readable and both ends idle. The peer's role, token and group are
    // checked so that a record left by another instance does not count.
    if (! peer || peer->role != peerRoleOf (role) || peer->token != peerToken ||
        peer->group != link.group.load (std::memory_order_acquire) || peer->state != BlockExchangeState::idle ||
        ! own || own->state != BlockExchangeState::idle)
        return;

    // Before any handshake, an own pairing epoch of 0 is enough to kick and any other value ends
    // the check. Afterwards a pairing id on either side means pairing is under way, and an end
    // with an epoch must first have seen both status sequences rest.
    if (handshakeSeen.load (std::memory_order_acquire))
    {
        if (peer->pairingId != 0 || own->pairingId != 0)
        {
            kick.pairingSeen();
            return;
        }
        // An end that lost its peer publishes no pairing epoch, so no peer can agree with it until it resets: it
        // waits for no quiet, which a new peer that keeps kicking its own resets would never give it.
        if (own->pairingEpoch != 0 && ! kick.idleFor (ownRecord.status.sequence.load (std::memory_order_acquire),
                                                      peerRecord.status.sequence.load (std::memory_order_acquire), now))
            return;
    }
    else if (own->pairingEpoch != 0)
        return;
    // The kick is noted with its heartbeat and time before the flag goes up, for `mayKick` to
    // judge the next one by. The reset itself is not run here, because it changes state that
    // belongs to the audio thread.
    kick.kicked (heartbeat, now);
    pairingKick.store (true, std::memory_order_release);
}
}
