#pragma once

#include "engine/GainPath.h"
#include "engine/GainRamps.h"
#include "engine/PairTracking.h"
#include "engine/PendingChange.h"
#include "link/realtime/DueBypassChange.h"
#include "link/realtime/DueLaneChange.h"
#include "link/realtime/LanePort.h"

#include <array>
#include <atomic>
#include <cstdint>

/** The target of each of the instance's six own gain lanes (its L, R, M, S stages, the input trim and the output
    trim), and how a block moves them: they follow the parameters, a remote change lands on its exact sample and
    holds its lane until the parameter catches up, a recall moves them all at once, and a pair that drifted apart
    is rescued by publishing the parameter again so that both ends land it together.

    `LaneTargets` is the state that lasts from block to block; `LaneBlockLandings` is one block's pass over it.
    [audio] Not thread-safe, except the atomics marked [any]; `prepare` and `resetTimingSlots` also run from
    `prepareToPlay`. */
namespace Brennick
{

enum class LaneSlot : int
{
    left,
    right,
    mid,
    side,
    trim,
    remTrim,
};

inline constexpr int numLaneSlots = ownLaneCount;
inline constexpr int numStageSlots = 4;

/** The bypass routes in force this block. */
struct BypassRoutes
{
    bool all = false;
    bool stereoChain = false;
    bool midSideChain = false;

    bool leftRightAtUnity() const noexcept { return all || stereoChain; }
    bool midSideAtUnity() const noexcept { return all || midSideChain; }
};

/** The three effective bypass flag bytes the block applies: all, stereo chain, mid/side chain. [any] to read. */
struct EffectiveBypass
{
    std::atomic<bool>& all;
    std::atomic<bool>& stereoChain;
    std::atomic<bool>& midSideChain;

    BypassRoutes routes() const noexcept;
    std::atomic<bool>& flag (int kind) const noexcept;
};

/** Answers whether a pending recall may land now, taking it when so. */
class RecallReadiness
{
public:
    virtual ~RecallReadiness() = default;
    /** [audio] */
    virtual bool takePendingChange (PendingChange::Token token) noexcept = 0;
};

/** What one block tells its lanes. */
struct LaneBlock
{
    std::int64_t position = 0;
    int numSamples = 0;
    double sampleRate = 0.0; ///< 0 while unknown
    double nowMs = 0.0;

    int role = 1;
    bool paired = false;
    bool pairedOrHold = false;
    bool pairActive = false;

    std::array<float, numLaneSlots> newValues{1, 1, 1, 1, 1, 1}; ///< slot gains from the parameter image
    StageGains partner;                                          ///< the other end's stage gains
    /** Raw values, linear: set only while a recall is pending, the one thing that publishes them. */
    std::array<float, SharedBlock::laneCount> rawLaneGains{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    bool trimApplies = true;
    bool remTrimApplies = true;
    bool stereoUngroup = false;
    bool midSideUngroup = false;

    bool readsSet = false;        ///< the block reads a frozen parameter image
    bool barrierCommits = false;  ///< the shared barrier commits in this block
    bool barrierSetInUse = false; ///< the image is the barrier set
    bool catchUpRequested = false;
    bool laneTrackingReset = false;
    bool laneTimingRestart = false; ///< the link rose: every lane's timing starts from this block
    bool waitWindowActive = false;
    std::int32_t recallGeneration = 0;

    PendingChange::Token pendingToken = 0;
    RecallReadiness* readiness = nullptr;

    PeerStageRecords peer; ///< the peer's same-block records and the stage order on both ends

    DueBypassChanges flagChanges{}; ///< all, stereo chain, mid/side chain
};

/** The process-wide switches the lanes follow, taken once when the lanes are made: the block reads plain fields.
    [message] `fromEnvironment`. */
struct LaneSwitches
{
    bool noRescue = false;
    bool askPeer = false;
    bool pairRescue = false;
    bool follower = false;
    bool align = false;
    bool abFreeze = false;
    bool frozenImageWait = false;
    bool catchUp = false;
    bool recallQueue = false;
    bool freezeNoStomp = false;
    int hostRowMode = 0; ///< 0, 1 or 2
    bool noLocalWrite = false;
    bool freezeKeep = false;
    bool sampleStale = false;
    int sharedRamp = 0; ///< bits 0..2
    bool freezeDefer = false;

    static LaneSwitches fromEnvironment();
};

class LaneTargets
{
public:
    void prepare (const std::array<float, numLaneSlots>& targets) noexcept;
    /** The held marks of remote landings go: the lanes follow the parameters again. */
    void clearPendingEventFlags() noexcept { held.fill (0); }
    /** Every lane counts as fired at `nowMs` (on the block path's clock) and as agreeing with its parameter. */
    void resetTimingSlots (double nowMs) noexcept;

    float target (LaneSlot slot) const noexcept { return targets[static_cast<std::size_t> (slot)]; }
    bool isHeld (LaneSlot slot) const noexcept { return held[static_cast<std::size_t> (slot)] != 0; }

    /** [any] The generation of the last recall change that reached its landing sample. */
    std::int32_t lastLandedRecallGeneration() const noexcept
    {
        return lastLandedRecall.load (std::memory_order_acquire);
    }
    /** [message, while no block runs] A recall the pair staged before this instance took part in it is not this
        instance's to land: unless it has landed one of its own, `generation` counts as its last landed recall. */
    void adoptLandedRecall (std::int32_t generation) noexcept
    {
        if (generation != 0 && lastLandedRecall.load (std::memory_order_relaxed) == 0)
            lastLandedRecall.store (generation, std::memory_order_release);
    }
    /** [any] The recall id the last recall transition ran for. */
    std::uint32_t localRecallKey() const noexcept { return recallKey.load (std::memory_order_acquire); }
    /** [any] The instance left the shared block whose recalls the key names (it joined another group): the next
        block starts without a key. Kept, the key would name a recall the new block never stages, and the shared
        barrier would hold the lanes for it for good. */
    void leaveRecallKeyBehind() noexcept { keyLeftBehind.store (true, std::memory_order_release); }
    /** [audio] The local recall key as the block expects a recall by: 0 from the first block after the key was left
        behind, until a recall transition runs again. */
    std::uint32_t blockRecallKey() noexcept;

private:
    friend class LaneBlockLandings;

    std::array<float, numLaneSlots> targets{1, 1, 1, 1, 1, 1};
    std::array<std::uint8_t, numLaneSlots> held{};
    std::array<std::int32_t, numLaneSlots> laneRecallGeneration{};
    std::atomic<std::int32_t> lastLandedRecall{0};
    std::atomic<std::uint32_t> recallKey{0};
    std::atomic<bool> keyLeftBehind{false};

    std::array<double, SharedBlock::laneCount> laneFireTimeMs{};
    std::array<double, SharedBlock::laneCount> laneMismatchSinceMs{};
    std::array<std::int64_t, SharedBlock::laneCount> laneStaleSince{};
    std::array<double, SharedBlock::laneCount> laneFollowSinceMs{};
    std::array<std::int64_t, SharedBlock::laneCount> laneWaitSince{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::array<std::int64_t, SharedBlock::laneCount> rowLandingPosition{};

    PairTracking tracking;
    const LaneSwitches switches = LaneSwitches::fromEnvironment();
};

/** One block's pass over the lanes: fetch the due changes, move the targets, run a due recall, land what is due at
    sample 0 and hand the targets to the ramps; then, as the sample loop's `LandingHook`, land what is due at each
    later sample. Lives on the audio thread's stack for one block. */
class LaneBlockLandings final : public LandingHook
{
public:
    /** `port` is null without a link. */
    LaneBlockLandings (LaneTargets& state, GainRamps& ramps, LanePort* port, const LaneBlock& block,
                       const EffectiveBypass& bypass) noexcept;

    /** Everything up to and including the landings at sample 0. */
    void run() noexcept;

    void landAt (int index) noexcept override { landDueChangesAt (index); }

    /** A lane change was fetched for an own lane, or a flag change is due: the block cannot take the fast path. */
    bool anythingDue() const noexcept;
    /** A lane or flag change is due after the block's first sample: the sample loop must land it there. */
    bool landsAfterFirstSample() const noexcept;
    /** Something landed after the block's first sample. */
    bool landedAfterFirstSample() const noexcept { return landedLate; }

    /** The lane of a slot under the block's role. */
    int laneOf (int slot) const noexcept;

private:
    void fetchDueChanges() noexcept;
    void dropFrozenChanges() noexcept;
    void updateTargets() noexcept;
    void keepFrozenTargets() noexcept;
    void runRecallTransition() noexcept;
    void applyLaneTargets() noexcept;
    void landDueChangesAt (int index) noexcept;

    void updateLaneTarget (int slot) noexcept;
    bool isStale (int slot, float target, float newValue, bool pairMode) noexcept;
    bool staleOverriddenByRecentEdit (int slot, bool stale, bool pairMode) const noexcept;
    bool waitsForFrozenImage (int lane, float target, float newValue, bool pairMode, bool stale,
                              bool remotePending) noexcept;
    bool remoteChangeOnItsWay (int slot) const noexcept;
    bool leavesStaleTargetAlone (int slot) noexcept;
    bool rescueDriftedLane (int lane, float newValue) noexcept;
    bool landingRampOwnsLane (int slot) const noexcept;

    void trackPeerGains (BypassRoutes routes, std::array<float, numStageSlots>& stageTargets) noexcept;

    bool landsNow (int slot, const DueLaneChange& change) const noexcept;
    void land (int slot, const DueLaneChange& change, std::int64_t position) noexcept;
    void scheduleLandingRamp (int slot, const DueLaneChange& change, std::int64_t position) noexcept;
    bool landFlagsAt (int index) noexcept;

    bool ungrouped (int lane) const noexcept;
    int rowOf (int slot) const noexcept;
    bool pendingInRecall (int slot, bool hasFlags, bool newer) const noexcept;
    GainRamp& rampOf (int slot) noexcept;
    std::int64_t samplesIn (double seconds) const noexcept;
    double effectiveRate() const noexcept;

    LaneTargets& lanes;
    GainRamps& ramps;
    LanePort* port;
    const LaneBlock& block;
    const EffectiveBypass& bypass;
    const LaneSwitches& switches;
    BlockLaneChanges fetched; ///< the due changes, each lane's landing window as the block found it, what follows
    std::array<bool, numLaneSlots> pendingFetched{}; ///< `fetched.pending` still answers for the lane
    bool landedLate = false;
};

}
