/*
 * Turns requests for a new lane gain into timed change records, choosing where each lands, how
 * long it ramps and from which gain it starts. While linked, a change goes through the guarded
 * write into the shared block; otherwise it goes into the local records and lands at once. A
 * refused shared write is parked per lane, and the per-block flush retries it, keeps it waiting or
 * drops it. Successful publications are remembered, and together with the applied gains they
 * decide where the next change starts. Resets and structure changes begin a new epoch before
 * emptying the parked changes, so that a leftover from the earlier epoch is recognised and
 * dropped.
 */
#include "link/realtime/LaneTable.h"

#include "parameters/ParameterTable.h"

#include "support/EnvToggles.h"
#include "support/MainSequenceLock.h"

#include <algorithm>
#include <cmath>

namespace Brennick
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
constexpr int trimLane = 8;
constexpr int remTrimLane = 9;

// Indexed by lane. The pairing is symmetric: 0 gives 4 and 4 gives 0, and the trims 8 and 9 give
// each other.
constexpr std::array<int, LaneTable::laneCount> partnerLanes{4, 5, 6, 7, 0, 1, 2, 3, 9, 8};

// Sanitised before the division and again after it, so both the divisor and the result are within
// what a lane gain may be.
float reciprocalOf (float gain) noexcept
{
    return sanitizeLaneGain (1.0f / sanitizeLaneGain (gain));
}

// The caller must hold the record's guard. A stamp of 0 marks the record empty, so the other
// fields can keep their old values.
void clearPending (PendingLaneChange& record) noexcept
{
    record.stamp.store (0, relaxed);
    record.blockingGeneration.store (0, relaxed);
}
}

// Stores directly, without the sequence guard, and leaves the word at 0, which `readLaneChange`
// reports as never written.
LaneTable::LaneTable() noexcept
{
    for (auto& record : local)
    {
        record.sequence.store (0, relaxed);
        record.landing.store (SharedBlock::noLanding, relaxed);
        record.start.store (1.0f, relaxed);
        record.target.store (1.0f, relaxed);
        record.rampLength.store (0, relaxed);
        record.startFromCurrent.store (0, relaxed);
        record.generation.store (0, relaxed);
    }
}

std::optional<int> LaneTable::laneIndexOf (Param param) noexcept
{
    const auto lane = info (param).gainLane;
    return lane >= 0 ? std::optional<int> (lane) : std::nullopt;
}

int LaneTable::partnerOf (int lane) noexcept
{
    return partnerLanes[static_cast<std::size_t> (laneIndex (lane))];
}

std::optional<float> LaneTable::laneGain (int lane) const noexcept
{
    const auto& entry = applied[static_cast<std::size_t> (laneIndex (lane))];
    if (! entry.present.load (relaxed))
        return std::nullopt;
    return sanitizeLaneGain (entry.gain.load (relaxed));
}

void LaneTable::storeLaneGain (int lane, float gain) noexcept
{
    auto& entry = applied[static_cast<std::size_t> (laneIndex (lane))];
    entry.gain.store (sanitizeLaneGain (gain), relaxed);
    entry.present.store (true, relaxed);
}

void LaneTable::forgetLaneGain (int lane) noexcept
{
    // Only the flag falls; the stored gain stays but is no longer read through `laneGain`.
    applied[static_cast<std::size_t> (laneIndex (lane))].present.store (false, relaxed);
}

float LaneTable::reciprocalGainFor (const LaneLink& link, int lane) const noexcept
{
    // Unlike the accessors, which map a bad index to lane 0, this answers unity for one.
    if (lane < 0 || lane >= laneCount)
        return 1.0f;
    if (const auto own = laneGain (lane))
        return *own;
    // With the stage order swapped, the partner's gain acts on the other stage: no reciprocal to seed from.
    if (! EnvToggles::t247Swapseed() && link.swapChannelsOn)
        return 1.0f;
    if (const auto partner = laneGain (partnerOf (lane)))
    {
        // A partner at 4.0 gives 0.25. The result is floored at 0.000001, and a non-finite
        // quotient falls back to unity.
        const float r = 1.0f / sanitizeLaneGain (*partner);
        return std::isfinite (r) ? std::max (r, 1.0e-6f) : 1.0f;
    }
    return 1.0f;
}

void LaneTable::setTimelinePosition (std::int64_t position, int n) noexcept
{
    // Holds the end of the block: position 1000 with 512 samples stores 1512. A publication made
    // without a position therefore counts from where the next block is expected to begin.
    current.store (n > 0 ? saturatingAdd (position, n) : position, relaxed);
}

/** The change that stands last on `lane`: the one this instance published, or the peer's when the peer published
    the lane after it (the shared record then lands later). Empty when no change with a landing is known. */
std::optional<LaneChangeValues> LaneTable::latestPublished (const LaneLink& link, int lane,
                                                            std::int64_t position) const noexcept
{
    // A change landing further ahead than any publication reaches was made on a timeline the transport has left
    // (a seek or loop back): it will not play before the new landing, and where it starts says nothing of what does.
    const auto horizon = landingHorizon (link.format);
    // With position 10000 and a horizon of 48000, landings up to 58000 count. A negative position
    // means the place is unknown, so the horizon test is skipped.
    const auto onThisTimeline = [position, horizon] (std::int64_t landing)
    { return landing >= 0 && (position < 0 || landing - position <= horizon); };

    const auto& last = published[static_cast<std::size_t> (lane)];
    std::optional<LaneChangeValues> latest;
    if (const auto landing = last.landing.load (relaxed); onThisTimeline (landing))
        latest = LaneChangeValues{landing, last.start.load (relaxed), last.target.load (relaxed),
                                  last.rampLength.load (relaxed)};
    if (! link.linked())
        return latest;
    // The peer's record is taken as it could have been written, its gains within what the parameters allow.
    auto shared = readLaneChange (link.block->lanes[static_cast<std::size_t> (lane)]);
    // The comparison is strict: on equal landings the own copy stays, as when the shared record is
    // the very change this instance wrote.
    if (shared && onThisTimeline (shared->landing) && ! malformed (*shared) &&
        (! latest || shared->landing > latest->landing))
    {
        shared->start = boundPeerLaneGain (shared->start);
        shared->target = boundPeerLaneGain (shared->target);
        latest = shared;
    }
    return latest;
}

/** Where a new change of `lane` landing at `landing` starts: where the previous change stands there while it is
    still on its way, else the gain the lane applies. A lane of the other end starts from the reciprocal of its
    partner on this end. */
float LaneTable::continuationStart (const LaneLink& link, int lane, std::int64_t position,
                                    std::int64_t landing) const noexcept
{
    // Evaluated at the new landing, not at the current position, because the old change keeps
    // moving until the new one takes over.
    const auto valueAt = [landing] (const LaneChangeValues& change)
    { return laneValueAt (change.start, change.target, change.rampLength, change.landing, landing); };
    // Once the last change has played out, the lane's applied gain says what plays: a recall, or the peer's change
    // of the partner lane, may have moved the lane since, and the old target would jump it back.
    const auto checkLead = leadSamples (link.format, LaneLead::checks);
    // Uses the same arithmetic as the completeness test of the guarded write, including the
    // unsigned reading of the ramp. With an unknown position nothing counts as played out.
    const auto playedOut = [position, checkLead] (const LaneChangeValues& change)
    {
        const auto ramp = static_cast<std::int64_t> (static_cast<std::uint32_t> (change.rampLength));
        return position >= 0 && position >= saturatingAdd (saturatingAdd (change.landing, ramp), checkLead);
    };
    // Asks in order of trust: an unfinished change, then the applied gain, then a finished change
    // when no gain was stored. Empty when the lane has none of these.
    const auto standing = [&] (int which) -> std::optional<float>
    {
        const auto latest = latestPublished (link, which, position);
        if (latest && ! playedOut (*latest))
            return valueAt (*latest);
        if (const auto played = laneGain (which))
            return *played;
        if (latest)
            return valueAt (*latest);
        return std::nullopt;
    };

    // The lane's own standing value comes first, then the reciprocal of the partner's applied
    // gain, then unity.
    float start = 1.0f;
    if (const auto own = standing (lane))
        start = *own;
    else if (const auto partner = laneGain (partnerOf (lane)))
        start = reciprocalOf (*partner);

    // The other end's lane follows this end's partner. Role 1 publishing lane 4 while its lane 0
    // stands at 2.0 starts lane 4 at 0.5, even if lane 4 has a value of its own.
    if (! link.hasRole() || link.owns (lane))
        return start;
    if (const auto partner = standing (partnerOf (lane)))
        return reciprocalOf (*partner);
    return start;
}

// Exact float comparison works because `remember` stores the target sanitised in the same way.
// With a lead of 1000 and a last landing at 10000, the same target landing at 11000 is skipped and
// one at 11001 is published. A landing before the last one, as after a jump back, is published
// too.
bool LaneTable::alreadyOnItsWay (int lane, float target, std::int64_t landing, std::int64_t lead) const noexcept
{
    const auto& last = published[static_cast<std::size_t> (lane)];
    const auto lastLanding = last.landing.load (relaxed);
    return lastLanding >= 0 && sanitizeLaneGain (target) == last.target.load (relaxed) && landing >= lastLanding &&
           landing - lastLanding <= lead;
}

void LaneTable::remember (int lane, std::int64_t landing, float start, float target, std::int32_t ramp) noexcept
{
    auto& last = published[static_cast<std::size_t> (lane)];
    last.landing.store (landing, relaxed);
    last.start.store (start, relaxed);
    last.target.store (sanitizeLaneGain (target), relaxed);
    last.rampLength.store (ramp, relaxed);
}

// Picks position, landing, ramp and start first, then takes the local or the shared path. The
// message thread and the audio thread may both be in here, so nothing is kept between calls except
// through atomics and guarded records.
void LaneTable::publishLane (const LaneLink& link, const LanePublish& request) noexcept
{
    const int lane = laneIndex (request.lane);
    const auto position = request.position < 0 ? currentPosition() : request.position;
    const bool linked = link.linked();
    const auto lead = leadSamples (link.format, LaneLead::laneChangeMinimum);
    // The lead gives the peer time to see the record before its landing; without a link there is
    // nobody to wait for.
    const auto landing = linked ? saturatingAdd (position, lead) : position;

    std::int32_t ramp = 0;
    // An explicit ramp wins. Otherwise a linked change ramps over the longer of five milliseconds
    // and the lead, so 240 and 512 samples give 512. The clamp comes before the narrowing cast,
    // which would otherwise change an oversized value.
    if (request.requestedRamp != 0)
        ramp = request.requestedRamp;
    else if (request.rampIfLinked && linked)
        ramp = static_cast<std::int32_t> (std::min<std::int64_t> (std::max (fiveMsSamples (link.format), lead),
                                                                  std::numeric_limits<std::int32_t>::max()));
    // The trim lanes start from the current gain whatever the request says.
    const std::uint8_t fromCurrent = lane == trimLane || lane == remTrimLane || request.startFromCurrent ? 1 : 0;
    const float start = continuationStart (link, lane, position, landing);
    const LaneChangeWrite change{start, request.target, ramp, landing, fromCurrent, 0};

    if (! linked)
    {
        writeLaneChange (local[static_cast<std::size_t> (lane)], change);
        remember (lane, landing, start, request.target, ramp);
        return;
    }
    // Repeating a target within one lead of its landing would rewrite the record with a later
    // landing and push the change back each time.
    if (alreadyOnItsWay (lane, request.target, landing, lead))
        return;

    const LaneWriterPosition writer{position, leadSamples (link.format, LaneLead::checks),
                                    landingHorizon (link.format)};
    // Writer generation 0 claims no recall, so a record still held by the staged recall refuses
    // this write.
    const auto result =
        writeLaneChangeGuarded (*link.block, link.block->lanes[static_cast<std::size_t> (lane)], change, 0, writer);
    // Only a written change is remembered; a refused one must not serve as a starting point for
    // the next.
    if (result.written)
        remember (lane, landing, start, request.target, ramp);
    else
        deferRefused (lane, request, fromCurrent, result.refusingGeneration);
}

void LaneTable::publishLaneChange (const LaneLink& link, Param param, float targetGain, std::int64_t position) noexcept
{
    // No explicit ramp is given, so the linked case ramps over the lead and the unlinked case has
    // no ramp.
    if (const auto lane = laneIndexOf (param))
        publishLane (link, {*lane, targetGain, 0, position, true, false});
}

/** A later refusal of the same lane replaces an earlier one. */
void LaneTable::deferRefused (int lane, const LanePublish& change, std::uint8_t startFromCurrent,
                              std::int32_t blockingGeneration) noexcept
{
    auto& record = pendingChanges[static_cast<std::size_t> (lane)];
    auto guard = MainSequence::SeqlockWriteGuard::enter (record.sequence, laneWriterAttempts);
    if (! guard)
        return;
    record.stamp.store (counters.nextStamp(), relaxed);
    record.target.store (sanitizeLaneGain (change.target), relaxed);
    record.requestedRamp.store (change.requestedRamp, relaxed);
    record.rampIfLinked.store (change.rampIfLinked ? 1 : 0, relaxed);
    record.startFromCurrent.store (startFromCurrent, relaxed);
    // Lets the flush recognise a change parked before a reset or structure change and drop it.
    record.epoch.store (counters.epoch(), relaxed);
    // May be 0 when the record or the recall generation could not be read; the flush then retries
    // without waiting for a recall.
    record.blockingGeneration.store (blockingGeneration, relaxed);
    guard->release();
}

void LaneTable::flushPendingPublications (const LaneLink& link, std::int32_t lastLanded, std::int64_t blockStart, int n,
                                          RecallLandings* recalls) noexcept
{
    if (! link.attached() || n < 1 ||
        link.block->header.layoutVersion.load (std::memory_order_acquire) != SharedBlock::layoutVersion)
        return;
    // Most blocks have nothing waiting: one look at each stamp, and no lane's record is entered.
    const auto waiting = [] (const auto& record) { return record.stamp.load (std::memory_order_acquire) != 0; };
    if (std::none_of (pendingChanges.begin(), pendingChanges.end(), waiting))
        return;
    // Read once so that each lane in this pass is judged against the same recall. When it cannot
    // be read, the parked changes wait for a later block.
    const auto blockRecall = readRecallGeneration (*link.block);
    if (! blockRecall)
        return;
    for (int lane = 0; lane < laneCount; ++lane)
        flushPendingLane (link, lane, *blockRecall, lastLanded, blockStart, n, recalls);
}

// Ends in one of three ways: the change is dropped, it stays parked for a later block, or it is
// written and cleared. The guard is held throughout, so a new refusal cannot replace the change
// halfway.
void LaneTable::flushPendingLane (const LaneLink& link, int lane, std::int32_t blockRecall, std::int32_t lastLanded,
                                  std::int64_t blockStart, int n, RecallLandings* recalls) noexcept
{
    auto& record = pendingChanges[static_cast<std::size_t> (lane)];
    auto guard = MainSequence::SeqlockWriteGuard::enter (record.sequence, laneWriterAttempts);
    if (! guard)
        return;
    // The earlier look at the stamps was made outside the guard, so the answer may have changed
    // since.
    if (record.stamp.load (relaxed) == 0)
    {
        guard->backOut();
        return;
    }
    if (record.epoch.load (relaxed) != counters.epoch())
    {
        clearPending (record);
        guard->release();
        return;
    }

    const auto blocking = record.blockingGeneration.load (relaxed);
    // The recall that blocked this change has been replaced. A change blocked by 5 is dropped once
    // the block says 6, as it would otherwise play over the newer recall.
    if (blocking != 0 && blocking != blockRecall)
    {
        clearPending (record);
        guard->release();
        return;
    }
    // Without a landing tracker, the blocking recall must be both the one in the block and the
    // last one this processor landed.
    const bool landed = recalls != nullptr ? recalls->isRecallLanded (blocking, blockRecall, lastLanded, blockStart)
                                           : blocking == blockRecall && blocking == lastLanded;
    if (blocking != 0 && ! landed)
    {
        guard->backOut();
        return;
    }

    const auto requested = record.requestedRamp.load (relaxed);
    std::int32_t ramp = 0;
    // The lead plays no part in the ramp here: without an explicit ramp it is the five-millisecond
    // length alone.
    if (requested != 0)
        ramp = requested;
    else if (record.rampIfLinked.load (relaxed) != 0)
        ramp = static_cast<std::int32_t> (fiveMsSamples (link.format));
    // Counted from the end of this block: start 10000, 512 samples and a lead of 1000 land at
    // 11512.
    const auto landing =
        saturatingAdd (saturatingAdd (blockStart, n), leadSamples (link.format, LaneLead::laneChangeMinimum));
    // Starts from what the lane plays now, or its partner's reciprocal, since the recall may have
    // moved the lane after the request was made.
    const float start = reciprocalGainFor (link, lane);
    const float target = record.target.load (relaxed);
    const LaneChangeWrite change{start, target, ramp, landing, record.startFromCurrent.load (relaxed), 0};
    const LaneWriterPosition writer{blockStart, leadSamples (link.format, LaneLead::checks),
                                    landingHorizon (link.format)};
    // Passing the blocking generation as the writer's lets this change replace the record of the
    // very recall it waited for.
    const auto result = writeLaneChangeGuarded (*link.block, link.block->lanes[static_cast<std::size_t> (lane)], change,
                                                blocking, writer);
    if (result.written)
    {
        remember (lane, landing, start, target, ramp);
        clearPending (record);
    }
    else if (result.refusingGeneration != 0 && result.refusingGeneration != blocking)
    {
        // A change that already waited for one recall gives way to another. One parked without a
        // known blocker adopts the refusing generation and waits for it. If nothing could be read,
        // the refusing generation is 0 and the change stays parked as it is.
        if (blocking != 0)
            clearPending (record);
        else
            record.blockingGeneration.store (result.refusingGeneration, relaxed);
    }
    guard->release();
}

std::int32_t LaneTable::currentRecallGeneration (const LaneLink& link, std::int32_t known) const noexcept
{
    if (! link.attached() ||
        link.block->header.layoutVersion.load (std::memory_order_acquire) != SharedBlock::layoutVersion)
        return known;
    const auto blockRecall = readRecallGeneration (*link.block);
    // Generation 0 stands for no recall, so it never replaces a known one.
    if (! blockRecall || *blockRecall == 0)
        return known;
    // Subtracting as unsigned keeps the order across wraparound: from 2147483647 to -2147483648
    // the difference is 1, so the block is newer. Block 5 against known 7 gives -2, and 7 is kept.
    const auto difference =
        static_cast<std::int32_t> (static_cast<std::uint32_t> (*blockRecall) - static_cast<std::uint32_t> (known));
    return known == 0 || (*blockRecall != known && difference > 0) ? *blockRecall : known;
}

bool LaneTable::restartOnStructureChange (const LaneLink& link) noexcept
{
    // Taking the change consumes it, so the restart runs once for it however many lanes ask in the
    // block.
    if (! consumer.takeStructureEpochChange())
        return false;
    // Everything the peer left in the shared table belongs to the structure before.
    counters.beginEpoch();
    // Must follow `beginEpoch`, because the emptied records are marked with the epoch read at that
    // moment.
    emptyPending();
    if (link.block != nullptr)
        consumer.forgetOldStructure (*link.block);
    return true;
}

bool LaneTable::consumeLaneChange (const LaneLink& link, int lane, std::int64_t position, int n, std::int32_t expected,
                                   bool mayUseDeferred, DueLaneChange& answer) noexcept
{
    restartOnStructureChange (link);
    return consumer.consumeLaneChange (link, lane, position, n, expected, mayUseDeferred, answer);
}

void LaneTable::emptyPending() noexcept
{
    const auto epoch = counters.epoch();
    for (auto& record : pendingChanges)
    {
        auto guard = MainSequence::SeqlockWriteGuard::enter (record.sequence, 4096);
        // A record that cannot be entered keeps its old epoch, and the flush drops it on that
        // account.
        if (! guard)
            continue;
        clearPending (record);
        record.epoch.store (epoch, relaxed);
        guard->release();
    }
}

// Goes through the plain write, which does not ask whether a recall holds the record, and leaves
// generation 0 so that no recall holds it afterwards.
void LaneTable::writeUnity (LaneChange& record) noexcept
{
    writeLaneChange (record, {1.0f, 1.0f, 0, SharedBlock::noLanding, 0, 0});
}

void LaneTable::resetLanesToUnity (IpcSharedBlock* block) noexcept
{
    counters.beginEpoch();
    emptyPending();
    for (auto& record : local)
        writeUnity (record);
    if (block != nullptr)
        for (auto& record : block->lanes)
            writeUnity (record);
    // Restarted after the records are rewritten, so the consumer meets unity in them and not the
    // changes from before the reset.
    consumer.restart (block);
    // A remembered old target could otherwise make the next equal request look already on its way
    // and be skipped.
    for (int lane = 0; lane < laneCount; ++lane)
        remember (lane, SharedBlock::noLanding, 1.0f, 1.0f, 0);
}

// Leaves the shared block, the parked changes, the remembered publications and the applied gains
// as they are.
void LaneTable::resetLaneState() noexcept
{
    for (auto& record : local)
        writeUnity (record);
    consumer.forgetLocal();
}

// Clears only the memory of publications, not the records. The next change then starts from the
// peer's record or the applied gain.
void LaneTable::forgetPublished() noexcept
{
    for (int lane = 0; lane < laneCount; ++lane)
        remember (lane, SharedBlock::noLanding, 1.0f, 1.0f, 0);
}

// Both memories go together: with only one cleared, `continuationStart` could still start a change
// from a gain of the time before the connect.
void LaneTable::forgetAppliedGains() noexcept
{
    for (int lane = 0; lane < laneCount; ++lane)
    {
        applied[static_cast<std::size_t> (lane)].gain.store (1.0f, relaxed);
        applied[static_cast<std::size_t> (lane)].present.store (false, relaxed);
        remember (lane, SharedBlock::noLanding, 1.0f, 1.0f, 0);
    }
}

}
