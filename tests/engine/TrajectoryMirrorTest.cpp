/*
 * Checks how the out end follows the in end's gain ramps. The in end's ramps are captured at the
 * start of a block and built into a record; the out end checks that record against its own
 * conditions and schedules reciprocal ramps, so that the product of both gains stays at unity. The
 * returned mask tells which gains are followed. The last test covers the smaller set of values
 * handed over for the same block, which also marks the gains that did not move.
 */
#include "engine/TrajectoryMirror.h"

#include "engine/Gain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Brennick;
using Trajectory::EntryMode;

namespace
{
// The ramp covers positions 1000 to 1480, which is 10 ms at 48 kHz.
constexpr std::int64_t rampAt = 1000;
constexpr std::uint32_t rampLength = 480;

/** The in instance's stage ramps with a landing ramp on L (0 dB to +6 dB) and the other three settled. */
GainRamps inInstanceRamps()
{
    GainRamps ramps;
    ramps.setSampleRate (48000.0);
    ramps.ownLeftRight.channel (0).scheduleRamp (1.0f, 2.0f, rampLength, rampAt, true);
    // The target equals the ramp's end value, so the channel rests where the ramp leaves it.
    ramps.ownLeftRight.channel (0).setTarget (2.0f);
    return ramps;
}

// Meets the conditions for following, at position 744, 256 samples ahead of the ramp. Tests change
// single fields from here, so a different result comes from that field.
FollowConditions pairedOutInstance()
{
    FollowConditions conditions;
    conditions.paired = conditions.pairedOrHold = true;
    conditions.role = 2;
    conditions.stereoLanesFree = conditions.midSideLanesFree = true;
    conditions.position = rampAt - 256;
    return conditions;
}

Trajectory::MirrorTrajectoryRecord publishedBy (const GainRamps& ramps)
{
    // Captured before the ramp begins, so its entry is published as scheduled and the out end has
    // time to schedule its own.
    const auto start = captureTrajectoryStart (ramps, rampAt - 256, true, true);
    return buildMirrorTrajectoryRecord (start, {});
}
}

TEST (TrajectoryMirror, TheOutInstanceFollowsALandingRampAsItsReciprocalLaterByTheChainLatency)
{
    auto in = inInstanceRamps();
    const auto record = publishedBy (in);
    ASSERT_EQ (record.mode (0), EntryMode::scheduled);
    EXPECT_TRUE (record.landing (0));
    EXPECT_EQ (record.mode (1), EntryMode::settled);

    std::array<GainRamp, 4> mirror{};
    auto conditions = pairedOutInstance();
    conditions.chainCompensation = 100;
    const auto following = followPeerTrajectory (&record, conditions, mirror);
    // Bit i of the mask stands for entry i: 0 and 1 are left and right, 2 and 3 the mid/side
    // stage.
    EXPECT_EQ (following, 0b0001) << "only the landing ramp is followed with the defaults";

    // What leaves the in end at p reaches the out end at p + 100: the product stays at exactly unity.
    double worst = 0.0;
    // Runs from before the ramp to well past its end, so the settled parts are checked too. With
    // the compensation of 100 the mirror's ramp starts at 1100, not 1000.
    for (std::int64_t p = rampAt - 256; p < rampAt + rampLength + 256; ++p)
    {
        const float inGain = in.ownLeftRight.channel (0).valueAt (p);
        const float outGain = mirror[0].valueAt (p + 100);
        // A straight line from 1 to 0.5 would not pass: where the in gain is 1.5 the mirror has to
        // give about 0.667, not 0.75.
        worst = std::max (worst, std::abs (static_cast<double> (inGain) * outGain - 1.0));
    }
    EXPECT_LT (worst, 1.0e-6);
    EXPECT_NEAR (mirror[0].output(), 0.5f, 1e-7f) << "the mirror ends on the reciprocal of the in end's target";
}

TEST (TrajectoryMirror, AnUngroupedResidualRaisesTheFollowedTrajectory)
{
    const auto record = publishedBy (inInstanceRamps());
    std::array<GainRamp, 4> mirror{};
    auto conditions = pairedOutInstance();
    conditions.residualDb = {2.0f, 0.0f, 0.0f, 0.0f}; // gainInL +6, gainOutL -4
    ASSERT_EQ (followPeerTrajectory (&record, conditions, mirror), 0b0001);
    // The output is the value last played, so the ramp is stepped through to its end, position
    // 1480 included, before it is read.
    for (std::int64_t p = rampAt; p <= rampAt + rampLength; ++p)
        mirror[0].valueAt (p);
    // The in end's +6 dB and the out end's -4 dB leave 2 dB, so the mirror ends at 0.5 * 1.259,
    // about 0.629, instead of 0.5.
    EXPECT_NEAR (mirror[0].output(), 0.5f * dbToGain (2.0f), 1e-6f);
}

TEST (TrajectoryMirror, FollowsOnlyWhenBothEndsPlayTheSameWay)
{
    struct Case
    {
        const char* name;
        // Takes both the out end's conditions and the received record, as either side can rule out
        // following. The lambdas capture nothing, which lets them convert to a plain function
        // pointer.
        void (*change) (FollowConditions&, Trajectory::MirrorTrajectoryRecord&);
        FollowMask expected;
    };
    const Case cases[] = {
        {"as published", [] (FollowConditions&, Trajectory::MirrorTrajectoryRecord&) {}, 0b0001},
        {"stereo stage ungrouped",
         [] (FollowConditions& c, Trajectory::MirrorTrajectoryRecord&) { c.stereoLanesFree = false; }, 0},
        {"stage orders differ", [] (FollowConditions& c, Trajectory::MirrorTrajectoryRecord&) { c.stageOrder = true; },
         0},
        {"bypassed", [] (FollowConditions& c, Trajectory::MirrorTrajectoryRecord&) { c.bypass = true; }, 0},
        {"crossfading", [] (FollowConditions& c, Trajectory::MirrorTrajectoryRecord&) { c.crossfadeRunning = true; },
         0},
        {"not paired", [] (FollowConditions& c, Trajectory::MirrorTrajectoryRecord&) { c.paired = false; }, 0},
        {"in role 1", [] (FollowConditions& c, Trajectory::MirrorTrajectoryRecord&) { c.role = 1; }, 0},
        {"mid/side scheduled while the stereo stage is ungrouped",
         [] (FollowConditions& c, Trajectory::MirrorTrajectoryRecord& r)
         {
             c.stereoLanesFree = false;
             // Mid gets a copy of the left channel's scheduled ramp. With the stereo lanes not
             // free, left drops out and mid is still followed, so the two stages are judged
             // separately.
             r.entries[2] = r.entries[0];
             r.setMode (2, EntryMode::scheduled, true);
         },
         0b0100},
    };
    for (const auto& c : cases)
    {
        // Built anew for each case, so that one case's change cannot reach the next.
        auto record = publishedBy (inInstanceRamps());
        auto conditions = pairedOutInstance();
        c.change (conditions, record);
        std::array<GainRamp, 4> mirror{};
        EXPECT_EQ (followPeerTrajectory (&record, conditions, mirror), c.expected) << c.name;
    }
    std::array<GainRamp, 4> mirror{};
    EXPECT_EQ (followPeerTrajectory (nullptr, pairedOutInstance(), mirror), 0) << "no record arrived";
}

TEST (TrajectoryMirror, AnEntryNoStageCouldHavePlayedIsNotFollowed)
{
    // The record comes from the other process: what the in end's stage cannot play never reaches the speakers.
    struct Case
    {
        const char* name;
        // Spoils one field of an entry that would otherwise be followed, so a refusal can only
        // come from that field.
        void (*spoil) (Trajectory::MirrorTrajectoryEntry&);
    };
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"huge gain", [] (Trajectory::MirrorTrajectoryEntry& e) { e.rampEnd = 1e30f; }},
        {"NaN output", [] (Trajectory::MirrorTrajectoryEntry& e) { e.output = nan; }},
        {"zero target", [] (Trajectory::MirrorTrajectoryEntry& e) { e.target = 0.0f; }},
        {"below the gain range", [] (Trajectory::MirrorTrajectoryEntry& e) { e.rampStart = dbToGain (-40.0f); }},
        {"negative start", [] (Trajectory::MirrorTrajectoryEntry& e) { e.rampStartPosition = -5; }},
        {"start that overflows", [] (Trajectory::MirrorTrajectoryEntry& e)
         { e.rampStartPosition = std::numeric_limits<std::int64_t>::max() - 10; }},
    };
    for (const auto& c : cases)
    {
        auto record = publishedBy (inInstanceRamps());
        c.spoil (record.entries[0]);
        std::array<GainRamp, 4> mirror{};
        auto conditions = pairedOutInstance();
        // Needed for the overflow case: a start 10 below the largest 64-bit value passes the limit
        // once 100 is added.
        conditions.chainCompensation = 100;
        EXPECT_EQ (followPeerTrajectory (&record, conditions, mirror), 0) << c.name;
        // A refused entry must leave the mirror as it was, at unity and with nothing scheduled, so
        // the checks have to come before any write to the ramp.
        EXPECT_EQ (mirror[0].output(), 1.0f) << c.name;
        EXPECT_FALSE (mirror[0].hasScheduledRamp()) << c.name;
    }
    auto record = publishedBy (inInstanceRamps());
    // The ratio belongs to the whole record, so a zero here stops the following even though the
    // entries are good.
    record.ratio = 0.0f;
    std::array<GainRamp, 4> mirror{};
    EXPECT_EQ (followPeerTrajectory (&record, pairedOutInstance(), mirror), 0) << "no slew ratio";
}

TEST (TrajectoryMirror, ABlockThatIsNotCapturedOrHadLandingsPublishesNoModes)
{
    const auto ramps = inInstanceRamps();
    // A default start stands for a block that was not captured. Its record still has to be
    // harmless to read: ratio 1 and a start position of -1, which is no position at all.
    const auto skipped = buildMirrorTrajectoryRecord (TrajectoryStart{}, {});
    EXPECT_EQ (skipped.flags, 4u) << "only 'no crossfade': nothing was captured";
    EXPECT_EQ (skipped.ratio, 1.0f);
    EXPECT_EQ (skipped.entries[0].rampStartPosition, -1);

    TrajectoryBlock landed;
    landed.landedAfterFirstSample = true;
    landed.stageOrder = true;
    const auto record = buildMirrorTrajectoryRecord (captureTrajectoryStart (ramps, 0, true, true), landed);
    // The whole flag word is compared, so any further bit set would fail here.
    EXPECT_EQ (record.flags, 2u | 4u | 8u);
}

TEST (TrajectoryMirror, SameBlockValuesMarkTheGainsThatStayedConstant)
{
    auto ramps = inInstanceRamps();
    // Side rests at a gain other than unity, which shows that constant means unmoved during the
    // block, not equal to 1.
    ramps.ownMidSide.channel (1).reset (dbToGain (-3.0f));
    // The start has to be captured before the samples are played and the outputs read after them,
    // as a gain counts as constant by comparing the two.
    const auto start = captureTrajectoryStart (ramps, rampAt, true, true);
    for (std::int64_t p = rampAt; p < rampAt + 64; ++p)
    {
        ramps.ownLeftRight.channel (0).valueAt (p);
        ramps.ownMidSide.channel (1).valueAt (p);
    }
    const auto values = buildSameBlockValues (start, {}, ramps.ownOutputs());
    EXPECT_EQ (values.gains[0], 1.0f) << "the first sample of the ramp";
    EXPECT_FLOAT_EQ (values.gains[3], dbToGain (-3.0f));
    EXPECT_FALSE (values.constant (0)) << "L ramps through the block";
    EXPECT_TRUE (values.constant (1));
    EXPECT_TRUE (values.constant (3));
    EXPECT_EQ (values.flags & 0xFu, 2u | 4u);

    EXPECT_TRUE (values.usableGain (3));
    EXPECT_FALSE (values.usableGain (0)) << "a moving gain is no target";
    auto hostile = values; // as the peer's bytes may say
    // NaN is false in every ordered comparison, so a check that only rejects values below or above
    // the range would let it through. The last value is exactly +24 dB, the inclusive upper bound.
    hostile.gains = {1e30f, std::numeric_limits<float>::quiet_NaN(), 0.0f, dbToGain (24.0f)};
    hostile.flags |= 0xF00u;
    EXPECT_FALSE (hostile.usableGain (0));
    EXPECT_FALSE (hostile.usableGain (1));
    EXPECT_FALSE (hostile.usableGain (2));
    EXPECT_TRUE (hostile.usableGain (3)) << "the top of the gain range is a gain";

    const auto uncaptured = buildSameBlockValues (TrajectoryStart{}, {}, ramps.ownOutputs());
    EXPECT_EQ (uncaptured.flags, 4u);
    // Side's ramp still holds -3 dB, but without a capture the published gain falls back to unity.
    EXPECT_EQ (uncaptured.gains[3], 1.0f);

    // An end that leaves the pair's gains to its peer plays its stages at unity, whatever its ramps hold.
    const auto notOwned =
        buildSameBlockValues (captureTrajectoryStart (ramps, rampAt + 64, true, false), {}, ramps.ownOutputs());
    EXPECT_EQ (notOwned.gains[3], 1.0f);
    EXPECT_FALSE (notOwned.constant (3)) << "its -3 dB ramp held, but the stage played unity";
}
