#pragma once

#include "link/realtime/BlockRecords.h"

#include <optional>

/** What the peer's records may hand the audio path. The peer's words are checksummed, not trusted: a gain comes in
    only finite and within what the gain parameters allow, a trajectory only with finite values and with lengths
    and positions that cannot overflow the timeline.
    [any] Pure functions. */
namespace Brennick::PeerValueBounds
{
/** A linear stage gain: none when not finite, else limited to the gains -24 dB .. +24 dB. */
std::optional<float> stageGain (float gain) noexcept;

/** A trajectory gain at or below this describes no stage: its record is not followed, rather than lifted to -24 dB. */
inline constexpr float lowestFollowedGain = 1.0e-6f;

/** None when a value is not finite, a gain is not above `lowestFollowedGain`, or a ramp's position is negative (other
    than -1, none) or would run past the end of the timeline; else the trajectory with every gain limited as
    `stageGain` does. */
std::optional<Trajectory::MirrorTrajectoryRecord>
trajectory (const Trajectory::MirrorTrajectoryRecord& trajectory) noexcept;

/** `trajectory` of the last record it was asked about, kept: the leader's record reads the same block after block
    while its ramps stand still, and only a record that differs in some bit is bounded afresh.
    [audio] One thread at a time; not shared. */
class KeptTrajectoryBounds
{
public:
    const std::optional<Trajectory::MirrorTrajectoryRecord>&
    of (const Trajectory::MirrorTrajectoryRecord& source) noexcept;

private:
    bool known = false;
    Trajectory::MirrorTrajectoryRecord last;
    std::optional<Trajectory::MirrorTrajectoryRecord> bounded;
};
}
