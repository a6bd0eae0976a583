#pragma once

#include "engine/GainRamps.h"
#include "link/realtime/TrajectoryRecords.h"

#include <array>
#include <cstdint>

/** In a linked pair each end ramps its own stage gains, and the two cancel exactly only if their ramps have the
    same shape at the same samples. The in instance therefore publishes its stage trajectories each block, and the
    out instance, while paired, drives its own stage gains from their reciprocals, later by the chain's latency.
    [audio] Not thread-safe; stack records and the processor's four mirror ramps. */
namespace Brennick
{

/** The in instance's own stage ramps as the block found them, and the gains of its first sample. */
struct TrajectoryStart
{
    std::array<GainRampState, 4> saved{};
    StageGains firstGains = StageGains::unity();
    bool captured = false; ///< the loop runs with samples
};

/** What the in instance knows of its block when it publishes. */
struct TrajectoryBlock
{
    bool noCrossfade = true;             ///< none ran at the block start, none runs at its end
    bool stageOrder = false;             ///< the mid/side stage comes first
    bool landedAfterFirstSample = false; ///< a flag slot or a lane landed inside the block
};

/** [audio] Role 1, before the loop: the own stage ramps' states, and the gains the own stages play at sample
    `position` (the ramps themselves do not move). An end that does not own the stage gains plays them at unity. */
TrajectoryStart captureTrajectoryStart (const GainRamps& ramps, std::int64_t position, bool loopRuns,
                                        bool ownsStageGains) noexcept;

Trajectory::MirrorTrajectoryRecord buildMirrorTrajectoryRecord (const TrajectoryStart& start,
                                                                const TrajectoryBlock& block) noexcept;
/** `ownAfter`: the own stage ramps' outputs after the loop. */
Trajectory::SameBlockValues buildSameBlockValues (const TrajectoryStart& start, const TrajectoryBlock& block,
                                                  const StageGains& ownAfter) noexcept;

/** What the out instance weighs before it follows. */
struct FollowConditions
{
    bool paired = false;
    bool pairedOrHold = false;
    int role = 0;
    bool crossfadeRunning = false;
    bool bypass = false;
    bool stageOrder = false;
    bool stereoLanesFree = false;  ///< `bypassStereoChain` off and the stereo stage grouped
    bool midSideLanesFree = false; ///< `bypassMidSideChain` off and the mid/side stage grouped
    std::int64_t position = 0;
    std::int64_t chainCompensation = 0; ///< the applied compensation, in samples
    /** Per lane, `gainIn` + `gainOut` in dB: what an ungrouped pair leaves on purpose. */
    std::array<float, 4> residualDb{};
};

/** Bit i set: lane i (L, R, M, S) follows its mirror ramp in this block. */
using FollowMask = std::uint8_t;

/** [audio] Role 2, before the loop and after the sample-0 landings: sets the mirror ramps of the lanes that follow
    the peer's record (`nullptr` when none arrived). The record comes from the other process: an entry whose gains
    lie outside what the in instance's stage can play, or whose positions are negative or would overflow, is not
    followed. */
FollowMask followPeerTrajectory (const Trajectory::MirrorTrajectoryRecord* record, const FollowConditions& conditions,
                                 std::array<GainRamp, 4>& mirror) noexcept;

}
