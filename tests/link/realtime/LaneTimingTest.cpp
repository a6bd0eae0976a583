/*
 * Checks the arithmetic that places lane changes in time and shapes their gain: leads, horizon and
 * expiry from the block size and rate, the remembered copy of those reaches, the value of a ramp
 * at a position, and the limits put on gains. These are calculations on plain numbers, without a
 * shared block.
 */
#include "link/realtime/LaneTiming.h"

#include <gtest/gtest.h>

#include <limits>

namespace Brennick
{
namespace
{
TEST (LaneTiming, LeadHorizonAndExpiryFollowTheFormat)
{
    const LaneFormat format{512, 48000};
    EXPECT_EQ (leadSamples (format, LaneLead::laneChangeMinimum), 1024);
    // Small blocks fall back on the minimum of the lead asked for, so the same 64-sample format
    // gives 256 for a lane change and 512 for a bypass flag.
    EXPECT_EQ (leadSamples ({64, 48000}, LaneLead::laneChangeMinimum), 256);
    EXPECT_EQ (leadSamples ({64, 48000}, LaneLead::bypassFlagMinimum), 512);
    EXPECT_EQ (fiveMsSamples (format), 240);
    EXPECT_EQ (fiveMsSamples ({512, 0}), 240) << "an unknown rate counts as 48 kHz";
    // Five milliseconds at 44.1 kHz are 220.5 samples, rounded up to 221.
    EXPECT_EQ (fiveMsSamples ({512, 44100}), 221);
    EXPECT_EQ (landingHorizon (format), 1024 + 2 * (1024 + 240) + 512);
    // The larger of the two block sizes counts, eight times over. Two unknown sizes count as one
    // sample, so the expiry still lies after the position.
    EXPECT_EQ (laneExpiryPosition (1000, 512, 256), 1000 + 8 * 512);
    EXPECT_EQ (laneExpiryPosition (1000, 0, 0), 1008);
}

TEST (LaneTiming, TheRememberedReachFollowsEveryFormatChange)
{
    // Back and forth, the unknown format (all zeros) included: a stale value would show on the way back.
    LaneReach reach;
    for (const LaneFormat format : {LaneFormat{512, 48000}, {64, 48000}, {64, 44100}, {0, 0}, {512, 48000}})
    {
        EXPECT_EQ (reach.horizon (format), landingHorizon (format)) << format.blockSize << " " << format.sampleRate;
        EXPECT_EQ (reach.checkLead (format), leadSamples (format, LaneLead::checks)) << format.blockSize;
    }
}

TEST (LaneTiming, PositionsNearTheEndOfTheTimelineSaturateInsteadOfWrapping)
{
    constexpr auto latest = std::numeric_limits<std::int64_t>::max();
    // Adding 8 * 512 would overflow, which is undefined for signed integers, so the sum stops at
    // the last position.
    EXPECT_EQ (laneExpiryPosition (latest - 10, 512, 512), latest);
    EXPECT_EQ (saturatingAdd (latest, 1), latest);
    EXPECT_EQ (saturatingAdd (std::numeric_limits<std::int64_t>::min(), -1), std::numeric_limits<std::int64_t>::min());
}

TEST (LaneTiming, AChangeHoldsItsStartUntilItsLandingThenRampsLinearlyInDecibels)
{
    EXPECT_EQ (laneValueAt (1.0f, 4.0f, 100, 1000, 1000), 1.0f) << "at the landing";
    EXPECT_EQ (laneValueAt (1.0f, 4.0f, 100, 1000, 900), 1.0f) << "before it";
    // The ramp is even in decibels, so its middle is the geometric mean, sqrt(1 * 4) = 2, where a
    // linear one would give 2.5.
    EXPECT_FLOAT_EQ (laneValueAt (1.0f, 4.0f, 100, 1000, 1050), 2.0f) << "halfway";
    EXPECT_EQ (laneValueAt (1.0f, 4.0f, 100, 1000, 1100), 4.0f);
    EXPECT_EQ (laneValueAt (1.0f, 4.0f, 0, 1000, 1001), 4.0f) << "a jump, one sample on";
    EXPECT_EQ (laneValueAt (1.0f, 4.0f, 100, -1, 5000), 1.0f) << "no landing";
    EXPECT_EQ (laneValueAt (std::numeric_limits<float>::infinity(), 4.0f, 0, -1, 0), 1.0f);
}

TEST (LaneTiming, APeerGainStaysWithinWhatTheGainParametersCanAskFor)
{
    EXPECT_NEAR (boundPeerLaneGain (1.0e30f), 15.87f, 0.01f);
    EXPECT_NEAR (boundPeerLaneGain (0.0f), 0.0630f, 0.0001f);
    EXPECT_EQ (boundPeerLaneGain (std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ (boundPeerLaneGain (2.0f), 2.0f);
    // Sanitizing lifts a negative gain to the tiny floor, far below the lowest value the peer
    // bound lets through.
    EXPECT_EQ (sanitizeLaneGain (-3.0f), 1.0e-6f);
}
}
}
