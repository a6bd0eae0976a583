/*
 * Limits gains and mirror trajectories taken from the peer's records before they are used. A
 * single gain is clamped, but a trajectory is accepted or refused as a whole, and
 * KeptTrajectoryBounds repeats that work only when the record's bytes change.
 */
#include "link/realtime/PeerValueBounds.h"

#include "parameters/ParameterTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Brennick::PeerValueBounds
{
namespace
{
const float lowestGain = std::pow (10.0f, GainRange::minDb / 20.0f);
const float highestGain = std::pow (10.0f, GainRange::maxDb / 20.0f);

bool fitsTimeline (std::int64_t position, std::uint32_t length) noexcept
{
    if (position == SharedBlock::noLanding)
        return true;
    // The length is subtracted from the maximum because adding it to the position could itself
    // overflow. With length 200, a position of max - 100 is refused.
    return position >= 0 && position <= std::numeric_limits<std::int64_t>::max() - std::int64_t{length};
}
}

std::optional<float> stageGain (float gain) noexcept
{
    if (! std::isfinite (gain))
        return std::nullopt;
    return std::clamp (gain, lowestGain, highestGain);
}

std::optional<Trajectory::MirrorTrajectoryRecord> trajectory (const Trajectory::MirrorTrajectoryRecord& source) noexcept
{
    auto bounded = source;
    if (! std::isfinite (source.ratio) || source.ratio <= 0.0f)
        return std::nullopt;
    // The limits are the extreme quotients of two stage gains, about 0.004 to 251 (-48 to +48 dB).
    bounded.ratio = std::clamp (source.ratio, lowestGain / highestGain, highestGain / lowestGain);
    for (auto& entry : bounded.entries)
    {
        if (! fitsTimeline (entry.rampStartPosition, entry.rampLength))
            return std::nullopt;
        for (float* gain : {&entry.output, &entry.target, &entry.rampStart, &entry.rampEnd})
        {
            const auto limited = stageGain (*gain);
            // The gain is tested before clamping: 0.01 is raised to about 0.063, but 1.0e-6
            // refuses the whole record, since clamping first would hide it.
            if (! limited || ! (*gain > lowestFollowedGain))
                return std::nullopt;
            *gain = *limited;
        }
    }
    return bounded;
}

namespace
{
/** Whether two records agree in every bit. The record has no padding (each field is covered), so its bytes are its
    fields; a difference in the spare words only costs a fresh bounding. */
bool sameBits (const Trajectory::MirrorTrajectoryRecord& a, const Trajectory::MirrorTrajectoryRecord& b) noexcept
{
    static_assert (sizeof (Trajectory::MirrorTrajectoryEntry) ==
                   4 * sizeof (float) + 2 * sizeof (std::uint32_t) + sizeof (std::int64_t));
    static_assert (sizeof (Trajectory::MirrorTrajectoryRecord) ==
                   sizeof (std::uint32_t) + sizeof (float) + 4 * sizeof (Trajectory::MirrorTrajectoryEntry));
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}
}

const std::optional<Trajectory::MirrorTrajectoryRecord>&
KeptTrajectoryBounds::of (const Trajectory::MirrorTrajectoryRecord& source) noexcept
{
    // A refusal is kept as well, and comparing bits lets a record with a NaN match itself. The
    // returned reference is to a member that the next differing record overwrites.
    if (! known || ! sameBits (source, last))
    {
        last = source;
        bounded = trajectory (source);
        known = true;
    }
    return bounded;
}
}
