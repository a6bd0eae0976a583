#pragma once

#include "link/realtime/BlockLaneChanges.h"
#include "link/realtime/DueLaneChange.h"
#include "link/realtime/LaneLink.h"
#include "link/realtime/LaneRecord.h"

#include <array>
#include <atomic>
#include <cstdint>

/** Which published lane change is due in a block: the instance's own local table first, then the shared table,
    with a held copy of a future change, a small queue for synced-recall changes, the late and expired rules and a
    fail-closed rule after repeated late changes. Each change is taken at most once: the sequence word of the
    record last taken is remembered per lane.
    [audio] Everything, except `noteStructureEpochChanged` [any] and `restart` [message, while no block runs]. */
namespace Brennick
{

/** What one look at one record found. */
struct TakenLaneChange
{
    DueLaneChange change;
    bool due = false;
    bool late = false;
    bool expired = false;
};

/** Takes the change of `record` that is due in the window [windowStart, windowStart + n), marking the record
    seen in `lastSeen` when it is taken, dropped or already past. `trusted` is false for records from the block,
    whose gains are kept within the parameter range and whose malformed positions and lengths are dropped. */
TakenLaneChange takeDueLaneChange (const LaneChange& record, std::uint32_t& lastSeen, std::int64_t windowStart, int n,
                                   std::int32_t expected, std::int64_t blockSize, bool trusted) noexcept;

class LaneConsumption
{
public:
    static constexpr int queueCapacity = 4;
    static constexpr int failStreakLimit = 2;

    /** The local table must outlive this. */
    explicit LaneConsumption (const std::array<LaneChange, SharedBlock::laneCount>& localTable) noexcept;

    /** The change of `lane` due in the block at `position` (this instance's timeline) of `n` samples, under the
        expected recall generation. `mayUseDeferred` is false while the block reads a frozen parameter image. */
    bool consumeLaneChange (const LaneLink& link, int lane, std::int64_t position, int n, std::int32_t expected,
                            bool mayUseDeferred, DueLaneChange& answer) noexcept;
    /** Keeps a due recall change for later while the parameter image is frozen. */
    void deferFrozenChange (int lane, const DueLaneChange& due) noexcept;

    /** `current` is the position that follows the last block. */
    bool hasPendingLaneChange (const LaneLink& link, int lane, std::int32_t generation,
                               std::int64_t current) const noexcept;
    bool isInLandingWindow (const LaneLink& link, int lane, std::int64_t position) const noexcept;
    bool isLaneChangeNear (const LaneLink& link, int lane, std::int32_t generation,
                           std::int64_t position) const noexcept;

    /** For each lane of `request`: `isInLandingWindow`, `consumeLaneChange` (empty when nothing is due) and
        `hasPendingLaneChange`, in that order. A quiet lane is answered without looking further. */
    void takeBlockChanges (const LaneLink& link, const BlockLaneRequest& request, std::int64_t current,
                           BlockLaneChanges& answer) noexcept;
    /** Neither of the lane's records moved since it was last taken, and nothing of it is held or queued: no change
        can be due on it, its landing window is shut and nothing is on its way. Two loads of sequence words. */
    bool quiet (const LaneLink& link, int lane) const noexcept;

    /** [any] The peer's structure changed: the next consumption treats the whole shared table as old. */
    void noteStructureEpochChanged() noexcept { structureEpochChanged.store (true, std::memory_order_release); }
    /** True once when the structure changed since the last call; the caller restarts the shared bookkeeping.
        Nearly every call finds nothing noted, and a load spares it the locked exchange; a note the load just
        misses is taken by the next call, as though it had come a moment later. */
    bool takeStructureEpochChange() noexcept
    {
        return structureEpochChanged.load (std::memory_order_relaxed) &&
               structureEpochChanged.exchange (false, std::memory_order_acq_rel);
    }
    /** Everything now in the shared table is old. */
    void forgetShared (const IpcSharedBlock* block) noexcept;
    /** Everything now in the shared table belongs to the structure before, except the entries of the recall the
        block names: a recall that regroups changes the structure itself, and its entries are the new one's. */
    void forgetOldStructure (const IpcSharedBlock& block) noexcept;
    /** Everything now in the local table is old. */
    void forgetLocal() noexcept;
    void restart (const IpcSharedBlock* block) noexcept;

    /** [any] Samples the out instance adds to shared landings (0 unless chain compensation applies). */
    void setAppliedCompensation (std::int64_t samples) noexcept { compensationSamples.store (samples); }
    std::int64_t appliedCompensation() const noexcept { return compensationSamples.load (std::memory_order_relaxed); }

    /** The recall queue of a lane, oldest first. */
    int failStreak (int lane) const noexcept { return lanes[index (lane)].failStreak; }

private:
    struct RecallQueue
    {
        std::array<DueLaneChange, queueCapacity> entries{};
        int head = 0;
        int count = 0;

        DueLaneChange& at (int i) noexcept { return entries[static_cast<std::size_t> ((head + i) % queueCapacity)]; }
        const DueLaneChange& at (int i) const noexcept
        {
            return entries[static_cast<std::size_t> ((head + i) % queueCapacity)];
        }
        void popFront() noexcept;
        void push (const DueLaneChange& entry) noexcept;
        /** Replaces the entry of the same generation, or else appends (dropping the oldest when full). */
        void put (const DueLaneChange& entry) noexcept;
    };

    struct LaneState
    {
        std::uint32_t lastSeenShared = 0;
        /// A peer's recall from its start forgets the local records from the message thread while blocks run; a
        /// sequence the block takes at the same moment may win, which is harmless since those records then hold
        /// unity with no landing.
        std::atomic<std::uint32_t> lastSeenLocal{0};
        int failStreak = 0;
        bool heldActive = false;
        DueLaneChange held;
        RecallQueue queue;
    };

    static std::size_t index (int lane) noexcept;
    /** The consumption's switches, taken from the process-wide ones when it is made. */
    struct Switches
    {
        bool recallQueue = false;
        bool freezeDefer = false;
        bool pairGeneration = false;
        bool noFailClosed = false;
        bool expiryOnly = false;
    };

    bool queueInUse() const noexcept { return switches.recallQueue || switches.freezeDefer; }
    void countLateChange (LaneState& state, const TakenLaneChange& shared, const LaneLink& link) noexcept;
    void dropSupersededQueued (LaneState& state, std::int32_t generation) noexcept;
    bool takeQueued (LaneState& state, std::int64_t sharedStart, int n, std::int32_t expected, std::int64_t blockSize,
                     DueLaneChange& taken) noexcept;
    bool takeHeld (LaneState& state, std::int64_t sharedStart, int n, std::int64_t blockSize,
                   DueLaneChange& taken) noexcept;
    void holdFutureChange (LaneState& state, const LaneChange& record, std::int64_t sharedStart, int n) noexcept;
    void queueFutureRecall (LaneState& state, const LaneChange& record) noexcept;
    bool sharedChangeNear (const LaneLink& link, int lane, std::int32_t generation,
                           std::int64_t position) const noexcept;

    const std::array<LaneChange, SharedBlock::laneCount>& local;
    const Switches switches;
    mutable LaneReach reach;
    std::array<LaneState, SharedBlock::laneCount> lanes{};
    std::atomic<bool> structureEpochChanged{false};
    std::atomic<std::int64_t> compensationSamples{0};
};

}
