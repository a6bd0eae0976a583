#pragma once

#include "link/realtime/LaneConsumption.h"
#include "link/realtime/LaneLink.h"
#include "link/realtime/LaneRecord.h"
#include "link/realtime/PendingPublications.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

/** The ten gain lanes that the two instances of a pair keep in step. Every change of a lane's gain is published as
    a `LaneChange` that names a landing on the shared timeline, so both ends ramp their stages on the same sample;
    while the instance is not linked the same records go to a local table of its own.

    The table keeps what this instance last published per lane (so that a new change starts where the last one
    stands: `continuationStart`), the gain each lane last applied, the publications the shared table refused (retried
    by the per-block flush) and the consumption bookkeeping.

    [any] `publishLane`, `publishLaneChange` and the single-word reads: lock-free, bounded; the message thread and
    the audio thread may publish at once. [audio] the flush, `storeLaneGain`, consumption.
    [message, or while no block runs] the resets. */
namespace Brennick
{
enum class Param : std::uint8_t;

struct LastPublished
{
    std::atomic<std::int64_t> landing{SharedBlock::noLanding};
    std::atomic<float> start{1.0f};
    std::atomic<float> target{1.0f};
    std::atomic<std::int32_t> rampLength{0};
};

/** A publication request. */
struct LanePublish
{
    int lane = 0;
    float target = 1.0f;
    std::int32_t requestedRamp = 0; ///< samples; 0: none given
    std::int64_t position = -1;     ///< negative: the current position
    bool rampIfLinked = false;      ///< ramp over the lead when linked and no ramp was given
    bool startFromCurrent = false;
};

class LaneTable
{
public:
    static constexpr int laneCount = static_cast<int> (SharedBlock::laneCount);

    LaneTable() noexcept;

    /** Lanes outside 0-9 are lane 0. */
    static int laneIndex (int lane) noexcept { return lane >= 0 && lane < laneCount ? lane : 0; }
    static std::optional<int> laneIndexOf (Param param) noexcept;
    static int partnerOf (int lane) noexcept;

    void publishLane (const LaneLink& link, const LanePublish& change) noexcept;
    /** A local edit of a gain or trim: lands one lead ahead when linked, and ramps over it. Others do nothing. */
    void publishLaneChange (const LaneLink& link, Param param, float targetGain, std::int64_t position) noexcept;

    /** [audio] Once per block: retries the refused publications whose recall has landed. */
    void flushPendingPublications (const LaneLink& link, std::int32_t lastLanded, std::int64_t blockStart, int n,
                                   RecallLandings* recalls) noexcept;

    /** [audio] The gain the block applied on a lane. */
    void storeLaneGain (int lane, float gain) noexcept;
    /** [audio] The block applied nothing on a lane: what it applied once no longer says what the lane plays. */
    void forgetLaneGain (int lane) noexcept;
    /** The lane's applied gain, when one was stored. */
    std::optional<float> laneGain (int lane) const noexcept;
    /** The start of a change on `lane` seen from its applied gain, or the reciprocal of its partner's. */
    float reciprocalGainFor (const LaneLink& link, int lane) const noexcept;

    /** [audio] The block at `position` of `n` samples has begun. */
    void setTimelinePosition (std::int64_t position, int n) noexcept;
    std::int64_t currentPosition() const noexcept { return current.load (std::memory_order_relaxed); }

    /** The newer of `known` and the block's recall generation; `known` when the block cannot say. */
    std::int32_t currentRecallGeneration (const LaneLink& link, std::int32_t known) const noexcept;

    /** [audio] Takes a structure change of the peer, when one was noted, and restarts the shared bookkeeping.
        True when it did: a recall armed under the structure before is no longer this end's to land. */
    bool restartOnStructureChange (const LaneLink& link) noexcept;
    /** [audio] See `LaneConsumption::consumeLaneChange`; a structure change of the peer restarts the shared
        bookkeeping first. */
    bool consumeLaneChange (const LaneLink& link, int lane, std::int64_t position, int n, std::int32_t expected,
                            bool mayUseDeferred, DueLaneChange& answer) noexcept;
    LaneConsumption& consumption() noexcept { return consumer; }
    const LaneConsumption& consumption() const noexcept { return consumer; }

    /** prepareToPlay and a sample-rate change: every lane at unity, nothing pending, nothing old taken. */
    void resetLanesToUnity (IpcSharedBlock* block) noexcept;
    /** The A/B controller's reset of the local side. */
    void resetLaneState() noexcept;
    /** A staged synced recall: no change of this end is on its way any more. */
    void forgetPublished() noexcept;
    /** A connect: nothing applied, nothing published. */
    void forgetAppliedGains() noexcept;

    PendingCounters& pendingCounters() noexcept { return counters; }
    LaneChange& localRecord (int lane) noexcept { return local[static_cast<std::size_t> (laneIndex (lane))]; }
    /** The own lane records, which the local side of a synced recall fills. */
    std::span<LaneChange, SharedBlock::laneCount> localRecords() noexcept { return local; }
    const LastPublished& lastPublished (int lane) const noexcept
    {
        return published[static_cast<std::size_t> (laneIndex (lane))];
    }
    const PendingLaneChange& pending (int lane) const noexcept
    {
        return pendingChanges[static_cast<std::size_t> (laneIndex (lane))];
    }

private:
    struct AppliedGain
    {
        std::atomic<float> gain{1.0f};
        std::atomic<bool> present{false};
    };

    /** `position`: where the publication is made, from which `landing` lies the lead ahead. */
    float continuationStart (const LaneLink& link, int lane, std::int64_t position,
                             std::int64_t landing) const noexcept;
    /** The newest change of `lane` that this instance or the peer published on the timeline at `position`. */
    std::optional<LaneChangeValues> latestPublished (const LaneLink& link, int lane,
                                                     std::int64_t position) const noexcept;
    bool alreadyOnItsWay (int lane, float target, std::int64_t landing, std::int64_t lead) const noexcept;
    void remember (int lane, std::int64_t landing, float start, float target, std::int32_t ramp) noexcept;
    void deferRefused (int lane, const LanePublish& change, std::uint8_t startFromCurrent,
                       std::int32_t blockingGeneration) noexcept;
    void flushPendingLane (const LaneLink& link, int lane, std::int32_t blockRecall, std::int32_t lastLanded,
                           std::int64_t blockStart, int n, RecallLandings* recalls) noexcept;
    void emptyPending() noexcept;
    void writeUnity (LaneChange& record) noexcept;

    std::array<LaneChange, SharedBlock::laneCount> local;
    std::array<LastPublished, SharedBlock::laneCount> published;
    std::array<AppliedGain, SharedBlock::laneCount> applied;
    std::array<PendingLaneChange, SharedBlock::laneCount> pendingChanges;
    PendingCounters counters;
    std::atomic<std::int64_t> current{0};
    LaneConsumption consumer{local};
};

}
