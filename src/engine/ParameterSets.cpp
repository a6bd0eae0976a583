#include "engine/ParameterSets.h"

#include "support/EnvToggles.h"

namespace Brennick
{
namespace
{
constexpr std::uint32_t lastSequenceBeforeWrap = 0xFFFFFFFCu;

std::uint32_t nextOdd (std::uint32_t even) noexcept
{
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
    if (++epoch == 0)
        epoch = 1;
}

bool ParameterSets::stageOrderChangePending() const noexcept
{
    return desiredSet.word (swapIndex) != liveSet.word (swapIndex);
}

void ParameterSets::publish (const ParameterSnapshot& current, const PublishContext& context) noexcept
{
    const ParameterSnapshot candidate = context.frozen ? liveSet : current;
    refreshLive (candidate);

    const bool fullCommit = context.commitAll && ! context.offline && ! context.frozen;
    if (fullCommit)
        commitEverything();

    trackStageOrderWindow (context);
    if (! context.offline)
    {
        // Stand-alone there is no peer to read: a change that is the only difference commits without a landing.
        const bool mayCommit =
            ! fullCommit && ! context.frozen && (onlyOrderDiffers || overdue) && (! recallPending() || overdue);
        if (mayCommit && stageOrderChangePending())
            commitStageOrder();
        takeHoldCopies();
        updateCommitted();
    }
    updateRenderedAndFlag (context.offline);
    writeRoutingRecord();
}

void ParameterSets::refreshLive (const ParameterSnapshot& candidate) noexcept
{
    if (! initialised)
    {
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
        committedChecksum = restored->committedChecksum;
        epoch = restored->topologyEpoch;
        renderedChecksum = restored->renderedChecksum;
    }
    else
    {
        if (! liveSet.sameWords (desiredSet) && ++desiredChecksum == 0)
            desiredChecksum = 1;
        committedSet = renderedSet = desiredSet;
        renderedChecksum = 0;
    }
    initialised = true;
    renderLatched = false;
    stageOrder = desiredSet.on (Param::swapChannels);
    swapLanding = -1;
    writeRoutingRecord();
}

void ParameterSets::adoptDesired (const ParameterSnapshot& desired, std::uint32_t generation,
                                  std::uint32_t topologyEpoch) noexcept
{
    desiredSet = desired;
    desiredChecksum = generation;
    if (topologyEpoch != 0)
        epoch = topologyEpoch;
}

void ParameterSets::commitEverything() noexcept
{
    liveChecksum = desiredChecksum = hashParameterWords (liveSet);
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
        onlyOrderDiffers = liveSet.sameWordsExcept (committedSet, {swapIndex, remoteSwapIndex});
    }
    if (! context.offline && windowBlocks < stageOrderWindowBlocks)
    {
        if (++windowBlocks == 1)
            windowDeadlineMs = context.nowMs + stageOrderWindowMs;
    }
    overdue =
        windowBlocks > stageOrderWindowBlocks - 1 || (windowDeadlineMs > 0.0 && context.nowMs >= windowDeadlineMs);
}

void ParameterSets::commitStageOrder() noexcept
{
    desiredSet[swapIndex] = liveSet[swapIndex];
    desiredChecksum = hashParameterWords (desiredSet);
    raiseEpoch();
    swapLanding = -1;
}

void ParameterSets::takeHoldCopies() noexcept
{
    const bool swapPending = stageOrderChangePending() && ! recallPending();
    if (swapPending && ! swapHoldTaken)
        swapHoldSet = committedSet;
    swapHoldTaken = swapPending;

    const bool abLoadPending = recallPending() && recallKind() == RecallKind::abLoad;
    if (abLoadPending && ! barrierTaken)
        barrierSet = committedSet;
    barrierTaken = abLoadPending;
}

void ParameterSets::updateCommitted() noexcept
{
    if (EnvToggles::t272Audible())
    {
        if (! recallPending())
            committedSet = liveSet;
        if (stageOrderChangePending())
            committedSet[swapIndex] = desiredSet[swapIndex];
    }
    else
    {
        committedSet = stageOrderChangePending() || recallPending() ? desiredSet : liveSet;
    }
    committedChecksum = hashParameterWords (committedSet);
}

void ParameterSets::updateRenderedAndFlag (bool offline) noexcept
{
    // Without a linked real-time peer, an offline render latches the committed set once and keeps it.
    if (! offline)
    {
        renderLatched = false;
        stageOrder = desiredSet.on (Param::swapChannels);
        return;
    }
    if (! renderLatched)
    {
        renderLatched = true;
        renderedSet = committedSet;
        renderedChecksum = committedChecksum;
    }
    stageOrder = renderedSet.on (Param::swapChannels);
}

void ParameterSets::commitBypassFlags (bool bypass, bool stereoChain, bool midSideChain) noexcept
{
    committedSet[Param::bypass] = bypass ? 1.0f : 0.0f;
    committedSet[Param::bypassStereoChain] = stereoChain ? 1.0f : 0.0f;
    committedSet[Param::bypassMidSideChain] = midSideChain ? 1.0f : 0.0f;
    committedChecksum = hashParameterWords (committedSet);
}

void ParameterSets::writeRoutingRecord() noexcept
{
    auto entry = routing.sequence.load (std::memory_order_acquire);
    if ((entry & 1u) != 0)
        return;
    const auto writing = nextOdd (entry);
    if (! routing.sequence.compare_exchange_strong (entry, writing, std::memory_order_acq_rel))
        return;

    for (int i = 0; i < numSnapshotParams; ++i)
        routing.words[static_cast<std::size_t> (i)].store (committedSet.word (i), std::memory_order_relaxed);
    const std::array<std::uint32_t, 4> generations{liveChecksum, committedChecksum, epoch, renderedChecksum};
    for (std::size_t i = 0; i < generations.size(); ++i)
        routing.words[numSnapshotParams + i].store (generations[i], std::memory_order_relaxed);
    routing.sequence.store (writing + 1u, std::memory_order_release);
}

MsRoutingRecord ParameterSets::readRoutingRecord() const noexcept
{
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
        std::atomic_thread_fence (std::memory_order_acquire);
        if (routing.sequence.load (std::memory_order_relaxed) == before)
            return record;
    }
    return {};
}

}
