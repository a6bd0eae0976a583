/*
 * Decides for each block which gain change a lane applies and at which sample, choosing between a
 * local record, a shared record and two kinds of per-lane copies kept for later. A block first
 * looks at both records, then at the queued and the held copy, and stores new copies last, so that
 * a copy falling due is used before it can be replaced. Shared records and both kinds of copies
 * stay on the shared timeline, and the compensation is added only when a change is handed out. The
 * window, pending and near queries read the same per-lane state without altering it.
 */
#include "link/realtime/LaneConsumption.h"

#include "support/EnvToggles.h"

#include <algorithm>

namespace Brennick
{
namespace
{
// Compares generations by their wrapped distance, so the order survives the counter overflowing:
// for a = 2147483647 and b = -2147483648 the unsigned difference is 0xFFFFFFFF, read back as -1,
// and a counts as older. Subtracting the signed values directly would overflow, which is
// undefined. The answer is meaningful only while the two lie less than half the number range
// apart.
bool olderOrSame (std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t> (static_cast<std::uint32_t> (a) - static_cast<std::uint32_t> (b)) <= 0;
}

bool newer (std::int32_t a, std::int32_t b) noexcept
{
    return ! olderOrSame (a, b);
}

/** A record of the right generation: ordinary, the expected recall, or (when so switched) an older recall. */
bool generationConsidered (std::int32_t generation, std::int32_t expected) noexcept
{
    // Generation 0 marks an ordinary change, which no recall has to announce, so it passes
    // whatever is expected.
    if (generation == 0 || generation == expected)
        return true;
    // With nothing expected (0) there is no recall to be older than, so the switch then admits no
    // foreign generation.
    return EnvToggles::t297Acceptolder() && expected != 0 && olderOrSame (generation, expected);
}

// The offset is stored as given: callers that keep the result for later pass a placeholder, and
// the real offset is worked out when the copy is taken.
DueLaneChange dueFrom (const LaneChangeValues& values, std::int32_t offset, bool trusted) noexcept
{
    const auto gain = [trusted] (float g) { return trusted ? sanitizeLaneGain (g) : boundPeerLaneGain (g); };
    return {offset,
            values.landing,
            gain (values.start),
            gain (values.target),
            values.rampLength,
            values.startFromCurrent,
            values.generation};
}

/** Moves a shared-timeline landing onto this instance's own timeline. */
DueLaneChange onOwnTimeline (DueLaneChange change, std::int64_t compensation) noexcept
{
    // Negative landings are markers rather than positions; shifting one could turn it into a real
    // position.
    if (change.landing >= 0)
        change.landing = saturatingAdd (change.landing, compensation);
    return change;
}

// True from one horizon before the landing until the ramp and twice the check lead have passed.
// With landing 1000, ramp 200 and check lead 50 the window closes after position 1300. A negative
// ramp length counts as 0, so it cannot close the window early.
bool withinWindow (std::int64_t landing, std::int32_t rampLength, std::int64_t position, std::int64_t horizon,
                   std::int64_t checkLead) noexcept
{
    return landing >= 0 && landing - position <= horizon &&
           saturatingAdd (saturatingAdd (landing, std::max (rampLength, 0)), 2 * checkLead) >= position;
}
}

// Sorts a record into one of three outcomes: taken, dropped for good, or left for a later block.
// Only the first two move `lastSeen`; each return that leaves it alone means that the next block
// looks at the same record again.
TakenLaneChange takeDueLaneChange (const LaneChange& record, std::uint32_t& lastSeen, std::int64_t windowStart, int n,
                                   std::int32_t expected, std::int64_t blockSize, bool trusted) noexcept
{
    TakenLaneChange taken;
    if (n <= 0 || unchangedSince (record, lastSeen))
        return taken;
    const auto values = readLaneChange (record);
    // The sequence is compared again on the copied values, since those, not the earlier quick
    // test, are what would be taken.
    if (! values || values->sequence == lastSeen)
        return taken;
    // Left unmarked, because the expected generation may reach this record's in a later block.
    if (! generationConsidered (values->generation, expected))
        return taken;

    const auto landing = values->landing;
    if (! trusted && malformed (*values))
    {
        // Marking it seen keeps a malformed record from being read again in every block; the next
        // publish has another sequence and gets a fresh look.
        lastSeen = values->sequence;
        return taken;
    }
    if (landing == SharedBlock::landsAnyTime)
    {
        // A staged recall entry waits unmarked until the recall gives it a landing.
        if (values->generation == 0)
            lastSeen = values->sequence;
        return taken;
    }
    if (landing < 0)
    {
        lastSeen = values->sequence;
        return taken;
    }
    // The window is half open: with a start of 1000 and 512 samples, a landing at 1511 is due now
    // at offset 511, while 1512 belongs to the next block and stays unmarked.
    if (landing >= saturatingAdd (windowStart, n))
        return taken;

    // Stays 0 for a late change, which therefore starts at the block's first sample.
    std::int32_t offset = 0;
    if (landing < windowStart)
    {
        // A change too far past its landing is dropped instead of applied late. It reports
        // `expired` without `due` or `late`, and the caller can count it towards the fail streak.
        if (windowStart >= laneExpiryPosition (landing, blockSize, n))
        {
            taken.expired = true;
            lastSeen = values->sequence;
            return taken;
        }
        taken.late = true;
    }
    else
        offset = static_cast<std::int32_t> (landing - windowStart);

    taken.change = dueFrom (*values, offset, trusted);
    taken.due = true;
    lastSeen = values->sequence;
    return taken;
}

// An out-of-range lane falls back to lane 0, so array access stays in bounds, but such a call
// reads and changes the state of lane 0.
std::size_t LaneConsumption::index (int lane) noexcept
{
    return lane >= 0 && lane < static_cast<int> (SharedBlock::laneCount) ? static_cast<std::size_t> (lane) : 0;
}

// The switches are copied once here, so changing a toggle later does not alter the rules of an
// existing instance.
LaneConsumption::LaneConsumption (const std::array<LaneChange, SharedBlock::laneCount>& localTable) noexcept
    : local (localTable)
    , switches{EnvToggles::t295Recallqueue(), EnvToggles::t325Freezedefer(), EnvToggles::t294Pairgen(),
               EnvToggles::t298Nofailclosed(), EnvToggles::t299Expiryonly()}
{
}

void LaneConsumption::RecallQueue::popFront() noexcept
{
    if (count == 0)
        return;
    head = (head + 1) % queueCapacity;
    --count;
}

void LaneConsumption::RecallQueue::push (const DueLaneChange& entry) noexcept
{
    // Dropping the oldest first frees the slot the new entry needs: with head 1 and four entries,
    // head becomes 2 and count 3, and `at (3)` is slot (2 + 3) % 4 = 1, the one just freed.
    if (count == queueCapacity)
        popFront();
    at (count) = entry;
    ++count;
}

// Replacing in place keeps the entry's turn in the queue, so the order follows the first arrival
// of each generation, and queuing the same recall block after block does not push others out.
void LaneConsumption::RecallQueue::put (const DueLaneChange& entry) noexcept
{
    for (int i = 0; i < count; ++i)
        if (at (i).generation == entry.generation)
        {
            at (i) = entry;
            return;
        }
    push (entry);
}

// Leaves the recall queue alone; only `restart` empties it. Without a block the remembered
// sequence becomes 0.
void LaneConsumption::forgetShared (const IpcSharedBlock* block) noexcept
{
    for (std::size_t lane = 0; lane < lanes.size(); ++lane)
    {
        auto& state = lanes[lane];
        state.lastSeenShared = block != nullptr ? block->lanes[lane].sequence.load (std::memory_order_acquire) : 0;
        state.failStreak = 0;
        state.heldActive = false;
    }
}

void LaneConsumption::forgetOldStructure (const IpcSharedBlock& block) noexcept
{
    // An unreadable recall generation is treated as no recall, and then every shared record is
    // marked old.
    const auto recall = readRecallGeneration (block).value_or (0);
    for (std::size_t lane = 0; lane < lanes.size(); ++lane)
    {
        auto& state = lanes[lane];
        const auto values = readLaneChange (block.lanes[lane]);
        const bool ofTheRecall = recall != 0 && values && values->generation == recall;
        // Records of the current recall keep their previous mark, so those not yet taken can still
        // be taken.
        if (! ofTheRecall)
            state.lastSeenShared = block.lanes[lane].sequence.load (std::memory_order_acquire);
        state.failStreak = 0;
        state.heldActive = false;
    }
}

void LaneConsumption::forgetLocal() noexcept
{
    for (std::size_t lane = 0; lane < lanes.size(); ++lane)
        lanes[lane].lastSeenLocal.store (local[lane].sequence.load (std::memory_order_acquire),
                                         std::memory_order_relaxed);
}

void LaneConsumption::restart (const IpcSharedBlock* block) noexcept
{
    forgetLocal();
    forgetShared (block);
    for (auto& state : lanes)
        state.queue = {};
}

// Looks at every source even once one has a change, because each look also updates the
// bookkeeping. The answer is picked at the end, and a change that loses there is used up, not
// postponed.
bool LaneConsumption::consumeLaneChange (const LaneLink& link, int lane, std::int64_t position, int n,
                                         std::int32_t expected, bool mayUseDeferred, DueLaneChange& answer) noexcept
{
    answer = {};
    const auto k = index (lane);
    auto& state = lanes[k];
    const auto blockSize = link.format.blockSize;
    const auto compensation = appliedCompensation();
    // Shared landings are compared with the position less the compensation. With position 10000
    // and compensation 256 the shared window starts at 9744; a landing at 9800 gets offset 56 and
    // is handed out as 10056, the same sample on this instance's timeline.
    const auto sharedStart = position - compensation;

    TakenLaneChange fromLocal;
    if (n > 0)
    {
        // `takeDueLaneChange` works on a plain integer, so the atomic is copied out and stored
        // back around the call.
        auto lastSeenLocal = state.lastSeenLocal.load (std::memory_order_relaxed);
        fromLocal = takeDueLaneChange (local[k], lastSeenLocal, position, n, expected, blockSize, true);
        state.lastSeenLocal.store (lastSeenLocal, std::memory_order_relaxed);
    }
    if (link.block == nullptr)
    {
        answer = fromLocal.due ? fromLocal.change : DueLaneChange{};
        return fromLocal.due;
    }

    std::int32_t expectedShared = expected;
    // The recall named in the block takes precedence over the caller's expectation, but only for
    // judging the shared record.
    if (switches.pairGeneration)
        if (const auto recall = readRecallGeneration (*link.block); recall && *recall != 0)
            expectedShared = *recall;

    auto& record = link.block->lanes[k];
    const auto shared =
        takeDueLaneChange (record, state.lastSeenShared, sharedStart, n, expectedShared, blockSize, false);
    // Must run before the streak is tested, so that a late change counts against itself: a first
    // late change raises the streak to 1 and is applied, a second raises it to 2 and is withheld,
    // and one on time resets it to 0 and is applied.
    countLateChange (state, shared, link);
    // Taking a queued or held change clears the streak; a due change is withheld by the streak it had before.
    const bool withheld = shared.due && state.failStreak >= failStreakLimit;

    if (shared.due)
    {
        // A newly due record replaces the held copy, and a due recall removes its own queued copy
        // and those before it. This has to precede the takes below, or a superseded copy could be
        // played as well.
        state.heldActive = false;
        if (queueInUse() && shared.change.generation != 0)
            dropSupersededQueued (state, shared.change.generation);
    }

    DueLaneChange queued, held;
    const bool tookQueued =
        queueInUse() && mayUseDeferred && takeQueued (state, sharedStart, n, expected, blockSize, queued);
    const bool tookHeld = state.heldActive && mayUseDeferred && takeHeld (state, sharedStart, n, blockSize, held);
    // Comes after `takeHeld`, so a held change due in this block is used before a newer publish
    // overwrites it.
    if (! shared.due && mayUseDeferred)
        holdFutureChange (state, record, sharedStart, n);
    if (! shared.due && switches.recallQueue)
        queueFutureRecall (state, record);

    // Order of preference: a local recall, the shared record, the queued copy, the held copy, and
    // last an ordinary local change. Local changes are already on this instance's timeline and get
    // no compensation.
    if (fromLocal.due && fromLocal.change.generation != 0)
        answer = fromLocal.change;
    else if (shared.due && ! withheld)
        answer = onOwnTimeline (shared.change, compensation);
    else if (tookQueued)
        answer = onOwnTimeline (queued, compensation);
    else if (tookHeld)
        answer = onOwnTimeline (held, compensation);
    else if (fromLocal.due)
        answer = fromLocal.change;
    else
        return false;
    return true;
}

bool LaneConsumption::quiet (const LaneLink& link, int lane) const noexcept
{
    const auto k = index (lane);
    const auto& state = lanes[k];
    return ! state.heldActive && state.queue.count == 0 &&
           unchangedSince (local[k], state.lastSeenLocal.load (std::memory_order_relaxed)) &&
           (link.block == nullptr || unchangedSince (link.block->lanes[k], state.lastSeenShared));
}

// A quiet lane gives what the three calls would give: with both records unmoved and nothing held or queued, the
// window is shut, the consumption finds and keeps nothing (no record is taken, held or queued, no streak moves),
// and the pending test finds nothing on either record.
void LaneConsumption::takeBlockChanges (const LaneLink& link, const BlockLaneRequest& request, std::int64_t current,
                                        BlockLaneChanges& answer) noexcept
{
    for (std::size_t i = 0; i < request.lanes.size(); ++i)
    {
        const int lane = request.lanes[i];
        if (lane == BlockLaneRequest::notAsked)
            continue;
        if (quiet (link, lane))
        {
            answer.windowBeforeTake[i] = false;
            answer.due[i] = {};
            answer.pending[i] = false;
            continue;
        }
        // Asked before consuming, because taking the held change closes its window; the pending
        // test comes after, so that a change just taken no longer counts as on its way.
        answer.windowBeforeTake[i] = isInLandingWindow (link, lane, request.position);
        if (! consumeLaneChange (link, lane, request.position, request.numSamples, request.expectedGeneration,
                                 request.mayUseDeferred, answer.due[i]))
            answer.due[i] = {};
        answer.pending[i] = hasPendingLaneChange (link, lane, request.expectedGeneration, current);
    }
}

// Without a role, late and expired changes both count. With one, `noFailClosed` counts neither and
// `expiryOnly` counts only expired ones. A late change that is not counted leaves the streak as it
// was; only a due change that is on time clears it here.
void LaneConsumption::countLateChange (LaneState& state, const TakenLaneChange& shared, const LaneLink& link) noexcept
{
    if (shared.late || shared.expired)
    {
        bool counts = ! (switches.noFailClosed && link.hasRole());
        if (switches.expiryOnly && link.hasRole())
            counts = counts && shared.expired;
        if (counts)
            state.failStreak = std::min (state.failStreak + 1, failStreakLimit);
    }
    else if (shared.due)
        state.failStreak = 0;
}

void LaneConsumption::dropSupersededQueued (LaneState& state, std::int32_t generation) noexcept
{
    auto& queue = state.queue;
    // Stops at the first newer entry: with 5, 6 and 7 queued and recall 6 arriving, 5 and 6 go and
    // 7 stays.
    while (queue.count > 0)
    {
        const auto head = queue.at (0).generation;
        if (head != 0 && head != generation && newer (head, generation))
            break;
        queue.popFront();
    }
}

bool LaneConsumption::takeQueued (LaneState& state, std::int64_t sharedStart, int n, std::int32_t expected,
                                  std::int64_t blockSize, DueLaneChange& taken) noexcept
{
    auto& queue = state.queue;
    // Expired entries are cleared from the front first, so that a stale head cannot block the
    // entries behind it.
    while (queue.count > 0 && queue.at (0).landing < sharedStart &&
           sharedStart >= laneExpiryPosition (queue.at (0).landing, blockSize, n))
        queue.popFront();
    if (queue.count == 0)
        return false;

    const auto& head = queue.at (0);
    // A head newer than the expected generation waits, and everything behind it waits too, since
    // only the head is ever offered.
    const bool waitsForItsRecall =
        head.generation != 0 && head.generation != expected && newer (head.generation, expected);
    if (waitsForItsRecall || head.landing >= saturatingAdd (sharedStart, n))
        return false;
    taken = head;
    // The stored offset was only a placeholder. A landing already passed but not expired gives a
    // negative difference, which is raised to 0, the first sample.
    taken.offset = static_cast<std::int32_t> (std::max<std::int64_t> (0, head.landing - sharedStart));
    queue.popFront();
    state.failStreak = 0;
    return true;
}

bool LaneConsumption::takeHeld (LaneState& state, std::int64_t sharedStart, int n, std::int64_t blockSize,
                                DueLaneChange& taken) noexcept
{
    const auto landing = state.held.landing;
    // An expired held change is let go without touching the fail streak, unlike an expired shared
    // record.
    if (landing < sharedStart && sharedStart >= laneExpiryPosition (landing, blockSize, n))
    {
        state.heldActive = false;
        return false;
    }
    if (landing >= saturatingAdd (sharedStart, n))
        return false;
    taken = state.held;
    taken.offset = static_cast<std::int32_t> (std::max<std::int64_t> (0, landing - sharedStart));
    state.heldActive = false;
    state.failStreak = 0;
    return true;
}

void LaneConsumption::holdFutureChange (LaneState& state, const LaneChange& record, std::int64_t sharedStart,
                                        int n) noexcept
{
    // A later publish of the lane may update the held values, but never moves the held landing later.
    if (unchangedSince (record, state.lastSeenShared))
        return;
    const auto values = readLaneChange (record);
    // Only ordinary changes landing at or after the end of this block are held; recalls go to the
    // queue instead.
    if (! values || values->sequence == state.lastSeenShared || values->generation != 0 || malformed (*values) ||
        values->landing < saturatingAdd (sharedStart, n))
        return;
    // The earlier landing wins: with 5000 held, a publish for 8000 brings its new gains but still
    // lands at 5000, while one for 3000 moves the landing to 3000.
    auto landing = values->landing;
    if (state.heldActive && state.held.landing >= 0 && state.held.landing < landing)
        landing = state.held.landing;
    state.held = dueFrom (*values, -1, false);
    state.held.landing = landing;
    state.heldActive = true;
    // From here on the held copy alone delivers this change; left unmarked, the record would be
    // taken a second time at its landing.
    state.lastSeenShared = values->sequence;
}

// Copies a recall that was not taken in this block, so that it survives a later publish over the
// same record. `lastSeenShared` stays put on purpose: the record itself can still be taken, and
// `dropSupersededQueued` then removes the copy.
void LaneConsumption::queueFutureRecall (LaneState& state, const LaneChange& record) noexcept
{
    if (unchangedSince (record, state.lastSeenShared))
        return;
    const auto values = readLaneChange (record);
    if (! values || values->sequence == state.lastSeenShared || values->generation == 0 || values->landing < 0 ||
        malformed (*values))
        return;
    state.queue.put (dueFrom (*values, 0, false));
}

// Accepts only recall changes that were really due, as a negative offset or landing means there is
// nothing to keep.
void LaneConsumption::deferFrozenChange (int lane, const DueLaneChange& due) noexcept
{
    if (! switches.freezeDefer)
        return;
    const auto compensation = appliedCompensation();
    if (due.generation == 0 || due.offset < 0 || due.landing < 0 || due.landing - compensation < 0)
        return;
    auto entry = due;
    // Queue entries are on the shared timeline, so the compensation comes off here and is added
    // again when the entry is taken: with compensation 256, landing 10056 is stored as 9800.
    entry.landing = due.landing - compensation;
    entry.offset = -1;
    lanes[index (lane)].queue.put (entry);
}

bool LaneConsumption::hasPendingLaneChange (const LaneLink& link, int lane, std::int32_t generation,
                                            std::int64_t current) const noexcept
{
    const auto k = index (lane);
    const auto& state = lanes[k];
    // At the limit a late change would be withheld, so nothing should wait for this lane.
    if (state.failStreak >= failStreakLimit)
        return false;
    const auto blockSize = link.format.blockSize;
    const auto sharedCurrent = current - appliedCompensation();
    // A landing further ahead than any publisher puts one is left from before a seek back: the timeline may not
    // reach it for hours, and the lane must not wait for it. The reach is measured from the uncompensated position,
    // as for the landing window.
    const auto horizon = reach.horizon (link.format);
    const auto onItsWay = [blockSize, horizon, current] (std::int64_t at, std::int64_t landing)
    { return at < laneExpiryPosition (landing, blockSize, 1) && landing - current <= horizon; };
    // Stricter than `generationConsidered`: an older recall is not pending here even when the
    // switch would let it be taken.
    const auto ofGeneration = [generation] (std::int32_t g) { return g == 0 || g == generation; };
    const auto recordPending = [&] (const LaneChange& record, std::uint32_t lastSeen, std::int64_t at)
    {
        if (unchangedSince (record, lastSeen))
            return false;
        const auto values = readLaneChange (record);
        if (! values || values->sequence == lastSeen || ! ofGeneration (values->generation))
            return false;
        // A recall entry still without a landing counts as pending, since its landing is yet to
        // come; an ordinary change in that state does not.
        if (values->landing == SharedBlock::landsAnyTime)
            return values->generation != 0;
        return values->landing >= 0 && onItsWay (at, values->landing);
    };

    // Only the queue's head is examined, and its generation is not compared with the one asked
    // for.
    if (queueInUse() && state.queue.count > 0 && state.queue.at (0).landing >= 0 &&
        onItsWay (sharedCurrent, state.queue.at (0).landing))
        return true;
    if (state.heldActive && ofGeneration (state.held.generation) && onItsWay (sharedCurrent, state.held.landing))
        return true;
    // The local record is measured at `current`, the shared one at `sharedCurrent`, each on its
    // own timeline.
    if (recordPending (local[k], state.lastSeenLocal.load (std::memory_order_relaxed), current))
        return true;
    return link.block != nullptr && recordPending (link.block->lanes[k], state.lastSeenShared, sharedCurrent);
}

// Covers only a held ordinary change; recalls are answered by `isLaneChangeNear`.
bool LaneConsumption::isInLandingWindow (const LaneLink& link, int lane, std::int64_t position) const noexcept
{
    const auto& state = lanes[index (lane)];
    if (! state.heldActive || state.held.generation != 0 || state.held.landing < 0)
        return false;
    // Its publisher stood at most one horizon before the landing on the shared timeline, and for the out end that
    // is its own position, not the compensated one at which the change reaches it through the chain: measured from
    // the compensated position, every change of its own would lie beyond the horizon once the chain is long enough.
    const auto& held = state.held;
    const auto sharedPosition = position - appliedCompensation();
    // Keeps the window open past the landing: with landing 10000, ramp 480 and check lead 64 it
    // closes after shared position 10608.
    const auto lingers = saturatingAdd (std::max (held.rampLength, 0), 2 * reach.checkLead (link.format));
    return held.landing - position <= reach.horizon (link.format) &&
           sharedPosition <= saturatingAdd (held.landing, lingers);
}

bool LaneConsumption::isLaneChangeNear (const LaneLink& link, int lane, std::int32_t generation,
                                        std::int64_t position) const noexcept
{
    // Generation 0 would match ordinary changes, which are not meant here, and the null test
    // protects `sharedChangeNear`, which uses the block unchecked.
    if (generation == 0 || link.block == nullptr)
        return false;
    const auto& state = lanes[index (lane)];
    const auto horizon = reach.horizon (link.format);
    const auto checkLead = reach.checkLead (link.format);
    if (queueInUse() && state.queue.count > 0)
    {
        const auto& head = state.queue.at (0);
        if (withinWindow (head.landing, head.rampLength, position, horizon, checkLead))
            return true;
    }
    return sharedChangeNear (link, lane, generation, position);
}

// The caller must have made sure that `link.block` is not null. A record already taken or dropped
// is no longer near, even while its ramp is still running.
bool LaneConsumption::sharedChangeNear (const LaneLink& link, int lane, std::int32_t generation,
                                        std::int64_t position) const noexcept
{
    const auto k = index (lane);
    if (unchangedSince (link.block->lanes[k], lanes[k].lastSeenShared))
        return false;
    const auto values = readLaneChange (link.block->lanes[k]);
    return values && values->sequence != lanes[k].lastSeenShared && values->generation == generation &&
           withinWindow (values->landing, values->rampLength, position, reach.horizon (link.format),
                         reach.checkLead (link.format));
}

}
