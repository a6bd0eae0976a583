/*
 * Measures the delay of the chain between the two instances and turns repeated agreeing
 * measurements into an applied compensation. A run passes a series of gates, recording in the
 * report the last one passed: switches, role, block, history copies, lag search, timeline offset
 * and range. The lag minus the offset between the two timelines is the raw estimate. Estimates
 * feed a small ring whose minimum has to stay steady over several runs before it is published
 * through an atomic.
 */
#include "link/realtime/ChainLatencyDetector.h"

#include "link/realtime/AudioHistory.h"
#include "support/CheckedArithmetic.h"
#include "support/EnvToggles.h"

#include <algorithm>
#include <cmath>

namespace Brennick
{

ChainSwitches ChainSwitches::fromEnvironment()
{
    const bool detect = EnvToggles::chainDetect();
    // Compensation depends on detection: without it the second switch stays off whatever its own
    // variable says.
    return {detect, detect && EnvToggles::chainCompApply()};
}

void ChainLatencyDetector::run (const IpcSharedBlock* block, bool outRole, const ChainInputRing& input,
                                std::optional<PeerBlockTiming> timing)
{
    report = {};
    if (! switches.detect)
        return;
    report.stage = Stage::switchedOn;
    if (! outRole)
        return;
    report.stage = Stage::outRole;
    if (block == nullptr)
        return;
    report.stage = Stage::mapped;

    History received, sent;
    if (! copyHistories (*block, input, received, sent))
        return;
    report.stage = Stage::historiesCopied;

    report.search = ChainLagSearch::findLag (received, sent);
    // A weak fine peak is left out here, because the coarse stage did pass and the report should
    // show it.
    if (report.search.outcome == ChainLagSearch::Outcome::silent ||
        report.search.outcome == ChainLagSearch::Outcome::flatEnvelope ||
        report.search.outcome == ChainLagSearch::Outcome::weakCoarsePeak)
        return;
    report.stage = Stage::coarsePeak;
    if (report.search.outcome != ChainLagSearch::Outcome::found)
        return;
    report.stage = Stage::finePeak;

    // Without timing the two timelines count as aligned, whereas timing that is present but out of
    // range ends the run.
    const auto offset = timing ? timelineOffsetOf (*timing) : std::optional<std::int64_t>{0};
    if (! offset)
        return;
    report.stage = Stage::timelineOffset;

    // With a lag of 1600 samples and the peer's block end 512 ahead of this instance's, the
    // estimate is 1088.
    report.rawEstimate = report.search.lagSamples - *offset;
    if (report.rawEstimate < 0 || report.rawEstimate > maximumLatencySamples)
        return;
    report.stage = Stage::estimated;
    acceptEstimate (report.rawEstimate);
}

/** Both histories oldest first, unless either writer moved on too far while they were copied. */
bool ChainLatencyDetector::copyHistories (const IpcSharedBlock& block, const ChainInputRing& input, History& received,
                                          History& sent)
{
    constexpr auto frames = static_cast<std::uint64_t> (SharedBlock::historyFrames);
    const auto captured = input.capturedCount();
    // Both rings must have been filled once, or part of the window would be slots never written.
    if (captured < frames || input.peerWriteIndexAtCapture() < frames)
        return false;
    input.copyOldestFirst (captured, received);
    // The writer may overwrite the oldest samples during the copy; up to 1000 new samples are
    // tolerated, more discard the run.
    if (input.capturedCount() - captured > tornCopySamples)
        return false;

    const auto& writeIndex = block.roleStatus[roleIndex (LinkRole::in)].historyWriteIndex;
    const auto& ring = block.history[roleIndex (LinkRole::in)];
    const auto written = writeIndex.load (std::memory_order_acquire);
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const auto& frame = ring.frames[(written + i) & AudioHistory::slotMask];
        const float mono =
            (frame.left.load (std::memory_order_relaxed) + frame.right.load (std::memory_order_relaxed)) * 0.5f;
        sent[i] = std::isfinite (mono) ? mono : 0.0f;
    }
    return writeIndex.load (std::memory_order_acquire) - written <= tornCopySamples;
}

/** The in instance's block end against this instance's: a peer's positions that would overflow are refused. */
std::optional<std::int64_t> ChainLatencyDetector::timelineOffsetOf (const PeerBlockTiming& timing) noexcept
{
    // An unfinished peer block adds no length, so the peer's end is then the start of that block.
    const std::int64_t length = timing.peerBlockDone ? timing.peerBlockLength : 0;
    if (length < 0)
        return std::nullopt;
    const auto peerEnd = checkedAdd (timing.peerPosition, length);
    const auto offset = peerEnd ? checkedSubtract (*peerEnd, timing.expectedNextPosition) : std::nullopt;
    if (! offset || *offset < -maximumTimelineOffsetSamples || *offset > maximumTimelineOffsetSamples)
        return std::nullopt;
    return offset;
}

void ChainLatencyDetector::acceptEstimate (std::int64_t estimate) noexcept
{
    // The low two bits of the count pick the place, so the fifth estimate replaces the first.
    estimates[estimateCount & 3u] = estimate;
    ++estimateCount;
    const auto smallest = smallestEstimate();
    // One 64th of the candidate, but at least 8 samples: 3200 gives 50, 256 gives 8.
    const auto tolerance = std::max<std::int64_t> (8, smallest / 64);
    const auto current = applied.load (std::memory_order_relaxed);
    // Replacing a compensation already in force by a clearly different one takes 8 agreements
    // instead of 3.
    const auto needed =
        current > 0 && std::abs (current - smallest) > tolerance ? agreementsToReplace : agreementsNeeded;
    if (lastCandidate >= 0 && std::abs (lastCandidate - smallest) <= tolerance)
    {
        // The first sight of a candidate counts 0, so 3 agreements take four runs. Testing for
        // equality stores when the count reaches the threshold, not again on each run after it.
        if (++agreements == needed && switches.applyCompensation)
            applied.store (std::max<std::int64_t> (0, smallest), std::memory_order_release);
    }
    else
        agreements = 0;
    // Moves on even after a disagreement, so the next run is compared with the newest candidate.
    lastCandidate = smallest;
}

// Places still at -1 are empty and skipped; the result is -1 when all four are.
std::int64_t ChainLatencyDetector::smallestEstimate() const noexcept
{
    std::int64_t smallest = -1;
    for (const auto estimate : estimates)
        if (estimate >= 0 && (smallest < 0 || estimate < smallest))
            smallest = estimate;
    return smallest;
}

}
