#pragma once

#include "engine/ParameterSnapshot.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>

/** The processor's parameter sets: live (what the parameters say), desired (what the pair has agreed on), committed
    (the routing in force), rendered (frozen for an offline render), and the swap-hold and barrier copies the block
    reads while a stage-order change or an A/B load is pending. Once per block `publish` refreshes them and decides
    when a change of the stage order commits; the routing record keeps the committed set for the saved state.
    [audio] `publish`, `writeRoutingRecord` and the set accessors; the message thread only while the host is not
    processing (a restored state). `readRoutingRecord` [any]. */
namespace Brennick
{

/** What this instance can see of the peer's published sets: read from the peer's part of the block, it is the
    peer's, and its reset generation is not 0. */
struct PeerSetView
{
    int role = 0;                   ///< 1 or 2
    bool liveStageOrder = false;    ///< the peer's live `swapChannels` is on
    bool desiredStageOrder = false; ///< the peer's desired `swapChannels` is on
    std::int64_t swapLanding = -1;  ///< where the peer lands its committed stage-order change
    bool offline = false;           ///< the peer renders offline
};

/** The peer's applied own-stage gains (linear, L R M S), NaN where one cannot be read, as `read (owner)` gives them;
    all NaN without a reader. */
struct PeerGainsReader
{
    using Gains = std::array<float, 4>;
    static constexpr float nanGain = std::numeric_limits<float>::quiet_NaN();

    const void* owner = nullptr;
    Gains (*read) (const void* owner) noexcept = nullptr;

    Gains operator()() const noexcept
    {
        return read != nullptr ? read (owner) : Gains{nanGain, nanGain, nanGain, nanGain};
    }
};

/** What the block tells the publication. */
struct PublishContext
{
    bool commitAll = false;     ///< a full resynchronisation: the desired set takes the live set at once
    bool offline = false;       ///< the host renders offline
    std::int64_t position = -1; ///< the block's timeline position, -1 from `prepareToPlay`
    bool frozen = false;        ///< a recall transaction owns the live set
    bool preparing = false;     ///< called from `prepareToPlay`: a render that follows starts afresh
    int preparedBlockSize = 1;
    double nowMs = 0.0;

    int role = 0;                      ///< the link's role, 0 without one
    bool linked = false;               ///< the link flag of the hysteresis
    bool pairRunning = false;          ///< the previous block ran paired (or held for a re-pair)
    const PeerSetView* peer = nullptr; ///< null when the peer's part cannot be read
    /** Reads the peer's applied own-stage gains; asked only when a hold copy is taken, which few blocks do. */
    PeerGainsReader peerAppliedGains;
    /** A newer topology epoch the exchange saw in the peer's part, 0 none. */
    std::uint32_t seenTopologyEpoch = 0;

    static constexpr float nanGain = PeerGainsReader::nanGain;
};

/** The committed set with its generations, as the saved state stores it. */
struct MsRoutingRecord
{
    std::array<std::uint32_t, numSnapshotParams> committedWords{};
    std::uint32_t liveChecksum = 0;
    std::uint32_t committedChecksum = 0;
    std::uint32_t topologyEpoch = 0;
    std::uint32_t renderedChecksum = 0;

    bool valid() const noexcept { return liveChecksum != 0 && committedChecksum != 0 && topologyEpoch != 0; }
};

enum class RecallKind : std::uint8_t
{
    noRecall = 0,
    presetOrTransaction = 1,
    abLoad = 2,
    hostRestore = 3,
};

class ParameterSets
{
public:
    static constexpr int swapIndex = 6;
    static constexpr int remoteSwapIndex = 18;
    static constexpr int stageOrderWindowBlocks = 64;
    static constexpr double stageOrderWindowMs = 250.0;

    /** The first values read: every set starts equal to them, and the first routing record is written. */
    explicit ParameterSets (const ParameterSnapshot& first) noexcept;
    /** Refreshes the sets from the current values. */
    void publish (const ParameterSnapshot& current, const PublishContext& context) noexcept;

    const ParameterSnapshot& live() const noexcept { return liveSet; }
    const ParameterSnapshot& desired() const noexcept { return desiredSet; }
    const ParameterSnapshot& committed() const noexcept { return committedSet; }
    const ParameterSnapshot& rendered() const noexcept { return renderedSet; }
    const ParameterSnapshot& swapHold() const noexcept { return swapHoldSet; }
    const ParameterSnapshot& barrier() const noexcept { return barrierSet; }
    bool swapHoldValid() const noexcept { return swapHoldTaken; }
    bool barrierValid() const noexcept { return barrierTaken; }

    /** True when the mid/side stage comes first. */
    bool stageOrderFlag() const noexcept { return stageOrder; }
    std::int64_t swapLandingPosition() const noexcept { return swapLanding; }
    void forgetSwapLanding() noexcept { swapLanding = -1; }
    std::uint32_t topologyEpoch() const noexcept { return epoch; }
    std::uint32_t liveSetChecksum() const noexcept { return liveChecksum; }
    std::uint32_t desiredSetChecksum() const noexcept { return desiredChecksum; }
    std::uint32_t renderedSetChecksum() const noexcept { return renderedChecksum; }

    /** [any] A recall is pending, and of which kind. Raised and cleared by the recall transactions. */
    bool recallPending() const noexcept { return recallFlag.load (std::memory_order_acquire); }
    RecallKind recallKind() const noexcept { return recallKindByte.load (std::memory_order_acquire); }
    void markRecall (RecallKind kind) noexcept;
    void clearRecall() noexcept;

    /** [message] A host state restored before the first prepare: the sets start from the saved routing record when
        it is sound, else from what they held, with the live set taken from `live`. The next publish keeps them. */
    void seedFromRestore (const ParameterSnapshot& live, const std::optional<MsRoutingRecord>& restored) noexcept;

    /** The pair's in end has other desired values: this end takes them, with their generation and topology epoch. */
    void adoptDesired (const ParameterSnapshot& desired, std::uint32_t generation,
                       std::uint32_t topologyEpoch) noexcept;

    /** [message] The next offline block latches the rendered set afresh (a restored state is a new start). */
    void requestFreshRender() noexcept { freshRenderRequested.store (true, std::memory_order_release); }

    /** A copy of `source` whose own stage gains hold the reciprocals of the peer's applied gains (when so
        configured and a role is held), so that a held image keeps the pair cancelling. */
    static ParameterSnapshot holdPeerReciprocalGains (const ParameterSnapshot& source,
                                                      const PublishContext& context) noexcept;

    /** The committed bypass entries follow what the block applied; the committed checksum follows. */
    void commitBypassFlags (bool bypass, bool stereoChain, bool midSideChain) noexcept;
    void writeRoutingRecord() noexcept;
    /** At most 64 attempts; an invalid record when the writer never let go. */
    MsRoutingRecord readRoutingRecord() const noexcept;

private:
    void refreshLive (const ParameterSnapshot& candidate) noexcept;
    void commitEverything() noexcept;
    void followRoleOneStageOrder (const PublishContext& context) noexcept;
    void commitStageOrder (const PublishContext& context) noexcept;
    bool peerShowsTheSameOrder (const PublishContext& context) const noexcept;
    void adoptStageOrder (std::int64_t landing) noexcept;
    void trackStageOrderWindow (const PublishContext& context) noexcept;
    void takeHoldCopies (const PublishContext& context) noexcept;
    void updateCommitted() noexcept;
    void updateRenderedAndFlag (const PublishContext& context) noexcept;
    void refreshRenderedSet() noexcept;
    void adoptSeenTopologyEpoch (std::uint32_t seen) noexcept;
    void raiseEpoch() noexcept;
    bool stageOrderChangePending() const noexcept;

    ParameterSnapshot liveSet, desiredSet, committedSet, renderedSet, swapHoldSet, barrierSet;
    std::uint32_t liveChecksum = 0, desiredChecksum = 0, committedChecksum = 0, renderedChecksum = 0;
    RememberedParameterHash committedHash; ///< the committed set changes rarely, and is hashed every block
    std::uint32_t epoch = 1;               ///< the topology epoch: 1 at start, never 0 once counting
    std::int64_t swapLanding = -1;
    bool initialised = false;
    bool stageOrder = false;
    bool renderLatched = false;
    bool swapHoldTaken = false;
    bool barrierTaken = false;

    int windowBlocks = 0;
    double windowDeadlineMs = 0.0;
    bool windowOpen = false;
    bool onlyOrderDiffers = false;
    bool overdue = false;

    std::atomic<bool> freshRenderRequested{false};
    std::atomic<bool> recallFlag{false};
    std::atomic<RecallKind> recallKindByte{RecallKind::noRecall};

    static constexpr std::size_t routingWords = numSnapshotParams + 4; ///< the committed words, then the generations
    std::array<std::uint32_t, 4> routingGenerations() const noexcept;
    bool routingRecordHolds() const noexcept;

    struct alignas (64) RoutingRecordWords
    {
        std::atomic<std::uint32_t> sequence{0};
        std::array<std::atomic<std::uint32_t>, routingWords> words{};
    } routing;
    std::array<std::uint32_t, routingWords> recorded{}; ///< what the last write put into `routing.words`
    bool recordWritten = false;
};

}
