#pragma once

#include "link/LinkRole.h"
#include "link/control/BlockAccess.h"
#include "link/control/RoleClaim.h"
#include "link/realtime/BlockPeerView.h"
#include "link/realtime/PairHandshake.h"
#include "link/realtime/PairingHolds.h"
#include "link/realtime/PeerValueBounds.h"
#include "link/realtime/SyncedSwitches.h"
#include "link/realtime/TimelineContinuity.h"
#include "support/Clock.h"

#include <atomic>
#include <optional>

namespace Brennick
{

/** What the exchange tells the block path each block. */
struct BlockExchangeResult
{
    bool paired = false;
    bool notHeld = true;
    bool hold = false;        ///< the block must not run as a normal block
    bool pairingWait = false; ///< with `hold`: a wait for pairing rather than a loss
    bool rePairHold = false;  ///< just after a soft reset: the pair counts as active although not paired
    std::int32_t peerBlockCounter = 0;
    std::int64_t sharedPosition = -1; ///< when >= 0: the position role 2 adopts for this block
    std::array<float, SharedBlock::gainChannels> peerGains{};
    std::uint32_t peerGainFlags = 0; ///< bit i: peer gain i was taken
    bool peerStageOrder = false;
    Trajectory::MirrorTrajectoryRecord trajectory;
    bool trajectoryPresent = false;
};

/** One block as the processor hands it to the exchange. A sample rate or block size of 0 marks a block the
    processor cannot use. */
struct ExchangeRequest
{
    std::int64_t position = 0;
    std::uint32_t length = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t blockSize = 0;
    std::uint32_t timingMode = 0;
    std::uint32_t playbackEpoch = 0;
};

/** The parameter sets the processor publishes for the pair, with their generations. */
struct PublishedSets
{
    ParameterWords live{}, desired{}, rendered{};
    std::uint32_t liveChecksum = 0, desiredChecksum = 0, renderedChecksum = 0;
    std::uint32_t topologyEpoch = 0;
    std::uint32_t playbackEpoch = 0;
    bool offline = false;
    std::int64_t swapLanding = -1;
};

/** Role 1's desired set as role 2 took it over, for the processor's own desired set. */
struct AdoptedDesiredSet
{
    ParameterWords desired{};
    std::uint32_t desiredChecksum = 0;
    std::uint32_t topologyEpoch = 0;
};

/** What the exchange reads of the link it belongs to. All of it outlives the exchange. */
struct ExchangeLink
{
    BlockAccess& blocks;
    const RoleClaim& roles;
    const std::atomic<std::uint8_t>& group;
    const std::atomic<std::uint32_t>& sampleRate; ///< the link's format, for the reset announcement
    const std::atomic<std::uint32_t>& blockSize;
    const Clock& clock;
};

/** The per-block exchange of one end of the pair: each block it publishes what this end is about to process,
    reads what the peer published, and decides whether the block runs paired, holds, or runs alone.

    The block is taken with a lease in `exchangeBlock` and let go by `finishBlockExchange` or `closeHeldBlock`
    (or by the next reset): the mapping cannot go away under a block that is still being processed.

    [audio] `exchangeBlock`, `finishBlockExchange`, `closeHeldBlock`, `noteUnexchangedBlock`, the staging calls,
    `storePublishedSet`, `resetBlockExchange` and `takeResetRequest`; also the message thread while the host is not
    processing (prepare). [message] `checkBlockRecords`, `requestReset`. [any] the atomic readouts.
    Wait-free apart from the bounded record readers. */
class BlockExchange
{
public:
    explicit BlockExchange (const ExchangeLink& link) noexcept;

    BlockExchangeResult exchangeBlock (const ExchangeRequest& request) noexcept;
    void finishBlockExchange() noexcept;
    void closeHeldBlock() noexcept;
    void noteUnexchangedBlock (std::uint32_t length) noexcept;
    void resetBlockExchange (std::uint32_t timingMode, bool soft) noexcept;

    void stageSameBlockValues (const Trajectory::SameBlockValues& values) noexcept;
    void stageMirrorTrajectory (const Trajectory::MirrorTrajectoryRecord& trajectory) noexcept;
    void storePublishedSet (const PublishedSets& sets) noexcept;
    /** Role 1's desired set once role 2 has taken it over, once. */
    std::optional<AdoptedDesiredSet> takeAdoptedDesiredSet() noexcept;
    /** Written into the parameter part with the next publication. */
    void setOwnershipWord (std::uint32_t word) noexcept { local.ownershipWord = word; }
    void setAbCoalescingWord (std::uint32_t word) noexcept { local.abCoalescingWord = word; }
    void setAppliedGains (const std::array<float, SharedBlock::gainChannels>& gains) noexcept;

    /** [audio] The peer's parameter part as this block reads it: `openPeerView` at the block's start,
        `closePeerView` at its end. */
    const BlockPeerView& peerView() const noexcept { return peerParts; }
    void openPeerView() noexcept { peerParts.open(); }
    void closePeerView() noexcept { peerParts.close(); }

    /** [message] A connect or a role claim wants a fresh handshake: the audio thread resets at its next block,
        with the timing mode it last used, when nothing has run since its last reset. */
    void requestReset() noexcept { resetRequested.store (true, std::memory_order_release); }
    /** [message] A new connect starts the watch below afresh. */
    void forgetRecordChecks() noexcept { kick.clear(); }
    /** [message] The link tick's look at both records: kicks a fresh reset when both ends sit idle. */
    void checkBlockRecords() noexcept;

    /** [any] The peer's offline bit, as last read. */
    bool peerIsOffline() const noexcept { return peerOfflineBit.load (std::memory_order_acquire); }
    /** [audio] Takes the newer topology epoch last seen in the peer's part (0 none): each sighting is adopted once. */
    std::uint32_t takeNewerPeerTopologyEpoch() noexcept
    {
        return peerTopologyEpoch.exchange (0, std::memory_order_acq_rel);
    }
    /** [any] `firstBlock` is set and no block has run since the last reset. */
    bool awaitsFirstBlock() const noexcept { return resetPending.load (std::memory_order_acquire); }
    /** [any] A reset ended a pairing, and no block has paired since. */
    bool wasPaired() const noexcept { return pairLost.load (std::memory_order_acquire); }
    /** [audio] This end's parameter part as it is published. */
    const BlockParamsFields& localParams() const noexcept { return local; }
    /** [audio] The pairing the block held for this block runs under; pairing id 0 when none is held or the
        block is not paired. */
    SchedulePairing heldPairing() const noexcept;
    /** [audio] The peer's switch schedule, read from its parameter part in the held block now; none when no
        block is held or the part cannot be read. */
    std::optional<PeerSwitchPart> readPeerSwitchPart() const noexcept;
    /** [audio] This end's switch schedule goes into its parameter part, published at once. */
    void publishSwitchSchedule (const SwitchSchedule& schedule) noexcept;
    /** [audio] The switch values of the desired set this end publishes. */
    SwitchValues desiredSwitches() const noexcept;
    /** [audio] Moves at every reset. */
    std::uint32_t resetGeneration() const noexcept { return local.resetGeneration; }
    /** [any] Where this end's last exchanged block ended: the position it expects its next block at. */
    std::int64_t lastExchangedBlockEnd() const noexcept { return exchangedEnd.load (std::memory_order_acquire); }
    /** [any] Blocks paired in a row up to the last one exchanged. */
    std::uint32_t pairedInARow() const noexcept { return pairedRun.load (std::memory_order_relaxed); }
    std::uint32_t stage() const noexcept { return exchangeStage; }
    std::uint32_t detail() const noexcept { return exchangeDetail; }

private:
    struct BlockTokens;

    bool admitBlock (BlockExchangeResult& result, const ExchangeRequest& request, BlockTokens& tokens) noexcept;
    std::optional<BlockParamsFields> readPeer (const PairHandshake::OwnEnd& own) noexcept;
    bool peerIsUsable (BlockExchangeResult& result, const ExchangeRequest& request, bool peerFinite) noexcept;
    std::uint32_t changesSincePairedBlock (const ExchangeRequest& request) const noexcept;
    bool survivesChanges (BlockExchangeResult& result, const ExchangeRequest& request, const PairHandshake::OwnEnd& own,
                          const std::optional<BlockParamsFields>& peer, bool peerAgrees, bool& resumes) noexcept;
    std::uint32_t failedResumeDetail (int role, const std::optional<BlockParamsFields>& peer,
                                      bool peerAgrees) const noexcept;
    std::uint32_t candidatePairingId (const PairHandshake::OwnEnd& own, const BlockParamsFields& peer) noexcept;
    bool decideAgreement (const PairHandshake::OwnEnd& own, const std::optional<BlockParamsFields>& peer,
                          std::uint32_t candidate, bool peerAgrees, bool firstRead, bool resumes) noexcept;
    TimelineContinuity::Block timelineBlock (const ExchangeRequest& request, const BlockTokens& tokens) const noexcept;
    bool followTimeline (BlockExchangeResult& result, const ExchangeRequest& request, const BlockTokens& tokens,
                         bool firstRead) noexcept;
    void readLeaderExtras (BlockExchangeResult& result, const StatusRead& leaderStatus, std::int64_t position,
                           std::int64_t end) noexcept;
    void pairBlock (BlockExchangeResult& result, const BlockStatusFields& status) noexcept;
    void settleUnpaired (BlockExchangeResult& result, const ExchangeRequest& request, const PairHandshake::OwnEnd& own,
                         const std::optional<BlockParamsFields>& peer, bool peerAgrees, bool agreed,
                         bool firstRead) noexcept;
    void stayIdle() noexcept;
    void adoptDesiredSet (const BlockParamsFields& roleOne) noexcept;
    static PeerSwitchPart switchPartOf (const BlockParamsFields& peer, std::uint32_t sequence,
                                        const PairHandshake::OwnEnd& own) noexcept;

    void holdForPairing (BlockExchangeResult& result) noexcept;
    void waitForPeer (BlockExchangeResult& result) noexcept;
    void abandon (BlockExchangeResult& result, const ExchangeRequest& request, bool pairingWaitHold) noexcept;
    void closeAndReset() noexcept;
    void clearSchedule() noexcept;
    void announceReset (bool waitReset) noexcept;

    bool takeBlock() noexcept;
    void closeBlock() noexcept;
    void publishParams() noexcept;
    void publishStatus (const BlockStatusFields& status) noexcept;
    BlockStatusFields statusOf (const ExchangeRequest& request, std::int64_t position, std::uint32_t counter,
                                std::int64_t expected) const noexcept;
    std::int64_t expectedNextPosition() const noexcept;
    static bool isOffline (const ExchangeRequest& request) noexcept;
    bool pairingLostOrEnded() const noexcept { return pairRunning || resyncAfterPairing; }
    IpcSharedBlock* block() const noexcept { return lease ? lease->get() : nullptr; }
    std::uint32_t roleNumber() const noexcept { return static_cast<std::uint32_t> (link.roles.role()); }

    ExchangeLink link;
    std::optional<BlockLease> lease; ///< the block taken for the current block
    BlockPeerView peerParts;
    std::atomic<bool> open{false};
    BlockParamsFields local = initBlockParams();
    bool localSetsFinite = true; ///< `local.setsFinite()`, kept up to date wherever a set of `local` moves
    PairHandshake::PairingIdSource lastPairingSource;
    std::uint32_t lastPairingId = 0; ///< the id of `lastPairingSource`; 0 until one is worked out
    ParamsWriteNote published;       ///< `local` as last written, so that an unchanged part is not written again

    std::optional<BlockStatusFields> pendingStatus; ///< the paired block's status, published at its end
    std::optional<BlockStatusFields> lastPaired;    ///< the last paired block's status as it went out
    TimelineContinuity::LeaderTrack leader;
    TimelineContinuity::FollowerTrack follower;
    std::int64_t heldStart = 0, heldEnd = 0;
    PairingWait pairingWait;
    RePairHold rePair;

    bool pairRunning = false;
    bool firstBlock = true;
    bool resyncPending = false;
    bool resyncAfterPairing = false;
    bool holdAtBlockEnd = false;
    bool blockSinceReset = false;
    std::atomic<bool> handshakeSeen{false}; ///< the first agreed handshake of this exchange's life
    bool peerOk = false;                    ///< this block: the peer's part read and belongs
    bool resumesDirectly = false;
    bool blockForeign = false;
    std::optional<AdoptedDesiredSet> adopted;
    std::atomic<bool> peerOfflineBit{false};
    std::atomic<std::int64_t> exchangedEnd{0};
    std::atomic<std::uint32_t> peerTopologyEpoch{0};
    std::atomic<bool> pairLost{false};
    std::atomic<bool> pairingKick{false};
    std::atomic<bool> resetRequested{false};
    std::atomic<bool> resetPending{false}; ///< [any] `firstBlock` is set and nothing has run since the reset
    std::uint32_t timingMode = TimingMode::hostTimeline;
    std::uint32_t pairingEpochCounter = 0;
    std::uint32_t resetGenerationCounter = 0;
    std::uint32_t softResets = 0;

    std::optional<Trajectory::SameBlockValues> stagedValues;
    std::optional<Trajectory::MirrorTrajectoryRecord> stagedTrajectory;
    PeerValueBounds::KeptTrajectoryBounds leaderTrajectoryBounds;
    std::int64_t stagedPosition = 0, stagedLength = 0;

    PairingKick kick;
    std::atomic<std::uint32_t> pairedRun{0};
    std::uint32_t pairedBefore = 0;
    std::uint32_t exchangeStage = 0;
    std::uint32_t exchangeDetail = 0;
};

}
