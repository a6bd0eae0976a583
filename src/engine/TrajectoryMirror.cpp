/*
 * Lets one end of a pair publish how its stage gains move and the other end play the inverse, so
 * that the two cancel. The publishing side captures its four ramps at the block's start, then
 * builds a record of ramp states and a set of plain gains from that capture. The following side,
 * role 2, checks the peer's record lane by lane, shifts it by the chain latency, inverts it and
 * loads it into its mirror ramps. Capture has to precede any movement of the ramps in the block,
 * because both builders treat it as the block's first sample. Lanes 0 to 3 are left, right, mid
 * and side throughout.
 */
#include "engine/TrajectoryMirror.h"

#include "engine/Gain.h"
#include "parameters/ParameterTable.h"
#include "support/EnvToggles.h"

#include <cmath>
#include <limits>

namespace Brennick
{
namespace
{
using Trajectory::EntryMode;
using Trajectory::MirrorTrajectoryEntry;
using Trajectory::MirrorTrajectoryRecord;
using Trajectory::playableStageGain;
namespace RecordFlags = Trajectory::RecordFlags;

// A residual within this many dB is treated as none, leaving the pure reciprocal.
constexpr float sameValueToleranceDb = 0.01f;
constexpr float keptRampTolerance = 1.0e-4f;

const GainRamp& ownChannel (const GainRamps& ramps, int lane) noexcept
{
    return lane < 2 ? ramps.ownLeftRight.channel (lane) : ramps.ownMidSide.channel (lane - 2);
}

/** The gain `channel` plays at `position`, without moving it. A steady ramp plays its output at every sample, so
    only a moving one is stepped, on a copy. */
float firstValueOf (const GainRamp& channel, std::int64_t position) noexcept
{
    if (channel.isSteady())
        return channel.output();
    auto probe = channel;
    return probe.valueAt (position);
}

std::uint32_t recordFlagsFor (bool captured, const TrajectoryBlock& block) noexcept
{
    return (captured ? RecordFlags::captured : 0u) | (block.noCrossfade ? RecordFlags::noCrossfade : 0u) |
           (block.stageOrder ? RecordFlags::stageOrder : 0u);
}

// A scheduled ramp is reported as such before settling is even asked about.
EntryMode modeOf (const GainRampState& state) noexcept
{
    if (state.scheduled())
        return EntryMode::scheduled;
    return state.settled() ? EntryMode::settled : EntryMode::slewing;
}

/** The peer's entry could have come from a real stage ramp, and shifting it by `compensation` stays on the
    timeline. */
bool trustworthy (const MirrorTrajectoryEntry& entry, std::int64_t compensation) noexcept
{
    if (! playableStageGain (entry.output) || ! playableStageGain (entry.target) ||
        ! playableStageGain (entry.rampStart) || ! playableStageGain (entry.rampEnd))
        return false;
    // -1 marks a ramp without a start position, so there is nothing to shift.
    if (entry.rampStartPosition == -1)
        return true;
    if (entry.rampStartPosition < 0 || compensation < 0)
        return false;
    // Tests start + compensation + length against the largest position by subtraction, so the sum
    // that might overflow is never formed.
    const auto room = std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t> (entry.rampLength);
    return entry.rampStartPosition <= room - compensation;
}

// Settled lanes are followed only under the full switch; a mode value outside the three is
// refused.
bool acceptsMode (EntryMode mode) noexcept
{
    return mode == EntryMode::scheduled || mode == EntryMode::slewing ||
           (mode == EntryMode::settled && EnvToggles::mirrorTrajectoryFull());
}

GainRampState stateOf (const MirrorTrajectoryRecord& record, int lane) noexcept
{
    const auto& entry = record.entries[static_cast<std::size_t> (lane)];
    GainRampState state;
    state.output = entry.output;
    state.target = entry.target;
    state.rampStart = entry.rampStart;
    state.rampEnd = entry.rampEnd;
    // One ratio serves all four lanes, which is why the record builder leaves out a lane whose
    // ratio differs.
    state.upRatio = record.ratio;
    state.rampLength = entry.rampLength;
    state.rampStartPosition = entry.rampStartPosition;
    state.flag = record.landing (lane) ? 1 : 0;
    return state;
}

/** A running mirror ramp that already ends where the peer now is needs no new start. */
bool keepsRunningMirror (const GainRamp& mirror, const GainRampState& entry, std::int64_t position) noexcept
{
    // The product of the mirror's end and the peer's output is 1 when they cancel: a mirror ending
    // at 0.5 against a peer at 2.0 is kept, as long as its ramp has not run out.
    const auto running = mirror.saveState();
    return running.scheduled() && position < running.rampStartPosition + running.rampLength &&
           entry.output > minimumRampGain && std::abs (running.rampEnd * entry.output - 1.0f) <= keptRampTolerance;
}

bool laneFree (const FollowConditions& conditions, int lane) noexcept
{
    return lane < 2 ? conditions.stereoLanesFree : conditions.midSideLanesFree;
}

// The order flags must agree because the out end runs its stages in reverse. Only then do like
// stages meet and a reciprocal gain cancel; with different orders a mid/side stage would sit
// between the two left/right ones.
bool pairFollows (const MirrorTrajectoryRecord* record, const FollowConditions& conditions) noexcept
{
    return record != nullptr && conditions.paired && conditions.pairedOrHold && conditions.role == 2 &&
           ! conditions.crossfadeRunning && ! conditions.bypass &&
           conditions.stageOrder == ((record->flags & RecordFlags::stageOrder) != 0);
}

/** Whether lane `lane` follows; its mirror ramp is set when it does. */
bool followLane (const MirrorTrajectoryRecord& record, const FollowConditions& conditions, int lane,
                 GainRamp& mirror) noexcept
{
    // The mirror ramp is written only at the very end, so a lane refused at any check keeps the
    // ramp it had.
    const auto mode = record.mode (lane);
    if (! acceptsMode (mode) || (EnvToggles::mirrorTrajectoryAboveOne() && ! record.landing (lane)))
        return false;

    const std::int64_t compensation = EnvToggles::t324Mirrorcomp() >= 1 ? conditions.chainCompensation : 0;
    if (! trustworthy (record.entries[static_cast<std::size_t> (lane)], compensation))
        return false;

    auto state = stateOf (record, lane);
    if (compensation != 0)
    {
        // With a compensation of 256, a ramp that started at 1000 is replayed from 1256. Its
        // output goes back to the start value, since the peer's current output may already be
        // further along.
        if (state.scheduled())
        {
            // The ramp is replayed from its start, later by the chain's latency.
            state.rampStartPosition += compensation;
            state.output = state.rampStart;
        }
        else
        {
            // Setting 2 lets a delayed mirror ramp finish instead of jumping to the value the peer
            // has already reached. The lane still counts as following.
            if (EnvToggles::t324Mirrorcomp() == 2 && keepsRunningMirror (mirror, state, conditions.position))
                return true;
            // A slewing lane has no start position to delay, so it cannot be aligned with the
            // latency. A settled one holds its value and needs no shift.
            if (mode == EntryMode::slewing)
                return false;
        }
    }

    if (! state.valid())
        return false;
    // Validity is asked again because the inversion produces new values of its own.
    auto inverse = state.reciprocal();
    if (! inverse.valid())
        return false;
    const float residualDb = conditions.residualDb[static_cast<std::size_t> (lane)];
    if (std::abs (residualDb) > sameValueToleranceDb)
    {
        // All four gains take the same factor, so the ramp keeps its shape: a peer at 4 gives
        // 0.25, and a residual factor of 2 makes that 0.5.
        const float residual = dbToGain (residualDb);
        inverse.output *= residual;
        inverse.target *= residual;
        inverse.rampStart *= residual;
        inverse.rampEnd *= residual;
    }
    mirror.restoreState (inverse);
    return true;
}
}

TrajectoryStart captureTrajectoryStart (const GainRamps& ramps, std::int64_t position, bool loopRuns,
                                        bool ownsStageGains) noexcept
{
    TrajectoryStart start;
    // The states are saved even when the loop does not run, but the builders then offer no lane to
    // follow and no gains.
    start.captured = loopRuns;
    float first[4];
    for (int lane = 0; lane < 4; ++lane)
    {
        const auto& channel = ownChannel (ramps, lane);
        start.saved[static_cast<std::size_t> (lane)] = channel.saveState();
        first[lane] = firstValueOf (channel, position);
    }
    // An instance that does not own its stage gains reports unity, whatever its ramps hold.
    start.firstGains = ownsStageGains ? StageGains{first[0], first[1], first[2], first[3]} : StageGains::unity();
    return start;
}

MirrorTrajectoryRecord buildMirrorTrajectoryRecord (const TrajectoryStart& start, const TrajectoryBlock& block) noexcept
{
    MirrorTrajectoryRecord record;
    record.flags = recordFlagsFor (start.captured, block);
    record.ratio = start.saved[0].upRatio;
    for (int lane = 0; lane < 4; ++lane)
    {
        const auto& saved = start.saved[static_cast<std::size_t> (lane)];
        auto& entry = record.entries[static_cast<std::size_t> (lane)];
        entry.output = saved.output;
        entry.target = saved.target;
        entry.rampStart = saved.rampStart;
        entry.rampEnd = saved.rampEnd;
        entry.rampLength = saved.rampLength;
        entry.rampStartPosition = saved.rampStartPosition;

        // The values are copied regardless; only a followable lane gets its mode set. A landing
        // after the first sample rules out all lanes, because the captured start no longer
        // describes the rest of the block.
        const bool followable =
            start.captured && ! block.landedAfterFirstSample && saved.upRatio == record.ratio && saved.valid();
        if (followable)
            record.setMode (lane, modeOf (saved), saved.flag != 0);
    }
    return record;
}

Trajectory::SameBlockValues buildSameBlockValues (const TrajectoryStart& start, const TrajectoryBlock& block,
                                                  const StageGains& ownAfter) noexcept
{
    Trajectory::SameBlockValues values;
    values.flags = recordFlagsFor (start.captured, block);
    // Without a capture only the flags are filled in.
    if (! start.captured)
        return values;
    const float first[] = {start.firstGains.left, start.firstGains.right, start.firstGains.mid, start.firstGains.side};
    const float after[] = {ownAfter.left, ownAfter.right, ownAfter.mid, ownAfter.side};
    for (int lane = 0; lane < 4; ++lane)
    {
        values.gains[static_cast<std::size_t> (lane)] = first[lane];
        // A lane is marked constant only when its gain before and after the block is exactly
        // equal, with no tolerance. Lane 2 sets the bit at `constantShift` + 2. NaN, infinite and
        // too small gains never get the mark.
        if (std::isfinite (first[lane]) && first[lane] > minimumRampGain && first[lane] == after[lane])
            values.flags |= 1u << (Trajectory::SameBlockValues::constantShift + static_cast<std::uint32_t> (lane));
    }
    return values;
}

FollowMask followPeerTrajectory (const MirrorTrajectoryRecord* record, const FollowConditions& conditions,
                                 std::array<GainRamp, 4>& mirror) noexcept
{
    if (! EnvToggles::mirrorTrajectoryEnabled() || ! pairFollows (record, conditions))
        return 0;
    FollowMask mask = 0;
    // Lanes are decided independently: if only left and side follow, the mask is 1 + 8 = 9. A lane
    // without its bit has had no new ramp loaded, so its mirror must not be taken for the peer's
    // inverse.
    for (int lane = 0; lane < 4; ++lane)
        if (laneFree (conditions, lane) &&
            followLane (*record, conditions, lane, mirror[static_cast<std::size_t> (lane)]))
            mask = static_cast<FollowMask> (mask | (1u << lane));
    return mask;
}

}
