#include "link/realtime/BlockExchange.h"

#include "link/realtime/PairHandshake.h"
#include "link/realtime/PeerValueBounds.h"
#include "support/EnvToggles.h"

#include <cmath>
#include <limits>
#include <utility>

namespace Brennick
{
namespace
{
constexpr std::uint32_t lowestRate = 8000;
constexpr std::uint32_t highestRate = 768000;

enum Stage : std::uint32_t
{
    stageStart = 0,
    stagePreviousOpen = 1,
    stageWaiting = 2,
    stageNoBlock = 3,
    stageInvalid = 4,
    stageRoleLost = 5,
    stageNoPeer = 6,
    stageNotFinite = 7,
    stageChanged = 8,
    stageDiagnosis = 9,
};

namespace Change
{
constexpr std::uint32_t playbackEpoch = 0x1;
constexpr std::uint32_t signature = 0x2;
constexpr std::uint32_t sampleRate = 0x4;
constexpr std::uint32_t timingMode = 0x8;
constexpr std::uint32_t token = 0x10;
constexpr std::uint32_t group = 0x20;
constexpr std::uint32_t topology = 0x40;
}

std::size_t slotOf (std::uint32_t role) noexcept
{
    return role == 2 ? 1u : 0u;
}

std::uint32_t peerRoleOf (std::uint32_t role) noexcept
{
    return role == 1 ? 2u : 1u;
}

std::int64_t endOf (std::int64_t position, std::int64_t length) noexcept
{
    constexpr auto farthest = std::numeric_limits<std::int64_t>::max();
    return position > farthest - length ? farthest : position + length;
}

bool validRequest (const ExchangeRequest& request) noexcept
{
    return request.sampleRate >= lowestRate && request.sampleRate <= highestRate && request.blockSize != 0 &&
           request.blockSize >= request.length && request.playbackEpoch != 0 && TimingMode::valid (request.timingMode);
}

bool idleOrPaired (BlockExchangeState state) noexcept
{
    return state == BlockExchangeState::idle || state == BlockExchangeState::paired;
}

bool sameWords (const ParameterWords& a, const ParameterWords& b) noexcept
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t> (a[i]) != std::bit_cast<std::uint32_t> (b[i]))
            return false;
    return true;
}

bool sameWordsExceptOrder (const ParameterWords& a, const ParameterWords& b) noexcept
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (i != 6 && std::bit_cast<std::uint32_t> (a[i]) != std::bit_cast<std::uint32_t> (b[i]))
            return false;
    return true;
}
}

/** The role words of the block header as this block finds them. */
struct BlockExchange::BlockTokens
{
    std::uint64_t own = 0;     ///< the token this instance holds
    std::uint64_t inBlock = 0; ///< the block's token for this instance's role
    std::uint64_t peer = 0;
};

BlockExchange::BlockExchange (const ExchangeLink& exchangeLink) noexcept
    : link (exchangeLink)
{
    // Until the processor publishes its sets, the part carries empty ones that still read as a whole.
    local.setAChecksum = hashParameterWords (local.setA);
    local.setBChecksum = hashParameterWords (local.setB);
    local.setCChecksum = hashParameterWords (local.setC);
}

// The exchange of one block --------------------------------------------------------------------------------------

BlockExchangeResult BlockExchange::exchangeBlock (const ExchangeRequest& request) noexcept
{
    BlockExchangeResult result;
    // The exchange's own resets announce the timeline the blocks now run on, not the one of the last prepare.
    if (TimingMode::valid (request.timingMode))
        timingMode = request.timingMode;
    if (resetRequested.exchange (false, std::memory_order_acq_rel) && firstBlock && ! blockSinceReset)
        resetBlockExchange (timingMode, false);
    exchangeStage = stageStart;
    exchangeDetail = 0;
    if (request.length <= request.blockSize)
    {
        heldStart = request.position;
        heldEnd = endOf (request.position, request.length);
    }
    if (request.length == 0)
        return result;
    pairedBefore = pairedRun.exchange (0, std::memory_order_relaxed);
    if (open.load (std::memory_order_acquire))
    {
        // The previous block was never completed: hold, and let this block's end close it.
        exchangeStage = stagePreviousOpen;
        holdForPairing (result);
        holdAtBlockEnd = true;
        return result;
    }

    const bool firstRead = firstBlock;
    firstBlock = firstBlock && resyncPending;
    blockSinceReset = true;
    resetPending.store (false, std::memory_order_release);
    if (local.state == BlockExchangeState::waitingToRepair)
    {
        waitForPeer (result);
        return result;
    }
    pairingWait.clear();

    BlockTokens tokens;
    if (! admitBlock (result, request, tokens))
        return result;

    const PairHandshake::OwnEnd own{
        local, roleNumber(), tokens.peer, isOffline (request), request.timingMode, request.sampleRate};
    const auto peer = readPeer (own);
    if (! peerIsUsable (result, request, own, peer))
        return result;

    const bool peerAgrees = peer && PairHandshake::agrees (own, *peer);
    bool resumes = false;
    if (! survivesChanges (result, request, own, peer, peerAgrees, resumes))
        return result;

    const auto candidate = peer ? PairHandshake::candidatePairingId (own, *peer) : 0u;
    const bool agreed = decideAgreement (own, peer, candidate, firstRead, resumes);
    if (agreed && followTimeline (result, request, tokens, firstRead))
        return result;
    settleUnpaired (result, request, own, peer, peerAgrees, agreed, firstRead);
    return result;
}

/** A block, a role and a peer to exchange with; the request is sound. False when the block ends here. */
bool BlockExchange::admitBlock (BlockExchangeResult& result, const ExchangeRequest& request,
                                BlockTokens& tokens) noexcept
{
    if (! takeBlock())
    {
        exchangeStage = stageNoBlock;
        if (pairingLostOrEnded())
        {
            result.notHeld = false;
            result.hold = true;
            holdAtBlockEnd = true;
            local.state = BlockExchangeState::held;
        }
        return false;
    }
    const auto role = roleNumber();
    const auto& header = block()->header;
    tokens.own = link.roles.token();
    tokens.inBlock = header.roleToken[slotOf (role)].load (std::memory_order_acquire);
    tokens.peer = header.roleToken[slotOf (peerRoleOf (role))].load (std::memory_order_acquire);

    if (! validRequest (request))
    {
        exchangeStage = stageInvalid;
        abandon (result, request, true);
        return false;
    }
    local.role = role;
    local.token = tokens.own;
    local.group = link.group.load (std::memory_order_acquire);
    local.layoutSignature = layoutSignature (request.sampleRate, request.blockSize, request.timingMode);
    local.playbackEpoch = request.playbackEpoch;

    if (tokens.own == 0 || tokens.inBlock != tokens.own)
    {
        exchangeStage = stageRoleLost;
        if (pairingLostOrEnded())
            abandon (result, request, false);
        else
            closeBlock();
        return false;
    }
    if (tokens.peer == 0)
    {
        exchangeStage = stageNoPeer;
        if (pairingLostOrEnded())
            abandon (result, request, false);
        else
        {
            local.state = BlockExchangeState::idle;
            local.pairingId = local.pairingEpoch = local.acknowledgedPeerEpoch = 0;
            publishParams();
            closeBlock();
        }
        return false;
    }
    if (pairingKick.exchange (false, std::memory_order_acq_rel) && ! resyncPending && ! pairRunning)
    {
        closeAndReset();
        return false;
    }
    return true;
}

std::optional<BlockParamsFields> BlockExchange::readPeer (const PairHandshake::OwnEnd& own) noexcept
{
    auto peer = readBlockParams (block()->blockExchange[slotOf (peerRoleOf (own.role))].params);
    peerOk = peer && PairHandshake::belongs (own, *peer);
    if (! peer)
        return peer;
    peerOfflineBit.store (peer->offlineBit != 0, std::memory_order_release);
    const auto ownEpoch = local.topologyEpoch;
    const bool oneStepApart = peer->topologyEpoch == ownEpoch || peer->topologyEpoch == nextSkippingZero (ownEpoch) ||
                              ownEpoch == nextSkippingZero (peer->topologyEpoch);
    if (peer->setAChecksum == local.setAChecksum && peer->setBChecksum == local.setBChecksum && ! oneStepApart &&
        isNewer (peer->topologyEpoch, ownEpoch))
        peerTopologyEpoch.store (peer->topologyEpoch, std::memory_order_release);
    return peer;
}

/** Nothing not finite pairs, and a soft reset that ended a pairing waits for the peer it had. */
bool BlockExchange::peerIsUsable (BlockExchangeResult& result, const ExchangeRequest& request,
                                  const PairHandshake::OwnEnd&, const std::optional<BlockParamsFields>& peer) noexcept
{
    if (! local.setsFinite() || (peerOk && ! peer->setsFinite()))
    {
        exchangeStage = stageNotFinite;
        abandon (result, request, true);
        return false;
    }
    if (resyncPending && resyncAfterPairing && ! peerOk)
    {
        exchangeStage = stageDiagnosis;
        exchangeDetail = 0x90;
        abandon (result, request, false);
        return false;
    }
    local.offlineBit = request.timingMode & TimingMode::offlineBit;
    return true;
}

std::uint32_t BlockExchange::changesSincePairedBlock (const ExchangeRequest& request) const noexcept
{
    if (! lastPaired)
        return 0;
    const auto& last = *lastPaired;
    std::uint32_t changes = 0;
    changes |= last.playbackEpoch != request.playbackEpoch ? Change::playbackEpoch : 0u;
    changes |= last.layoutSignature != local.layoutSignature ? Change::signature : 0u;
    changes |= last.sampleRate != request.sampleRate ? Change::sampleRate : 0u;
    changes |= last.timingMode != request.timingMode ? Change::timingMode : 0u;
    changes |= last.token != local.token ? Change::token : 0u;
    changes |= last.group != local.group ? Change::group : 0u;
    changes |= last.topologyEpoch != local.topologyEpoch ? Change::topology : 0u;
    return changes;
}

/** A running pairing survives a new topology epoch when both ends moved alike; any other change of the format or
    the holder ends it. False when the block ends here. */
bool BlockExchange::survivesChanges (BlockExchangeResult& result, const ExchangeRequest& request,
                                     const PairHandshake::OwnEnd& own, const std::optional<BlockParamsFields>& peer,
                                     bool peerAgrees, bool& resumes) noexcept
{
    if (! pairRunning)
        return true;
    const auto changes = changesSincePairedBlock (request);
    if (changes == 0)
        return true;

    const bool onlyTopology = changes == Change::topology;
    const bool mayResume = onlyTopology && lastPaired->pairingId != 0 && lastPaired->topologyEpoch != 0 &&
                           local.topologyEpoch != 0 && isNewer (local.topologyEpoch, lastPaired->topologyEpoch) &&
                           idleOrPaired (local.state);
    if (mayResume && own.role == 1 && peerOk && idleOrPaired (peer->state) && peer->pairingId == local.pairingId &&
        peer->layoutSignature == local.layoutSignature && peer->playbackEpoch == local.playbackEpoch &&
        peer->liveChecksum == local.liveChecksum && sameWords (peer->setA, local.setA))
    {
        const bool orderPending = sameWordsExceptOrder (peer->setB, local.setB) && local.setB[6] != peer->setB[6] &&
                                  local.setB[6] == local.setA[6];
        const bool settled = sameWords (peer->setB, local.setB) && sameWords (local.setB, local.setA);
        resumes = orderPending || settled;
        resumesDirectly = resumes;
    }
    if (mayResume && own.role == 2 && peerAgrees && idleOrPaired (peer->state) && peer->pairingId == local.pairingId)
        resumes = true;
    if (resumes)
        return true;

    exchangeStage = stageChanged;
    exchangeDetail = changes | (onlyTopology && ! mayResume ? 0x4000000u : 0u);
    if (onlyTopology)
    {
        ++softResets;
        closeAndReset();
        return false;
    }
    abandon (result, request, true);
    return false;
}

bool BlockExchange::decideAgreement (const PairHandshake::OwnEnd& own, const std::optional<BlockParamsFields>& peer,
                                     std::uint32_t candidate, bool firstRead, bool resumes) noexcept
{
    bool agreed = false;
    if (resumes && own.role == 1 && resumesDirectly)
        agreed = true;
    else if (peer && firstRead && PairHandshake::agrees (own, *peer))
    {
        const auto status = readBlockStatus (block()->blockExchange[slotOf (peerRoleOf (own.role))].status);
        const bool announced = status && PairHandshake::isAnnouncement (own, *peer, status->fields);
        agreed = PairHandshake::agreesOnFirstBlock (own, *peer, candidate, announced);
        if (agreed)
        {
            handshakeSeen.store (true, std::memory_order_release);
            local.acknowledgedPeerEpoch = peer->pairingEpoch;
            local.pairingId = candidate;
            publishParams();
        }
    }
    else if (peer && pairRunning)
        agreed = PairHandshake::keepsRunningPairing (own, *peer, candidate, leader.followerSeen);
    resumesDirectly = false;
    if (! agreed)
        exchangeDetail |= PairHandshake::Detail::notAgreed;
    return agreed;
}

TimelineContinuity::Block BlockExchange::timelineBlock (const ExchangeRequest& request,
                                                        const BlockTokens& tokens) const noexcept
{
    TimelineContinuity::Block view;
    view.position = request.position;
    view.length = request.length;
    view.blockSize = request.blockSize;
    view.timingMode = request.timingMode;
    view.sampleRate = request.sampleRate;
    view.layoutSignature = local.layoutSignature;
    view.pairingId = local.pairingId;
    view.group = local.group;
    view.peerToken = tokens.peer;
    return view;
}

/** Role 1 leads, role 2 follows; an agreed block that keeps the timeline pairs. True when the block ends here
    (paired, or the exchange restarts). */
bool BlockExchange::followTimeline (BlockExchangeResult& result, const ExchangeRequest& request,
                                    const BlockTokens& tokens, bool firstRead) noexcept
{
    using TimelineContinuity::Verdict;
    auto view = timelineBlock (request, tokens);
    const auto peerStatus = readBlockStatus (block()->blockExchange[slotOf (peerRoleOf (local.role))].status);
    if (local.role == 1)
    {
        const auto decision = TimelineContinuity::decideAsLeader (view, leader, firstRead, peerStatus);
        exchangeDetail |= decision.detail;
        if (decision.verdict == Verdict::resetExchange)
            closeAndReset();
        if (decision.verdict != Verdict::pair)
            return decision.verdict == Verdict::resetExchange;
        const auto counter = nextSkippingZero (leader.blockCounter);
        const auto expected = leader.blockCounter != 0 ? leader.expectedNext : view.position;
        auto status = statusOf (request, view.position, counter, expected);
        status.kind = BlockStatusKind::blockStart;
        publishStatus (status);
        pairBlock (result, status);
        return true;
    }

    const auto decision = TimelineContinuity::decideAsFollower (view, follower, firstRead, peerStatus);
    exchangeDetail |= decision.detail;
    blockForeign = decision.foreign;
    if (decision.verdict == Verdict::resetExchange)
        closeAndReset();
    if (decision.verdict != Verdict::pair)
        return decision.verdict == Verdict::resetExchange;
    const auto& leaderStatus = peerStatus->fields;
    result.sharedPosition = decision.sharedPosition;
    readLeaderExtras (result, *peerStatus, view.position, view.end());
    pairBlock (result, statusOf (request, view.position, leaderStatus.blockCounter, leaderStatus.expectedPosition));
    return true;
}

/** Role 1's same-block values and trajectory, when they belong to this stretch of the timeline. */
void BlockExchange::readLeaderExtras (BlockExchangeResult& result, const StatusRead& leaderStatus,
                                      std::int64_t position, std::int64_t end) noexcept
{
    const auto& r1 = leaderStatus.fields;
    const auto leaderEnd = endOf (r1.position, r1.blockLength);
    const auto& part = block()->blockExchange[0].status;
    if (EnvToggles::t317Sameblock() && position >= r1.position && leaderEnd >= end)
        if (const auto values = readSameBlockValues (part, leaderStatus);
            values && (values->flags & SameBlockValues::usable) == SameBlockValues::usable)
        {
            for (std::size_t i = 0; i < values->values.size(); ++i)
                if ((values->flags & (1u << (SameBlockValues::firstValueBit + i))) != 0)
                    if (const auto gain = PeerValueBounds::stageGain (values->values[i]))
                    {
                        result.peerGains[i] = *gain;
                        result.peerGainFlags |= 1u << i;
                    }
            result.peerStageOrder = (values->flags & SameBlockValues::stageOrderBit) != 0;
        }
    if (EnvToggles::mirrorTrajectoryEnabled() && position == r1.position && leaderEnd >= end)
        if (const auto trajectory = readMirrorTrajectory (part, block()->mirrorTrajectory, leaderStatus);
            trajectory && (trajectory->flags & MirrorTrajectoryValues::usable) == MirrorTrajectoryValues::usable)
            if (const auto bounded = PeerValueBounds::trajectory (*trajectory))
            {
                result.trajectory = *bounded;
                result.trajectoryPresent = true;
            }
}

/** The block runs paired; its status goes out when it has been processed. */
void BlockExchange::pairBlock (BlockExchangeResult& result, const BlockStatusFields& status) noexcept
{
    if (resyncPending)
    {
        firstBlock = resyncPending = resyncAfterPairing = false;
        rePair.clear();
    }
    pendingStatus = status;
    pairRunning = true;
    pairLost.store (false, std::memory_order_release);
    local.state = BlockExchangeState::paired;
    publishParams();
    result.paired = true;
    pairedRun.store (pairedBefore + 1, std::memory_order_relaxed);
    result.peerBlockCounter = static_cast<std::int32_t> (status.blockCounter);
}

/** Not paired: a soft reset may still hold the pair active for two blocks; a lost pairing ends in a hold or a
    fresh handshake; otherwise this end stays idle and says what it has seen of the peer. */
void BlockExchange::settleUnpaired (BlockExchangeResult& result, const ExchangeRequest& request,
                                    const PairHandshake::OwnEnd& own, const std::optional<BlockParamsFields>& peer,
                                    bool peerAgrees, bool agreed, bool firstRead) noexcept
{
    const bool viewMatches = peer && PairHandshake::viewMatches (own, *peer);
    if (resyncPending && (peerAgrees || viewMatches) && rePair.spend (link.clock.nowMs()))
    {
        result.rePairHold = true;
        local.state = BlockExchangeState::idle;
        local.pairingId = 0;
        publishParams();
        closeBlock();
        return;
    }

    exchangeStage = stageDiagnosis;
    const auto detail = peerAgrees ? 0u : PairHandshake::disagreementDetail (own, peer);
    exchangeDetail |= detail;
    if (resyncPending)
    {
        abandon (result, request, true);
        return;
    }
    const bool roleTwoLost =
        own.role == 2 && (agreed || (peerAgrees && peer->state == BlockExchangeState::waitingToRepair));
    if (pairRunning || roleTwoLost)
    {
        if (blockForeign || (detail & PairHandshake::Detail::foreignPeer) != 0)
            abandon (result, request, false);
        else
        {
            ++softResets;
            closeAndReset();
        }
        return;
    }

    if (firstRead && ! agreed)
        firstBlock = true;
    if (peerOk)
    {
        if (handshakeSeen.load (std::memory_order_relaxed) && peer->pairingEpoch != 0)
            local.acknowledgedPeerEpoch = peer->pairingEpoch;
        adoptDesiredSet (*peer);
    }
    stayIdle();
}

/** Role 2 follows role 1's desired set; the processor takes it over with `takeAdoptedDesiredSet`, so that the
    next publication does not put its own back. */
void BlockExchange::adoptDesiredSet (const BlockParamsFields& roleOne) noexcept
{
    if (PairHandshake::adoptDesiredSetOfRoleOne (local, roleOne))
        adopted = AdoptedDesiredSet{local.setB, local.desiredChecksum, local.topologyEpoch};
}

std::optional<AdoptedDesiredSet> BlockExchange::takeAdoptedDesiredSet() noexcept
{
    return std::exchange (adopted, std::nullopt);
}

void BlockExchange::stayIdle() noexcept
{
    local.state = BlockExchangeState::idle;
    local.pairingId = 0;
    if (! handshakeSeen.load (std::memory_order_relaxed))
        local.pairingEpoch = local.acknowledgedPeerEpoch = 0;
    publishParams();
    closeBlock();
}

// Holds ---------------------------------------------------------------------------------------------------------

void BlockExchange::holdForPairing (BlockExchangeResult& result) noexcept
{
    result.hold = true;
    result.pairingWait = true;
    result.notHeld = false;
}

/** Waiting to pair again after a loss; the wait ends early when the peer's audio thread is seen running. */
void BlockExchange::waitForPeer (BlockExchangeResult& result) noexcept
{
    std::optional<std::uint32_t> heartbeat;
    {
        const BlockLease look (link.blocks);
        const auto role = roleNumber();
        if (look && role != 0)
            heartbeat = look->roleStatus[slotOf (peerRoleOf (role))].audioHeartbeat.load (std::memory_order_acquire);
    }
    if (pairingWait.keepWaiting (heartbeat, link.clock.nowMs()))
    {
        exchangeStage = stageWaiting;
        holdForPairing (result);
        holdAtBlockEnd = true;
        return;
    }
    resetBlockExchange (timingMode, false);
}

/** The hold that ends an exchange: the peer learns of it from both parts. */
void BlockExchange::abandon (BlockExchangeResult& result, const ExchangeRequest& request, bool pairingWaitHold) noexcept
{
    result.pairingWait = result.pairingWait || pairingWaitHold;
    result.notHeld = false;
    result.hold = true;
    pendingStatus.reset();
    firstBlock = resyncPending = resyncAfterPairing = false;
    rePair.clear();
    holdAtBlockEnd = true;
    local.state = BlockExchangeState::held;
    local.pairingId = 0;
    publishParams();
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
    if (! pendingStatus)
    {
        closeBlock();
        return;
    }
    auto status = *pendingStatus;
    pendingStatus.reset();
    const bool stillTaken = block() != nullptr && link.blocks.published() == block();
    if (stillTaken)
    {
        const bool stagedHere = stagedPosition == status.position && stagedLength == status.blockLength;
        if (local.role == 1)
        {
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
        lastPaired = status;
    }
    else
        local.state = BlockExchangeState::waitingToRepair;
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
    auto& expected = local.role == 2 ? follower.expectedNext : leader.expectedNext;
    if (heldStart >= expected && heldEnd > expected)
        expected = heldEnd;
    local.state = BlockExchangeState::waitingToRepair;
    publishParams();
    closeBlock();
}

void BlockExchange::noteUnexchangedBlock (std::uint32_t length) noexcept
{
    if (length == 0)
        return;
    blockSinceReset = true;
    firstBlock = false;
    resetPending.store (false, std::memory_order_release);
}

// Reset ---------------------------------------------------------------------------------------------------------

void BlockExchange::resetBlockExchange (std::uint32_t mode, bool soft) noexcept
{
    const bool waitReset =
        soft && (local.state == BlockExchangeState::held || local.state == BlockExchangeState::waitingToRepair);
    timingMode = mode & 7u;
    resetRequested.store (false, std::memory_order_release); // this reset is the one asked for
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
    if (pairRunning)
        pairLost.store (true, std::memory_order_release);
    const bool wasRunning = pairRunning;
    pairRunning = false;
    resyncPending = soft && ! waitReset;
    resyncAfterPairing = resyncPending && wasRunning;
    if (resyncPending)
        rePair.arm (link.clock.nowMs());
    else
        rePair.clear();
    resetPending.store (firstBlock, std::memory_order_release);

    for (std::size_t i = 0; i < switches.size(); ++i)
        switches[i] = local.setB[7 + i] >= 0.5f;
    stagedValues.reset();
    stagedTrajectory.reset();

    resetGenerationCounter = nextSkippingZero (resetGenerationCounter);
    if (! waitReset)
        pairingEpochCounter = nextSkippingZero (pairingEpochCounter);
    local.state = waitReset ? BlockExchangeState::waitingToRepair : BlockExchangeState::idle;
    local.pairingId = 0;
    local.pairingEpoch = waitReset ? 0 : pairingEpochCounter;
    local.acknowledgedPeerEpoch = 0;
    local.resetGeneration = resetGenerationCounter;
    clearSchedule();
    announceReset (waitReset);
}

void BlockExchange::clearSchedule() noexcept
{
    local.scheduleGeneration = local.switchIndex = local.switchValue = 0;
    local.scheduleAcknowledged = local.scheduleCommitted = local.scheduleWindowBlocks = 0;
    local.scheduleStart = local.committedLanding = local.scheduleEnd = -1;
    local.scheduleChecksum = local.scheduleChecksumAcknowledged = local.schedulingRole = 0;
}

/** The reset goes out with the link's format; the peer's pairing epoch is acknowledged when it belongs. */
void BlockExchange::announceReset (bool waitReset) noexcept
{
    const BlockLease look (link.blocks);
    const auto role = roleNumber();
    if (! look || role == 0)
        return;
    const auto sampleRate = link.sampleRate.load (std::memory_order_relaxed);
    local.role = role;
    local.token = link.roles.token();
    local.group = link.group.load (std::memory_order_acquire);
    local.layoutSignature = layoutSignature (sampleRate, link.blockSize.load (std::memory_order_relaxed), timingMode);

    const auto peerToken = look->header.roleToken[slotOf (peerRoleOf (role))].load (std::memory_order_acquire);
    if (! waitReset && peerToken != 0)
        if (const auto peer = readBlockParams (look->blockExchange[slotOf (peerRoleOf (role))].params))
        {
            const PairHandshake::OwnEnd own{local, role, peerToken, local.offlineBit != 0, timingMode, sampleRate};
            const bool belongs =
                PairHandshake::belongs (own, *peer) && peer->layoutSignature == local.layoutSignature &&
                peer->playbackEpoch == local.playbackEpoch && peer->resetGeneration != 0 && peer->pairingEpoch != 0;
            if (belongs)
                adoptDesiredSet (*peer);
            if (PairHandshake::agrees (own, *peer) || (handshakeSeen.load (std::memory_order_relaxed) && belongs))
                local.acknowledgedPeerEpoch = peer->pairingEpoch;
        }
    writeBlockParams (look->blockExchange[slotOf (role)].params, local);
    if (waitReset)
        return;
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

void BlockExchange::stageSameBlockValues (const SameBlockValues& values) noexcept
{
    stagedValues.reset();
    if (local.role != 1 || ! pendingStatus || ! EnvToggles::t317Sameblock())
        return;
    stagedValues = values;
    stagedValues->flags |= SameBlockValues::present;
    stagedPosition = pendingStatus->position;
    stagedLength = pendingStatus->blockLength;
}

void BlockExchange::stageMirrorTrajectory (const MirrorTrajectoryValues& trajectory) noexcept
{
    stagedTrajectory.reset();
    if (local.role != 1 || ! pendingStatus || ! EnvToggles::mirrorTrajectoryEnabled())
        return;
    stagedTrajectory = trajectory;
    stagedTrajectory->flags |= MirrorTrajectoryValues::present;
    stagedPosition = pendingStatus->position;
    stagedLength = pendingStatus->blockLength;
}

void BlockExchange::storePublishedSet (const PublishedSets& sets) noexcept
{
    local.setA = sets.live;
    local.setB = sets.desired;
    local.setC = sets.rendered;
    local.setAChecksum = hashParameterWords (local.setA);
    local.setBChecksum = hashParameterWords (local.setB);
    local.setCChecksum = hashParameterWords (local.setC);
    local.liveChecksum = sets.liveChecksum;
    local.desiredChecksum = sets.desiredChecksum;
    local.renderedChecksum = local.renderedChecksumCopy = sets.renderedChecksum;
    local.topologyEpoch = sets.topologyEpoch;
    local.playbackEpoch = sets.playbackEpoch;
    local.offlineBit = sets.offline ? 1u : 0u;
    local.swapLanding = sets.swapLanding;
    local.entryCount = SharedBlock::parameterSetEntries;
    publishParams();
}

void BlockExchange::setAppliedGains (const std::array<float, SharedBlock::gainChannels>& gains) noexcept
{
    for (std::size_t i = 0; i < gains.size(); ++i)
        local.appliedGains[i] = std::isfinite (gains[i]) ? std::max (gains[i], 1.0e-6f) : 1.0f;
}

bool BlockExchange::takeBlock() noexcept
{
    closeBlock();
    lease.emplace (link.blocks);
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
    open.store (false, std::memory_order_release);
    lease.reset();
}

/** The parameter part goes out under the block taken for this block, or under a lease of its own. */
void BlockExchange::publishParams() noexcept
{
    const auto role = roleNumber();
    if (role == 0)
        return;
    if (auto* taken = block())
    {
        writeBlockParams (taken->blockExchange[slotOf (role)].params, local);
        return;
    }
    const BlockLease look (link.blocks);
    if (look)
        writeBlockParams (look->blockExchange[slotOf (role)].params, local);
}

void BlockExchange::publishStatus (const BlockStatusFields& status) noexcept
{
    if (auto* taken = block(); taken != nullptr && status.role != 0)
        writeBlockStatus (taken->blockExchange[slotOf (status.role)].status, status, nullptr, nullptr, nullptr);
}

BlockStatusFields BlockExchange::statusOf (const ExchangeRequest& request, std::int64_t position, std::uint32_t counter,
                                           std::int64_t expected) const noexcept
{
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
    if (! look || role == 0 || pairingKick.load (std::memory_order_acquire))
        return;
    const auto now = link.clock.nowMs();
    const auto heartbeat = look->roleStatus[slotOf (role)].audioHeartbeat.load (std::memory_order_acquire);
    if (! kick.mayKick (heartbeat, now))
        return;

    const auto& header = look->header;
    const auto ownToken = link.roles.token();
    const auto peerToken = header.roleToken[slotOf (peerRoleOf (role))].load (std::memory_order_acquire);
    if (ownToken == 0 || peerToken == 0 || header.roleToken[slotOf (role)].load (std::memory_order_acquire) != ownToken)
        return;
    const auto& peerRecord = look->blockExchange[slotOf (peerRoleOf (role))];
    const auto& ownRecord = look->blockExchange[slotOf (role)];
    const auto peer = readBlockParams (peerRecord.params);
    const auto own = readBlockParams (ownRecord.params);
    if (! peer || peer->role != peerRoleOf (role) || peer->token != peerToken ||
        peer->group != link.group.load (std::memory_order_acquire) || peer->state != BlockExchangeState::idle ||
        ! own || own->state != BlockExchangeState::idle)
        return;

    if (handshakeSeen.load (std::memory_order_acquire))
    {
        if (peer->pairingId != 0 || own->pairingId != 0)
        {
            kick.pairingSeen();
            return;
        }
        if (! kick.idleFor (ownRecord.status.sequence.load (std::memory_order_acquire),
                            peerRecord.status.sequence.load (std::memory_order_acquire), now))
            return;
    }
    else if (own->pairingEpoch != 0)
        return;
    kick.kicked (heartbeat, now);
    pairingKick.store (true, std::memory_order_release);
}
}
