#pragma once

#include "parameters/ParameterTable.h"

#include <array>
#include <cmath>
#include <cstdint>

/** What the in instance (role 1) tells the out instance about its four stage gains each block, so that the out
    instance can follow them sample by sample: the trajectories of its stage ramps at the block start, and, more
    simply, the gains that stayed constant through the block. The block exchange carries both to the peer, where
    they are untrusted input.
    [any] Plain values, built and read on the audio thread. */
namespace Brennick::Trajectory
{

/** A linear gain that one of the in instance's stages can play: within the gain range (unity included), with a
    little room for rounding. The records come from the other process; anything else is not a gain. */
inline bool playableStageGain (float gain) noexcept
{
    constexpr float slack = 1.0e-3f;
    const float lowest = std::pow (10.0f, GainRange::minDb / 20.0f) * (1.0f - slack);
    const float highest = std::pow (10.0f, GainRange::maxDb / 20.0f) * (1.0f + slack);
    return std::isfinite (gain) && gain >= lowest && gain <= highest;
}

/** How an entry may be followed. */
enum class EntryMode : std::uint32_t
{
    none = 0,
    settled = 1,
    scheduled = 2, ///< a ramp lands at a timeline position
    slewing = 3,
};

/** Flag bits shared by both records. */
namespace RecordFlags
{
inline constexpr std::uint32_t present = 1u << 0;     ///< set by the link when it accepts the record
inline constexpr std::uint32_t captured = 1u << 1;    ///< the gains come from a block with samples
inline constexpr std::uint32_t noCrossfade = 1u << 2; ///< no stage-order crossfade at the block's start or end
inline constexpr std::uint32_t stageOrder = 1u << 3;  ///< the mid/side stage comes first
/** The reader follows a record only with both of these. */
inline constexpr std::uint32_t usable = captured | noCrossfade;
}

/** One stage ramp of the in instance: 0 L, 1 R, 2 M, 3 S. */
struct MirrorTrajectoryEntry
{
    float output = 1.0f;
    float target = 1.0f;
    float rampStart = 1.0f;
    float rampEnd = 1.0f;
    std::uint32_t rampLength = 0;
    std::uint32_t reserved = 0;
    std::int64_t rampStartPosition = -1; ///< -1: no ramp
};

/** The in instance's published stage trajectories, as they stood at the block start. */
struct MirrorTrajectoryRecord
{
    std::uint32_t flags = 0; ///< `RecordFlags`, then 2 mode bits per entry from bit 8, a landing bit per entry from 16
    float ratio = 1.0f;      ///< the slew up-ratio every followable entry shares
    std::array<MirrorTrajectoryEntry, 4> entries{};

    static constexpr int modeShift = 8;
    static constexpr int landingShift = 16;

    EntryMode mode (int entry) const noexcept
    {
        if (entry < 0 || entry > 3)
            return EntryMode::none;
        return static_cast<EntryMode> ((flags >> (modeShift + 2 * entry)) & 3u);
    }
    /** Meaningful only while the entry's mode is not `none`. */
    bool landing (int entry) const noexcept
    {
        return entry >= 0 && entry <= 3 && ((flags >> (landingShift + entry)) & 1u) != 0;
    }
    void setMode (int entry, EntryMode mode, bool landingFlag) noexcept
    {
        flags |= static_cast<std::uint32_t> (mode) << (modeShift + 2 * entry);
        if (mode != EntryMode::none && landingFlag)
            flags |= 1u << (landingShift + entry);
    }
};

/** The in instance's own stage gains at the first sample of the block, and which stayed constant through it. */
struct SameBlockValues
{
    std::array<float, 4> gains{1.0f, 1.0f, 1.0f, 1.0f}; ///< L, R, M, S, linear
    std::uint32_t flags = 0; ///< `RecordFlags`, then 0x100 << i: gain i was constant through the block

    static constexpr std::uint32_t constantShift = 8;

    bool constant (int entry) const noexcept { return ((flags >> (constantShift + entry)) & 1u) != 0; }
    /** Gain `entry` was constant and is one a stage could play: only such a gain may become a lane target. */
    bool usableGain (int entry) const noexcept
    {
        return entry >= 0 && entry <= 3 && constant (entry) &&
               playableStageGain (gains[static_cast<std::size_t> (entry)]);
    }
};

static_assert (sizeof (MirrorTrajectoryEntry) == 32);
static_assert (sizeof (MirrorTrajectoryRecord) == 136);

}
