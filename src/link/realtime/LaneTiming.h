#pragma once

#include <cstdint>

/** The timing every lane landing is built from: how far ahead a change is published (the lead), how far ahead a
    legitimate landing can lie (the horizon), how long a late change is still taken (the expiry), and where a
    published ramp stands at a given position. Positions and lengths are samples on the pair's shared timeline.
    [any] Pure functions of the format the link was last given; the lead switches are read once per process. */
namespace Brennick
{

/** The block size and the rounded sample rate the link was last given; 0 while unknown. */
struct LaneFormat
{
    std::int64_t blockSize = 0;
    std::int64_t sampleRate = 0;

    bool operator== (const LaneFormat&) const = default;
};

namespace LaneLead
{
inline constexpr std::int64_t laneChangeMinimum = 256;
inline constexpr std::int64_t bypassFlagMinimum = 512;
inline constexpr std::int64_t checks = 0;
}

/** Landings beyond this are garbage from the block: no timeline of a pair gets there. */
inline constexpr std::int64_t latestSaneLanding = std::int64_t{1} << 60;

/** Every gain entering a lane record or the lane gain store: not finite plays as unity, the rest at least 1e-6. */
float sanitizeLaneGain (float gain) noexcept;

/** A gain read from the peer's records, kept within what the gain parameters can ask for. */
float boundPeerLaneGain (float gain) noexcept;

std::int64_t leadSamples (const LaneFormat& format, std::int64_t minimum) noexcept;
/** Five milliseconds at the sample rate (48 kHz while unknown), at least one sample. */
std::int64_t fiveMsSamples (const LaneFormat& format) noexcept;
std::int64_t landingHorizon (const LaneFormat& format) noexcept;
/** The horizon and the checks' lead of one format, worked out again only when the format changes: the audio path
    asks for them several times per lane and block. [audio] Not thread-safe. */
class LaneReach
{
public:
    std::int64_t horizon (const LaneFormat& format) noexcept { return of (format).horizon; }
    std::int64_t checkLead (const LaneFormat& format) noexcept { return of (format).checkLead; }

private:
    struct Values
    {
        std::int64_t horizon = 0;
        std::int64_t checkLead = 0;
    };
    const Values& of (const LaneFormat& wanted) noexcept
    {
        if (! (wanted == formatSeen))
            refresh (wanted);
        return values;
    }
    void refresh (const LaneFormat& wanted) noexcept;

    LaneFormat formatSeen{-1, -1};
    Values values;
};

/** The last block start at which a change landing at `landing` is still taken late. Saturates. */
std::int64_t laneExpiryPosition (std::int64_t landing, std::int64_t blockSize, std::int64_t blockLength) noexcept;
/** The gain of a published change at `position`: the start up to the landing, then a ramp linear in decibels. */
float laneValueAt (float start, float target, std::int32_t rampLength, std::int64_t landing,
                   std::int64_t position) noexcept;

/** a + b, held at the ends of the 64-bit range. */
std::int64_t saturatingAdd (std::int64_t a, std::int64_t b) noexcept;

}
