/*
 * Checks a gain that moves in one of two ways: slewing towards a target by a fixed number of
 * decibels per sample, or following a geometric ramp scheduled at absolute sample positions.
 * Asking for a value by slewStep, valueAt or render also moves the ramp on, so the tests compare
 * two separate ramps given the same commands, never one ramp read twice. The later tests hold the
 * block forms to the exact floats of the per-sample rule, and scheduled ramps to their closed form
 * at whatever position they are joined.
 */
#include "engine/GainRamp.h"
#include "engine/Gain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <vector>

using namespace Brennick;

// The curve has a step at its lower end: -99.9 dB still gives about 1.01e-5, while -100 dB gives
// exact zero instead of 1e-5.
TEST (DbToGain, IsSilentAtMinusOneHundredAndBelowAndForNaN)
{
    EXPECT_EQ (dbToGain (-100.0f), 0.0f);
    EXPECT_EQ (dbToGain (-140.0f), 0.0f);
    EXPECT_EQ (dbToGain (std::nanf ("")), 0.0f);
    EXPECT_NEAR (dbToGain (-99.9f), 1.0116e-5f, 1e-9f);
    EXPECT_EQ (dbToGain (0.0f), 1.0f);
    EXPECT_NEAR (dbToGain (6.0f), 1.9952623f, 1e-6f);
}

// Gains at or below zero are raised to 1e-6 and those that are not finite become 1, so a stored
// gain can always serve as a divisor in a ratio or a reciprocal. Both ways in, reset and
// setTarget, apply the rule.
TEST (GainRamp, StoresEveryGainSanitised)
{
    GainRamp ramp;
    for (const auto& [given, stored] : {std::pair{dbToGain (-100.0f), 1.0e-6f},
                                        {-3.0f, 1.0e-6f},
                                        {std::nanf (""), 1.0f},
                                        {INFINITY, 1.0f},
                                        {0.25f, 0.25f}})
    {
        ramp.reset (given);
        EXPECT_EQ (ramp.output(), stored);
        ramp.setTarget (given);
        EXPECT_EQ (ramp.target(), stored);
    }
}

TEST (GainRamp, SlewsAtItsRateAndLandsExactlyOnTheTarget)
{
    GainRamp ramp;
    ramp.setSampleRate (48000.0);
    ramp.setTarget (0.5f);
    int steps = 0;
    float previous = ramp.output();
    // The step limit ends the loop should the ramp never land on exactly 0.5.
    while (ramp.output() != 0.5f && steps < 1000)
    {
        const float value = ramp.slewStep();
        EXPECT_LE (20.0 * std::log10 (previous / value), 0.025 + 1e-5);
        previous = value;
        ++steps;
    }
    // The way from 1 to 0.5 is 6.0206 dB. At 0.025 dB per sample that is 240.8 steps, so the 241st
    // is a shorter one that lands on the target itself.
    EXPECT_EQ (steps, 241);

    ramp.setSlewRate (1.0e9f); // clamped to 9600 dB/s: 0.2 dB per sample
    ramp.setTarget (1.0f);
    EXPECT_NEAR (20.0 * std::log10 (ramp.slewStep() / 0.5f), 0.2, 1e-4);
}

TEST (GainRamp, FollowsAScheduledGeometricRampFromItsPosition)
{
    GainRamp ramp;
    ramp.reset (0.8f);
    // The arguments are start gain, end gain, length and first position. The ramp begins at its
    // own start gain, so the output goes from the held 0.8 straight to 0.5 at position 1000.
    ramp.scheduleRamp (0.5f, 2.0f, 100, 1000, true);
    EXPECT_EQ (ramp.valueAt (990), 0.8f) << "the gain holds until the ramp begins";
    EXPECT_EQ (ramp.valueAt (1000), 0.5f);
    // Halfway, a geometric ramp stands at the root of the product of its ends: sqrt (0.5 * 2) = 1,
    // where a linear one would be at 1.25.
    EXPECT_FLOAT_EQ (ramp.valueAt (1050), 1.0f);
    EXPECT_FALSE (ramp.hasLanded());
    // Position 1100 is the first after the 100 samples; reading it lands the ramp and removes the
    // schedule.
    EXPECT_EQ (ramp.valueAt (1100), 2.0f);
    EXPECT_TRUE (ramp.hasLanded());
    EXPECT_FALSE (ramp.hasScheduledRamp());
    EXPECT_EQ (ramp.valueAt (1101), 2.0f);
}

TEST (GainRamp, DropsARampThatLiesTooFarAheadAndSlewsInstead)
{
    GainRamp ramp;
    ramp.setSampleRate (48000.0);
    ramp.scheduleRamp (1.0f, 2.0f, 100, 70000, false);
    // The ramp's end remains as the target after the drop, so the first value read is already one
    // slew step above 1.
    EXPECT_GT (ramp.valueAt (0), 1.0f);
    EXPECT_FALSE (ramp.hasScheduledRamp());
}

TEST (GainRamp, ANewTargetCancelsARampUnlessASharedLandingKeepsIt)
{
    for (const bool shared : {false, true})
        for (const bool landing : {false, true})
        {
            GainRamp ramp;
            ramp.setSharedRamp (shared);
            ramp.scheduleRamp (1.0f, 2.0f, 100, 10, landing);
            ramp.setTarget (2.0f + 1.0e-7f);
            EXPECT_TRUE (ramp.hasScheduledRamp()) << "the same end keeps the ramp";
            // No value is read between these calls, so the ramp has not begun and setTarget alone
            // decides whether it stays.
            ramp.setTarget (3.0f);
            EXPECT_EQ (ramp.hasScheduledRamp(), shared && landing) << shared << landing;
        }
}

TEST (GainRamp, SavesAndRestoresItsTrajectory)
{
    GainRamp ramp;
    ramp.setSampleRate (44100.0);
    ramp.reset (0.5f);
    ramp.scheduleRamp (0.5f, 4.0f, 64, 100, true);
    const auto state = ramp.saveState();
    EXPECT_TRUE (state.scheduled() && state.valid());
    EXPECT_EQ (state.flag, 1);
    // The reciprocal state describes the inverse gain, so an end of 4 becomes 1 / 4.
    EXPECT_EQ (state.reciprocal().rampEnd, 0.25f);

    GainRamp copy;
    copy.restoreState (state);
    // The range covers all three phases: holding up to 99, the ramp from 100 to 163, and the
    // landed gain from 164 on.
    for (std::int64_t p = 90; p < 200; ++p)
        EXPECT_EQ (copy.valueAt (p), ramp.valueAt (p)) << p;
}

// The block form must give exactly the samples the per-sample rule gives, whatever the ramp is doing.
TEST (GainRamp, RendersABlockExactlyAsSampleBySample)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> gain (0.01f, 8.0f);
    GainRamp block, single;
    for (auto* ramp : {&block, &single})
        ramp->setSampleRate (48000.0);

    // A length of 97 makes the block borders fall at ever new offsets from any power-of-two grid.
    std::vector<float> rendered (97);
    std::int64_t position = 0;
    for (int round = 0; round < 200; ++round)
    {
        const float target = gain (random);
        switch (round % 4)
        {
        case 0:
            block.setTarget (target), single.setTarget (target);
            break;
        // Starting 20 samples in and lasting 50, the ramp puts holding, moving and landing into
        // one block of 97.
        case 1:
            block.scheduleRamp (block.output(), target, 50, position + 20, false);
            single.scheduleRamp (single.output(), target, 50, position + 20, false);
            break;
        // The ramp of the round before has landed by now, so these two rounds render a steady
        // gain.
        default:
            break;
        }
        block.render (position, rendered.data(), static_cast<int> (rendered.size()));
        for (std::size_t i = 0; i < rendered.size(); ++i)
            ASSERT_EQ (rendered[i], single.valueAt (position + static_cast<std::int64_t> (i))) << round << " " << i;
        position += static_cast<std::int64_t> (rendered.size());
    }
}

// Slews rendered side by side give each ramp the samples it gives alone: rising and falling, reaching the target
// inside a block or not, at different slew rates, block after block.
TEST (GainRamp, SlewsRenderedTogetherGiveEachRampItsOwnSamples)
{
    struct Slew
    {
        float from, to, decibelsPerSecond;
    };
    // The distances decide where each slew lands. From 1 to 4 is 12.04 dB, or 482 samples at 0.025
    // dB each, which falls inside the second block; 1 to 1.001 is less than one step. From 1 to 16
    // at 1 dB/s would take 24 seconds, while all the blocks together last 1647 samples, about 34
    // ms.
    const Slew slews[] = {{1.0f, 4.0f, 1200.0f},  {2.0f, 0.5f, 1200.0f}, {1.0f, 1.001f, 1200.0f},
                          {0.5f, 0.49f, 9600.0f}, {1.0f, 16.0f, 1.0f},   {3.0f, 1.0e-6f, 9600.0f},
                          {1.0f, 2.0f, 300.0f},   {8.0f, 7.999f, 60.0f}, {1.0e-6f, 1.0e-5f, 9600.0f}};
    constexpr int count = std::size (slews);
    GainRamp together[count], alone[count];
    for (int j = 0; j < count; ++j)
        for (auto* ramp : {&together[j], &alone[j]})
        {
            ramp->setSampleRate (48000.0);
            ramp->setSlewRate (slews[j].decibelsPerSecond);
            ramp->reset (slews[j].from);
            ramp->setTarget (slews[j].to);
        }

    std::int64_t position = 0;
    for (const int blockSize : {61, 512, 7, 64, 1000, 3})
    {
        std::vector<std::vector<float>> rendered (count, std::vector<float> (static_cast<std::size_t> (blockSize)));
        GainRamp* slewing[count];
        float* gains[count];
        int n = 0;
        // Asked anew for each block, because a slew that landed in the last one must leave the
        // group and be rendered on its own.
        for (int j = 0; j < count; ++j)
            if (together[j].isSlewing())
            {
                slewing[n] = &together[j];
                // Both arrays share the index n, so it may move on only after the second entry is
                // written.
                gains[n++] = rendered[static_cast<std::size_t> (j)].data();
            }
            else
                together[j].render (position, rendered[static_cast<std::size_t> (j)].data(), blockSize);
        GainRamp::renderSlews (slewing, gains, n, blockSize);

        std::vector<float> expected (static_cast<std::size_t> (blockSize));
        for (int j = 0; j < count; ++j)
        {
            alone[j].render (position, expected.data(), blockSize);
            ASSERT_EQ (rendered[static_cast<std::size_t> (j)], expected) << "slew " << j << " block " << blockSize;
            // Equal samples are not enough: the end state must match as well, since the next block
            // goes on from it.
            EXPECT_EQ (together[j].output(), alone[j].output());
            EXPECT_EQ (together[j].isSteady(), alone[j].isSteady());
        }
        position += blockSize;
    }
    EXPECT_TRUE (alone[0].isSteady()) << "the cases include slews that reach their targets";
    EXPECT_FALSE (alone[4].isSteady()) << "and one that does not";
}

// A long ramp against its closed form: each end within a float's rounding of it, and the two ends of the pair
// cancelling to the same rounding, sample by sample.
TEST (GainRamp, KeepsALongRampAndItsReciprocalWithinAFloatRoundingOfTheExactCurve)
{
    constexpr std::uint32_t length = 96000;
    constexpr std::int64_t start = 12345;
    const float from = 0.125f, to = 5.5f;
    GainRamp in, out;
    in.reset (from);
    in.scheduleRamp (from, to, length, start, true);
    // The second ramp is made from the first one's saved state, as the other end of a pair would
    // be, and runs from 8 to 1 / 5.5.
    out.restoreState (in.saveState().reciprocal());

    std::vector<float> inGains (512), outGains (512);
    const double ratio = static_cast<double> (to) / static_cast<double> (from);
    for (std::int64_t p = start; p < start + length; p += 512)
    {
        in.render (p, inGains.data(), 512);
        out.render (p, outGains.data(), 512);
        // 96000 is 187.5 blocks of 512, so the second half of the last block lies past the ramp
        // and is left out.
        for (std::int64_t i = 0; i < 512 && p + i < start + length; ++i)
        {
            const auto elapsed = static_cast<double> (p + i - start);
            const auto exact = static_cast<double> (from) * std::pow (ratio, elapsed / length);
            const auto g = inGains[static_cast<std::size_t> (i)];
            // The bracket is the distance to the next float above g; half of it is the most that
            // correct rounding can be off, and the last factor leaves a little slack.
            ASSERT_LE (std::abs (g - exact), 0.5 * (std::nextafter (g, 100.0f) - g) * 1.0001) << p + i;
            // Each gain may be off by about 6e-8 of its value, so the product may stray from 1 by
            // about 1.2e-7, within the limit.
            ASSERT_NEAR (static_cast<double> (g) * outGains[static_cast<std::size_t> (i)], 1.0, 2.5e-7) << p + i;
        }
    }
    EXPECT_EQ (in.valueAt (start + length), to);
}

TEST (GainRamp, GivesTheSameSamplesHoweverAndWhereverARampIsJoined)
{
    constexpr std::uint32_t length = 5000;
    constexpr std::int64_t start = 1000;
    GainRamp reference;
    reference.reset (0.3f);
    reference.scheduleRamp (0.3f, 3.0f, length, start, false);
    // Saved before any value is read, because the reading below runs the ramp to its landing and
    // so uses up the schedule.
    const auto saved = reference.saveState();
    std::vector<float> expected;
    // Begins 10 samples ahead of the ramp and includes the landing, so position p is found at
    // index p - start + 10.
    for (std::int64_t p = start - 10; p <= start + length; ++p)
        expected.push_back (reference.valueAt (p));

    for (const int blockSize : {1, 7, 64, 97, 512, 4096})
    {
        GainRamp ramp;
        ramp.restoreState (saved);
        std::vector<float> rendered (static_cast<std::size_t> (blockSize));
        for (std::size_t at = 0; at < expected.size(); at += rendered.size())
        {
            ramp.render (start - 10 + static_cast<std::int64_t> (at), rendered.data(), blockSize);
            // The last block may reach beyond the expected values, hence the second bound.
            for (std::size_t i = 0; i < rendered.size() && at + i < expected.size(); ++i)
                ASSERT_EQ (rendered[i], expected[at + i]) << blockSize << " " << at + i;
        }
    }
    // A ramp first read in its middle must give the values of one followed from the start, so a
    // value may depend only on the position and not on steps added up on the way. The joins
    // include the second sample, both sides of a 64-sample border and the last sample before
    // landing.
    for (const std::int64_t joinedAt : {start + 1, start + 63, start + 64, start + 2345, start + length - 1})
    {
        GainRamp late;
        late.restoreState (saved);
        for (auto p = joinedAt; p <= start + length; ++p)
            ASSERT_EQ (late.valueAt (p), expected[static_cast<std::size_t> (p - start + 10)]) << joinedAt << " " << p;
    }
}
