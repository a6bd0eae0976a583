/*
 * Keeps four versions of the parameters, live, desired, committed and rendered, and decides block
 * by block when a change passes from one to the next. Each publish takes in the live values,
 * settles a pending stage order change with the peer, takes the hold copies, then updates the
 * committed and rendered sets. The committed words and four generations go out last, through a
 * sequence-guarded record that readers on other threads copy without locking. Restoring and
 * adopting a desired set enter the same state from outside the block cycle.
 */
#include "engine/ParameterSets.h"

#include "support/EnvToggles.h"
#include "support/Generation.h"

#include <algorithm>
#include <cmath>

namespace Brennick
{
namespace
{
constexpr std::uint32_t lastSequenceBeforeWrap = 0xFFFFFFFCu;

std::uint32_t nextOdd (std::uint32_t even) noexcept
{
    // Wraps to 1 and never to 0, which the reader takes as never written: after 0xFFFFFFFC comes
    // 1, then 2 once the write is done.
    return even >= lastSequenceBeforeWrap ? 1u : even + 1u;
}
}

ParameterSets::ParameterSets (const ParameterSnapshot& first) noexcept
{
    refreshLive (first);
    writeRoutingRecord();
}

void ParameterSets::markRecall (RecallKind kind) noexcept
{
    // The kind goes first, so a reader that acquires the raised flag also sees its kind.
    recallKindByte.store (kind, std::memory_order_release);
    recallFlag.store (true, std::memory_order_release);
}

void ParameterSets::clearRecall() noexcept
{
    recallKindByte.store (RecallKind::noRecall, std::memory_order_release);
    recallFlag.store (false, std::memory_order_release);
}

void ParameterSets::raiseEpoch() noexcept
{
    // 0 is skipped because it stands for no epoch where epochs are adopted.
    if (++epoch == 0)
        epoch = 1;
}

bool ParameterSets::stageOrderChangePending() const noexcept
{
    return desiredSet.word (swapIndex) != liveSet.word (swapIndex);
}

void ParameterSets::publish (const ParameterSnapshot& current, const PublishContext& context) noexcept
{
    // Frozen, the live set is offered to itself, so new values are ignored until the freeze ends.
    const ParameterSnapshot candidate = context.frozen ? liveSet : current;
    refreshLive (candidate);

    const bool fullCommit = context.commitAll && ! context.offline && ! context.frozen;
    if (fullCommit)
        commitEverything();

    trackStageOrderWindow (context);
    if (! context.offline)
    {
        // Comes before the commit decision: an order adopted here is no longer pending, so it is
        // not committed a second time.
        followRoleOneStageOrder (context);
        // A change of the order alone may commit at once; one mixed with other edits, or during a
        // recall, waits until the window is overdue.
        const bool mayCommit =
            ! fullCommit && ! context.frozen && (onlyOrderDiffers || overdue) && (! recallPending() || overdue);
        if (mayCommit && stageOrderChangePending())
            commitStageOrder (context);
        // The copies need the committed set as it was before this block, so they are taken before
        // it is updated.
        takeHoldCopies (context);
        updateCommitted();
    }
    updateRenderedAndFlag (context);
    adoptSeenTopologyEpoch (context.seenTopologyEpoch);
    // Last, so that the record carries the epoch adopted just above.
    writeRoutingRecord();
}

void ParameterSets::refreshLive (const ParameterSnapshot& candidate) noexcept
{
    if (! initialised)
    {
        // The first values fill all four sets, so nothing is pending at the start.
        liveSet = desiredSet = committedSet = renderedSet = candidate;
        liveChecksum = desiredChecksum = committedChecksum = renderedChecksum = hashParameterWords (candidate);
        stageOrder = candidate.on (Param::swapChannels);
        initialised = true;
        return;
    }
    if (! candidate.sameWords (liveSet))
    {
        liveSet = candidate;
        liveChecksum = hashParameterWords (liveSet);
    }
}

void ParameterSets::seedFromRestore (const ParameterSnapshot& live,
                                     const std::optional<MsRoutingRecord>& restored) noexcept
{
    liveSet = live;
    liveChecksum = hashParameterWords (liveSet);
    if (restored)
    {
        ParameterSnapshot saved;
        for (std::size_t i = 0; i < saved.values.size(); ++i)
            saved.values[i] = std::bit_cast<float> (restored->committedWords[i]);
        desiredSet = committedSet = renderedSet = saved;
        desiredChecksum = hashParameterWords (saved);
        // The committed and rendered generations are taken from the record as saved; only the
        // desired one is hashed anew.
        committedChecksum = restored->committedChecksum;
        epoch = restored->topologyEpoch;
        renderedChecksum = restored->renderedChecksum;
    }
    else
    {
        // Without a record the desired set stays, and its generation moves on only if the live
        // words differ from it; a wrap to 0 becomes 1.
        if (! liveSet.sameWords (desiredSet) && ++desiredChecksum == 0)
            desiredChecksum = 1;
        committedSet = renderedSet = desiredSet;
        renderedChecksum = 0;
    }
    initialised = true;
    // Lets the next offline block take the restored values instead of those latched earlier.
    renderLatched = false;
    stageOrder = desiredSet.on (Param::swapChannels);
    swapLanding = -1;
    writeRoutingRecord();
}

void ParameterSets::adoptDesired (const ParameterSnapshot& desired, std::uint32_t generation,
                                  std::uint32_t topologyEpoch) noexcept
{
    desiredSet = desired;
    // The generation is taken as given, not hashed from the words, and an epoch of 0 keeps the
    // present one.
    desiredChecksum = generation;
    if (topologyEpoch != 0)
        epoch = topologyEpoch;
}

void ParameterSets::commitEverything() noexcept
{
    liveChecksum = desiredChecksum = hashParameterWords (liveSet);
    // Compared before the assignment below, which would hide the difference and leave the epoch
    // unraised.
    if (! desiredSet.sameWords (liveSet))
    {
        swapLanding = -1;
        raiseEpoch();
    }
    desiredSet = liveSet;
    clearRecall();
}

void ParameterSets::trackStageOrderWindow (const PublishContext& context) noexcept
{
    if (! stageOrderChangePending())
    {
        windowOpen = onlyOrderDiffers = overdue = false;
        windowBlocks = 0;
        windowDeadlineMs = 0.0;
        return;
    }
    if (! windowOpen)
    {
        windowOpen = true;
        // Decided once, when the window opens; later edits do not change it until the window
        // closes.
        onlyOrderDiffers = liveSet.sameWordsExcept (committedSet, {swapIndex, remoteSwapIndex});
    }
    if (! context.offline && windowBlocks < stageOrderWindowBlocks)
    {
        // The deadline runs from the first real-time block of the window; offline blocks are not
        // counted.
        if (++windowBlocks == 1)
            windowDeadlineMs = context.nowMs + stageOrderWindowMs;
    }
    // Whichever comes first, the last counted block or the deadline. With a limit of 4 blocks the
    // fourth is overdue; a deadline of 0 means none is set yet.
    overdue =
        windowBlocks > stageOrderWindowBlocks - 1 || (windowDeadlineMs > 0.0 && context.nowMs >= windowDeadlineMs);
}

/** The out instance follows a change the in instance has committed, at the in instance's landing. */
void ParameterSets::followRoleOneStageOrder (const PublishContext& context) noexcept
{
    if (! EnvToggles::t246Follow() || context.role != 2 || context.peer == nullptr || context.peer->role != 1 ||
        ! stageOrderChangePending())
        return;
    // A landing below 1 is no position to aim for, so the order is adopted with -1, without one.
    if (context.peer->desiredStageOrder == liveSet.on (Param::swapChannels))
        adoptStageOrder (context.peer->swapLanding >= 1 ? context.peer->swapLanding : -1);
}

/** Role 2 waits for role 1's agreement, role 1 for role 2's live value; with no peer to read it commits alone. */
bool ParameterSets::peerShowsTheSameOrder (const PublishContext& context) const noexcept
{
    // Both branches read the peer, so the caller has to rule out null first.
    const bool liveOrder = liveSet.on (Param::swapChannels);
    return context.role == 2 ? context.peer->desiredStageOrder == liveOrder : context.peer->liveStageOrder == liveOrder;
}

void ParameterSets::commitStageOrder (const PublishContext& context) noexcept
{
    if (context.peer == nullptr)
    {
        adoptStageOrder (-1);
        return;
    }
    if (! peerShowsTheSameOrder (context))
        return;
    if (context.position < 0)
        adoptStageOrder (-1);
    else if (context.role == 2 && context.peer->swapLanding > 0)
        adoptStageOrder (context.peer->swapLanding);
    else
        adoptStageOrder (std::max<std::int64_t> (1, context.position + 2 * std::max (1, context.preparedBlockSize)));
}

void ParameterSets::adoptStageOrder (std::int64_t landing) noexcept
{
    // Only the order's word moves over; other differences between live and desired stay. From here
    // the change no longer counts as pending.
    desiredSet[swapIndex] = liveSet[swapIndex];
    desiredChecksum = hashParameterWords (desiredSet);
    raiseEpoch();
    swapLanding = landing;
}

void ParameterSets::takeHoldCopies (const PublishContext& context) noexcept
{
    const bool swapPending = stageOrderChangePending() && ! recallPending();
    // Taken once, as the change becomes pending, and kept until it ends; later blocks must not
    // overwrite it with newer values.
    if (swapPending && ! swapHoldTaken)
        swapHoldSet = holdPeerReciprocalGains (committedSet, context);
    swapHoldTaken = swapPending;

    const bool abLoadPending = recallPending() && recallKind() == RecallKind::abLoad;
    if (abLoadPending && ! barrierTaken)
        barrierSet = holdPeerReciprocalGains (committedSet, context);
    barrierTaken = abLoadPending;
}

ParameterSnapshot ParameterSets::holdPeerReciprocalGains (const ParameterSnapshot& source,
                                                          const PublishContext& context) noexcept
{
    auto held = source;
    if (! EnvToggles::t315Holdrecip() || (context.role != 1 && context.role != 2))
        return held;
    // The four gains sit at entries 0 to 3 for role 1 and 12 to 15 for role 2.
    const int firstOwnEntry = context.role == 1 ? 0 : 12;
    const auto gains = context.peerAppliedGains();
    for (int i = 0; i < 4; ++i)
    {
        const float gain = gains[static_cast<std::size_t> (i)];
        // An unusable gain leaves the source's value in place for that stage.
        if (! std::isfinite (gain) || ! (gain > 0.0f))
            continue;
        // In decibels a peer gain of 0.5 becomes about +6.02 and 2 becomes about -6.02; a gain of
        // 1000000 would give -120 and stops at -100. Double precision keeps the reciprocal of the
        // smallest float finite.
        const double reciprocal = 1.0 / static_cast<double> (gain);
        held[firstOwnEntry + i] =
            reciprocal > 0.0 ? static_cast<float> (std::max (20.0 * std::log10 (reciprocal), -100.0)) : -100.0f;
    }
    return held;
}

void ParameterSets::updateCommitted() noexcept
{
    if (EnvToggles::t272Audible())
    {
        // A recall holds the previous committed values, while a pending order change holds back
        // only the order's word and lets other edits through.
        if (! recallPending())
            committedSet = liveSet;
        if (stageOrderChangePending())
            committedSet[swapIndex] = desiredSet[swapIndex];
    }
    else
    {
        // Here either kind of pending change holds the whole set at the desired values.
        committedSet = stageOrderChangePending() || recallPending() ? desiredSet : liveSet;
    }
    committedChecksum = committedHash.of (committedSet);
}

void ParameterSets::updateRenderedAndFlag (const PublishContext& context) noexcept
{
    // While preparing, the exchange is not evaluated, so a request raised meanwhile stays and
    // unlatches the next block as well.
    if (context.preparing || freshRenderRequested.exchange (false, std::memory_order_acq_rel))
        renderLatched = false;

    // An offline block linked to a real-time peer refreshes its values every block instead of
    // latching them.
    const bool followsRealtimePeer = context.peer != nullptr && ! context.peer->offline && context.linked;
    if (! context.offline || followsRealtimePeer)
    {
        renderLatched = false;
        if (! context.offline)
        {
            stageOrder = desiredSet.on (Param::swapChannels);
            return;
        }
        refreshRenderedSet();
        return;
    }
    // Without a linked real-time peer, an offline render latches the values at its start and keeps them.
    if (! renderLatched)
    {
        renderLatched = true;
        refreshRenderedSet();
    }
    stageOrder = renderedSet.on (Param::swapChannels);
}

/** Real-time blocks are not the only ones to bring the committed set up to date: a render that starts right after
    a restore or an edit renders those values, not the ones the last real-time block saw. */
void ParameterSets::refreshRenderedSet() noexcept
{
    // Offline blocks skip the update in `publish`, so the committed set has to be refreshed before
    // it is copied.
    updateCommitted();
    renderedSet = committedSet;
    renderedChecksum = committedChecksum;
    stageOrder = renderedSet.on (Param::swapChannels);
}

void ParameterSets::adoptSeenTopologyEpoch (std::uint32_t seen) noexcept
{
    // The epoch moves only to one ranked newer, so an older value from the peer cannot take it
    // back; 0 on either side is ignored.
    if (seen != 0 && epoch != 0 && Generation::isNewer (seen, epoch))
        epoch = seen;
}

void ParameterSets::commitBypassFlags (bool bypass, bool stereoChain, bool midSideChain) noexcept
{
    // Only the committed set changes, so a later update from the live or desired set replaces
    // these flags. Readers see them once the routing record is next written.
    committedSet[Param::bypass] = bypass ? 1.0f : 0.0f;
    committedSet[Param::bypassStereoChain] = stereoChain ? 1.0f : 0.0f;
    committedSet[Param::bypassMidSideChain] = midSideChain ? 1.0f : 0.0f;
    committedChecksum = committedHash.of (committedSet);
}

std::array<std::uint32_t, 4> ParameterSets::routingGenerations() const noexcept
{
    // This order is the record's layout after the parameter words; `readRoutingRecord` picks the
    // four out by the same offsets.
    return {liveChecksum, committedChecksum, epoch, renderedChecksum};
}

/** The record's words are those of the last write, which `recorded` keeps: its writers are this class's, which the
    sets' own thread rule already keeps apart. */
bool ParameterSets::routingRecordHolds() const noexcept
{
    std::uint32_t differing = 0;
    // Differences gather bit by bit, so the result is 0 only when every word agrees.
    for (int i = 0; i < numSnapshotParams; ++i)
        differing |= recorded[static_cast<std::size_t> (i)] ^ committedSet.word (i);
    const auto generations = routingGenerations();
    for (std::size_t i = 0; i < generations.size(); ++i)
        differing |= recorded[numSnapshotParams + i] ^ generations[i];
    // Before the first write the zeroed or stale copy proves nothing, hence the separate flag.
    return recordWritten && differing == 0;
}

/** Written twice a block and nearly always unchanged: a record that already holds the values is left alone, which
    a reader cannot tell from a rewrite of the same words. */
void ParameterSets::writeRoutingRecord() noexcept
{
    if (routingRecordHolds())
        return;
    auto entry = routing.sequence.load (std::memory_order_acquire);
    // Odd means a write is under way. Giving up leaves `recorded` as it was, so the next call
    // finds the difference again and retries.
    if ((entry & 1u) != 0)
        return;
    const auto writing = nextOdd (entry);
    if (! routing.sequence.compare_exchange_strong (entry, writing, std::memory_order_acq_rel))
        return;

    // Changed only after the sequence is claimed; otherwise a refused write would pass for a
    // finished one.
    for (int i = 0; i < numSnapshotParams; ++i)
        recorded[static_cast<std::size_t> (i)] = committedSet.word (i);
    const auto generations = routingGenerations();
    for (std::size_t i = 0; i < generations.size(); ++i)
        recorded[numSnapshotParams + i] = generations[i];
    for (std::size_t i = 0; i < recorded.size(); ++i)
        routing.words[i].store (recorded[i], std::memory_order_relaxed);
    recordWritten = true;
    // The even number is released after the words, so a reader that acquires it sees them all.
    routing.sequence.store (writing + 1u, std::memory_order_release);
}

MsRoutingRecord ParameterSets::readRoutingRecord() const noexcept
{
    // Bounded, so a reader never waits on a writer; after 64 failed tries it gets a default
    // record.
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        const auto before = routing.sequence.load (std::memory_order_acquire);
        if (before == 0 || (before & 1u) != 0)
            continue;
        MsRoutingRecord record;
        for (std::size_t i = 0; i < record.committedWords.size(); ++i)
            record.committedWords[i] = routing.words[i].load (std::memory_order_relaxed);
        record.liveChecksum = routing.words[numSnapshotParams + 0].load (std::memory_order_relaxed);
        record.committedChecksum = routing.words[numSnapshotParams + 1].load (std::memory_order_relaxed);
        record.topologyEpoch = routing.words[numSnapshotParams + 2].load (std::memory_order_relaxed);
        record.renderedChecksum = routing.words[numSnapshotParams + 3].load (std::memory_order_relaxed);
        // Keeps the second look at the sequence behind the word loads. If it was 6 before and is 7
        // now, a write has begun and the copy is dropped.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (routing.sequence.load (std::memory_order_relaxed) == before)
            return record;
    }
    return {};
}

}
