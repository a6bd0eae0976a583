/*
 * Runs one end's part of the pairing between two instances for each block. `exchangeBlock` is a
 * chain of gates: admit the block, read the peer, refuse values that are not finite, weigh what
 * changed, decide on agreement, then follow the timeline. A gate that returns false has already
 * settled the block, so nothing after it may run. The gates share `local`, which `publishParams`
 * makes visible, and flags such as `firstBlock`, `resyncPending` and `pairRunning`. A block that
 * pairs ends in `pairBlock`; one that passes the gates without pairing goes to `settleUnpaired`.
 */
#include "link/realtime/BlockExchange.h"

#include "link/realtime/ExchangeSlots.h"
#include "link/realtime/PairHandshake.h"
#include "link/realtime/PeerValueBounds.h"
#include "support/EnvToggles.h"

#include <cmath>
#include <limits>
#include <utility>

namespace Brennick
{
using namespace ExchangeSlots;

namespace
{
constexpr std::uint32_t lowestRate = 8000;
constexpr std::uint32_t highestRate = 768000;

namespace Change
{
// One bit for each thing that may differ from the last paired block. They are combined into one
// word and kept in the exchange detail, so the values must stay distinct from the other detail
// bits.
constexpr std::uint32_t playbackEpoch = 0x1;
constexpr std::uint32_t signature = 0x2;
constexpr std::uint32_t sampleRate = 0x4;
constexpr std::uint32_t timingMode = 0x8;
constexpr std::uint32_t token = 0x10;
constexpr std::uint32_t group = 0x20;
constexpr std::uint32_t topology = 0x40;
}

bool validRequest (const ExchangeRequest& request) noexcept
{
    // A block may be shorter than the block size but not longer, and a playback epoch of 0 counts
    // as none.
    return request.sampleRate >= lowestRate && request.sampleRate <= highestRate && request.blockSize != 0 &&
           request.blockSize >= request.length && request.playbackEpoch != 0 && TimingMode::valid (request.timingMode);
}

bool idleOrPaired (BlockExchangeState state) noexcept
{
    return state == BlockExchangeState::idle || state == BlockExchangeState::paired;
}

bool sameWords (const ParameterWords& a, const ParameterWords& b) noexcept
{
    // Compares bit patterns instead of values: as floats, 0.0 and -0.0 differ here, and a NaN
    // equals the same NaN.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t> (a[i]) != std::bit_cast<std::uint32_t> (b[i]))
            return false;
    return true;
}

bool sameWordsExceptOrder (const ParameterWords& a, const ParameterWords& b) noexcept
{
    // Word 6 is left out because `survivesChanges` judges it by a rule of its own.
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
    // The request is taken before the other conditions are looked at, so it is used up even when
    // no reset follows. The reset runs only while the first block is still due and none has been
    // exchanged since the last reset.
    if (resetRequested.exchange (false, std::memory_order_acq_rel) && firstBlock && ! blockSinceReset)
        resetBlockExchange (timingMode, false);
    exchangeStage = stageStart;
    exchangeDetail = 0;
    // A length above the block size leaves the held range as it was; `admitBlock` refuses such a
    // request later if the block gets that far.
    if (request.length <= request.blockSize)
    {
        heldStart = request.position;
        heldEnd = endOf (request.position, request.length);
    }
    // An empty block leaves before the paired run and the first-block flag are touched, so it
    // neither breaks a pairing nor uses up the first read.
    if (request.length == 0)
        return result;
    blockForeign = false;
    // Takes the run length and leaves 0; `pairBlock` puts back one more. A run of 5 becomes 6 when
    // this block pairs, and the next pairing after a miss starts again at 1.
    pairedBefore = pairedRun.exchange (0, std::memory_order_relaxed);
    if (open.load (std::memory_order_acquire))
    {
        // The previous block was never completed: hold, and let this block's end close it.
        exchangeStage = stagePreviousOpen;
        holdForPairing (result);
        holdAtBlockEnd = true;
        return result;
    }

    // Keeps the old value for this block's decisions, because the member is cleared next unless a
    // resync is pending. `settleUnpaired` sets it again when a first read found no agreement.
    const bool firstRead = firstBlock;
    firstBlock = firstBlock && resyncPending;
    blockSinceReset = true;
    resetPending.store (false, std::memory_order_release);
    // A waiting end goes no further: it neither takes the block nor reads the peer's part here.
    // Any other state clears the wait below, so that a later wait starts from nothing.
    if (local.state == BlockExchangeState::waitingToRepair)
    {
        waitForPeer (result);
        return result;
    }
    pairingWait.clear();

    BlockTokens tokens;
    if (! admitBlock (result, request, tokens))
        return result;

    // Must follow `admitBlock`, which has just filled in the role, token, group and layout
    // signature in `local` and read the peer's token.
    const PairHandshake::OwnEnd own{
        local, roleNumber(), tokens.peer, isOffline (request), request.timingMode, request.sampleRate};
    const auto peer = readPeer (own);
    // Every question of this block about the peer's sets has the one answer: they are tested once.
    const bool peerFinite = peer && peer->setsFinite();
    if (! peerIsUsable (result, request, peerFinite))
        return result;

    const bool peerAgrees = peer && PairHandshake::agrees (own, *peer, peerFinite);
    bool resumes = false;
    if (! survivesChanges (result, request, own, peer, peerAgrees, resumes))
        return result;

    // Nothing above that lets the block go on has changed this end's part: the agreement still stands.
    const auto candidate = peerAgrees ? candidatePairingId (own, *peer) : 0u;
    const bool agreed = decideAgreement (own, peer, candidate, peerAgrees, firstRead, resumes);
    // A false answer from `followTimeline` means that both ends agreed but the timeline gave no
    // pairing. `settleUnpaired` then still receives `agreed` as true and treats role 2 as having
    // lost its pairing.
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
        // Without a block nothing can be published, so the hold is kept in this end's own state
        // and in the result. An end that was not paired simply gets the default result.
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

    // Tested before `local` is filled in, so that an unsound rate or size does not get into the
    // layout signature.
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

    // The role is lost when this end holds no token or the block names a different one for the
    // role. Only a pairing that was lost or ended needs `abandon`; otherwise closing the block is
    // enough.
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
            // The pairing id and both epochs are zeroed before publishing, so that a peer arriving
            // later finds no trace of an earlier pairing in this part.
            local.state = BlockExchangeState::idle;
            local.pairingId = local.pairingEpoch = local.acknowledgedPeerEpoch = 0;
            publishParams();
            closeBlock();
        }
        return false;
    }
    // The kick is used up whether or not it acts. It restarts the handshake only when no resync is
    // pending and no pairing runs, so it cannot break a running pair.
    if (pairingKick.exchange (false, std::memory_order_acq_rel) && ! resyncPending && ! pairRunning)
    {
        closeAndReset();
        return false;
    }
    return true;
}

std::optional<BlockParamsFields> BlockExchange::readPeer (const PairHandshake::OwnEnd& own) noexcept
{
    // Asked in place, so that the part is copied once, straight into the answer.
    auto peer = peerParts.ask (block()->blockExchange[slotOf (peerRoleOf (own.role))].params,
                               [] (const BlockPeerView::Read& read) { return read.params; });
    // A part that was read but does not belong to this pair is still returned, with `peerOk`
    // false. Code that needs the right peer must test `peerOk`, not just whether there is a value.
    peerOk = peer && PairHandshake::belongs (own, *peer);
    if (! peer)
        return peer;
    peerOfflineBit.store (peer->offlineBit != 0, std::memory_order_release);
    const auto ownEpoch = local.topologyEpoch;
    // Equal epochs and neighbours in either direction count as one step apart, which is the normal
    // gap while one end moves first.
    const bool oneStepApart = peer->topologyEpoch == ownEpoch || peer->topologyEpoch == Generation::after (ownEpoch) ||
                              ownEpoch == Generation::after (peer->topologyEpoch);
    // A peer epoch is noted only when sets A and B carry the same checksums and the peer is ahead
    // by more than one step. With 4 here, a peer at 5 is passed over and one at 7 is noted.
    if (peer->setAChecksum == local.setAChecksum && peer->setBChecksum == local.setBChecksum && ! oneStepApart &&
        Generation::isNewer (peer->topologyEpoch, ownEpoch))
        peerTopologyEpoch.store (peer->topologyEpoch, std::memory_order_release);
    return peer;
}

/** Nothing not finite pairs, and a soft reset that ended a pairing waits for the peer it had. */
bool BlockExchange::peerIsUsable (BlockExchangeResult& result, const ExchangeRequest& request, bool peerFinite) noexcept
{
    // This end's own sets must be finite even without a peer, while the peer's matter only if its
    // part belongs to this pair.
    if (! localSetsFinite || (peerOk && ! peerFinite))
    {
        exchangeStage = stageNotFinite;
        abandon (result, request, true);
        return false;
    }
    // While the resync follows a pairing, a missing or unrelated part must not start a pairing
    // with someone else, so the block is abandoned.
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

// Compares this block with the last paired one and returns the differences as `Change` bits, or 0
// when nothing has been paired yet. It reads `local`, so `admitBlock` must have run. A new sample
// rate shows as 0x4 and, as the signature is built from it, normally 0x2 as well: 0x6. A new block
// size has no bit of its own and shows through the signature.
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

/** Why a pairing that might have resumed after a new topology epoch did not: role 2 by its agreement with the peer
    and the peer's pairing id, role 1 by how much of its own record the peer's still matches. */
std::uint32_t BlockExchange::failedResumeDetail (int role, const std::optional<BlockParamsFields>& peer,
                                                 bool peerAgrees) const noexcept
{
    const bool currentPairing = peer && peer->pairingId == local.pairingId;
    // For example, an agreeing peer with a different pairing id gives 0x40000000 | 0x8000000 =
    // 0x48000000.
    if (role == 2)
        return 0x40000000u | (peerAgrees ? 0u : 0x80u) | (currentPairing ? 0u : 0x8000000u);
    if (! peerOk || ! idleOrPaired (peer->state) || ! currentPairing)
        return 0x8000000u;
    const bool signatureAndEpoch =
        peer->layoutSignature == local.layoutSignature && peer->playbackEpoch == local.playbackEpoch;
    // When role 1 gets here with all of this matching, set B was what stopped the resume: it was
    // neither settled nor short of just the order word.
    if (signatureAndEpoch && peer->liveChecksum == local.liveChecksum && sameWords (peer->setA, local.setA))
        return 0x20000000u;
    return signatureAndEpoch ? 0x10000000u : 0x8000000u;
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
    // A resume needs a topology epoch that moved forward between two non-zero values, a known
    // pairing id and an end that is idle or paired. Any second change bit rules it out.
    const bool mayResume =
        onlyTopology && lastPaired->pairingId != 0 && lastPaired->topologyEpoch != 0 && local.topologyEpoch != 0 &&
        Generation::isNewer (local.topologyEpoch, lastPaired->topologyEpoch) && idleOrPaired (local.state);
    // Role 1 compares the peer's part with its own record field by field. Set A must already be
    // equal, which leaves set B as the one open question.
    if (mayResume && own.role == 1 && peerOk && idleOrPaired (peer->state) && peer->pairingId == local.pairingId &&
        peer->layoutSignature == local.layoutSignature && peer->playbackEpoch == local.playbackEpoch &&
        peer->liveChecksum == local.liveChecksum && sameWords (peer->setA, local.setA))
    {
        // Covers a peer whose set B lags in word 6 alone. If word 6 is 1 in this end's sets A and
        // B but 0 in the peer's set B, and the other words match, the change is still on its way
        // and the pairing may go on.
        const bool orderPending = sameWordsExceptOrder (peer->setB, local.setB) && local.setB[6] != peer->setB[6] &&
                                  local.setB[6] == local.setA[6];
        const bool settled = sameWords (peer->setB, local.setB) && sameWords (local.setB, local.setA);
        resumes = orderPending || settled;
        // Tells `decideAgreement` to accept this block without a further test, since the general
        // agreement test may fail while word 6 is pending.
        resumesDirectly = resumes;
    }
    // Role 2 needs no comparison of its own: it relies on the general agreement and the unchanged
    // pairing id.
    if (mayResume && own.role == 2 && peerAgrees && idleOrPaired (peer->state) && peer->pairingId == local.pairingId)
        resumes = true;
    if (resumes)
        return true;

    exchangeStage = stageChanged;
    // The change bits stay in the low part and the reason goes above them. A topology change that
    // could not resume gives 0x40 | 0x4000000 = 0x4000040.
    exchangeDetail = changes | (onlyTopology && ! mayResume ? 0x4000000u : 0u) |
                     (mayResume ? failedResumeDetail (own.role, peer, peerAgrees) : 0u);
    // After a pure topology change the handshake starts over as a soft reset. Any other change
    // means that the format or the holder is different, so the pairing is abandoned.
    if (onlyTopology)
    {
        ++softResets;
        closeAndReset();
        return false;
    }
    abandon (result, request, true);
    return false;
}

/** The pairing id of an agreeing peer; the hash runs again only when what it covers moved. */
std::uint32_t BlockExchange::candidatePairingId (const PairHandshake::OwnEnd& own,
                                                 const BlockParamsFields& peer) noexcept
{
    const auto source = PairHandshake::pairingIdSourceOf (own, peer);
    // An id of 0 stands for nothing computed yet, so the first call fills the cache whatever the
    // source holds.
    if (lastPairingId == 0 || ! (source == lastPairingSource))
    {
        lastPairingSource = source;
        lastPairingId = PairHandshake::pairingIdOf (source);
    }
    return lastPairingId;
}

// Decides whether this block may pair, by one of three routes. A direct resume of role 1 is
// accepted at once, a first read needs the first-block handshake, and a running pairing must keep
// its agreed id. A block that fits none of them is not agreed. On a successful first read it also
// records and publishes the pairing.
bool BlockExchange::decideAgreement (const PairHandshake::OwnEnd& own, const std::optional<BlockParamsFields>& peer,
                                     std::uint32_t candidate, bool peerAgrees, bool firstRead, bool resumes) noexcept
{
    bool agreed = false;
    if (resumes && own.role == 1 && resumesDirectly)
        agreed = true;
    else if (peer && firstRead && peerAgrees)
    {
        // The peer's status is needed only on the first read, where it shows whether the peer has
        // announced the pairing.
        const auto status = readBlockStatus (block()->blockExchange[slotOf (peerRoleOf (own.role))].status);
        const bool announced = status && PairHandshake::isAnnouncement (own, *peer, status->fields);
        agreed = PairHandshake::agreesOnFirstBlock (own, *peer, candidate, announced);
        if (agreed)
        {
            // Published at once, before the timeline is checked, so that the peer can see the
            // acknowledgement even if this block does not pair.
            handshakeSeen.store (true, std::memory_order_release);
            local.acknowledgedPeerEpoch = peer->pairingEpoch;
            local.pairingId = candidate;
            publishParams();
        }
    }
    else if (peer && pairRunning)
        agreed = peerAgrees && PairHandshake::keepsAgreedPairing (own, *peer, candidate, leader.followerSeen);
    // Holds for one block only; left set, it could let a later resume skip the test.
    resumesDirectly = false;
    if (! agreed)
        exchangeDetail |= PairHandshake::Detail::notAgreed;
    return agreed;
}

// Gathers what the timeline decision needs. It takes the pairing id from `local`, so it must run
// after `decideAgreement`, which stores a new id on the first read.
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
        // Of the verdicts, a reset ends the block here and a pairing goes on below. Anything else
        // returns false and leaves the block to `settleUnpaired`.
        if (decision.verdict == Verdict::resetExchange)
            closeAndReset();
        if (decision.verdict != Verdict::pair)
            return decision.verdict == Verdict::resetExchange;
        // A counter of 0 means that role 1 has counted no block yet, so there is no prediction and
        // the block's own position stands in as the expected one.
        const auto counter = Generation::after (leader.blockCounter);
        const auto expected = leader.blockCounter != 0 ? leader.expectedNext : view.position;
        // Role 1 publishes its start before the block is processed, so that role 2 can follow the
        // same block instead of waiting for its end.
        auto status = statusOf (request, view.position, counter, expected);
        status.kind = BlockStatusKind::blockStart;
        publishStatus (status);
        pairBlock (result, status);
        return true;
    }

    const auto decision = TimelineContinuity::decideAsFollower (view, follower, firstRead, peerStatus);
    exchangeDetail |= decision.detail;
    // Kept for `settleUnpaired`, which abandons a foreign block instead of counting a soft reset.
    blockForeign = decision.foreign;
    if (decision.verdict == Verdict::resetExchange)
        closeAndReset();
    if (decision.verdict != Verdict::pair)
        return decision.verdict == Verdict::resetExchange;
    // Reads the status without a test, so the follower decision must give the pair verdict only
    // when there was a status to read.
    const auto& leaderStatus = peerStatus->fields;
    result.sharedPosition = decision.sharedPosition;
    readLeaderExtras (result, *peerStatus, view.position, view.end());
    // Role 2 reports its own position but repeats role 1's counter and expected position, so both
    // ends number the block alike.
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
    // The gains need role 1's block to cover this one, while the trajectory below also needs the
    // same start. If role 1 ran 0 to 512 and this block is 128 to 384, the gains may be used and
    // the trajectory may not.
    if (EnvToggles::t317Sameblock() && position >= r1.position && leaderEnd >= end)
        if (const auto values = readSameBlockValues (part, leaderStatus);
            values && (values->flags & Trajectory::RecordFlags::usable) == Trajectory::RecordFlags::usable)
        {
            // A gain is taken only if its flag is set and `stageGain` returns a value, and bit i
            // then records it. Gains 0 and 2 alone give flags 0b101, so a reader must test the bit
            // before using the slot.
            for (std::size_t i = 0; i < values->gains.size(); ++i)
                if ((values->flags & (1u << (Trajectory::SameBlockValues::constantShift + i))) != 0)
                    if (const auto gain = PeerValueBounds::stageGain (values->gains[i]))
                    {
                        result.peerGains[i] = *gain;
                        result.peerGainFlags |= 1u << i;
                    }
            result.peerStageOrder = (values->flags & Trajectory::RecordFlags::stageOrder) != 0;
        }
    if (EnvToggles::mirrorTrajectoryEnabled() && position == r1.position && leaderEnd >= end)
        if (const auto trajectory = readMirrorTrajectory (part, block()->mirrorTrajectory, leaderStatus);
            trajectory && (trajectory->flags & Trajectory::RecordFlags::usable) == Trajectory::RecordFlags::usable)
            if (const auto& bounded = leaderTrajectoryBounds.of (*trajectory))
            {
                result.trajectory = *bounded;
                result.trajectoryPresent = true;
            }
}

/** The block runs paired; its status goes out when it has been processed. */
void BlockExchange::pairBlock (BlockExchangeResult& result, const BlockStatusFields& status) noexcept
{
    // Pairing ends the resync, so the first-block state and the re-pairing allowance are cleared
    // together; a later reset then starts with a fresh allowance.
    if (resyncPending)
    {
        firstBlock = resyncPending = resyncAfterPairing = false;
        rePair.clear();
    }
    // `local` must carry the paired state before `publishParams` runs, or the peer would read the
    // old one.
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
    // `spend` stands last, so the allowance is used only by blocks where a resync is pending and
    // the peer's part still fits. Once it refuses, the block falls through to the abandon below.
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
    // Added to the bits that `decideAgreement` and the timeline left, so that the detail keeps
    // each reason.
    exchangeDetail |= detail;
    if (resyncPending)
    {
        abandon (result, request, true);
        return;
    }
    // Role 2 may have no running pairing here and still count as lost: either it agreed and the
    // timeline refused, or its agreeing peer is waiting to re-pair. `peerAgrees` implies a peer,
    // which makes reading its state possible.
    const bool roleTwoLost =
        own.role == 2 && (agreed || (peerAgrees && peer->state == BlockExchangeState::waitingToRepair));
    if (pairRunning || roleTwoLost)
    {
        // A foreign peer or block offers nothing to resume with, so the pairing is abandoned.
        // Otherwise a fresh handshake follows.
        if (blockForeign || (detail & PairHandshake::Detail::foreignPeer) != 0)
            abandon (result, request, false);
        else
        {
            ++softResets;
            closeAndReset();
        }
        return;
    }

    // The first read was used up without agreement, so it is granted again; otherwise the next
    // block could not take the first-block route.
    if (firstRead && ! agreed)
        firstBlock = true;
    if (peerOk)
    {
        // The peer's epoch is acknowledged only once a handshake has been seen, and an epoch of 0
        // is not taken over.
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
    // Adopting changes `local`, so the finite flag is worked out again here; `peerIsUsable` relies
    // on it in the next block.
    if (PairHandshake::adoptDesiredSetOfRoleOne (local, roleOne))
    {
        adopted = AdoptedDesiredSet{local.setB, local.desiredChecksum, local.topologyEpoch};
        localSetsFinite = local.setsFinite();
    }
}

std::optional<AdoptedDesiredSet> BlockExchange::takeAdoptedDesiredSet() noexcept
{
    // Hands the set over once and leaves nothing behind, so a second call without a new adoption
    // returns no value.
    return std::exchange (adopted, std::nullopt);
}

void BlockExchange::stayIdle() noexcept
{
    local.state = BlockExchangeState::idle;
    local.pairingId = 0;
    // The epochs survive once a handshake has been seen, so that it can go on in the next block.
    // Before that they go back to 0.
    if (! handshakeSeen.load (std::memory_order_relaxed))
        local.pairingEpoch = local.acknowledgedPeerEpoch = 0;
    // Publishing comes before closing, so that the idle state is out while this end still has the
    // block open.
    publishParams();
    closeBlock();
}
}
