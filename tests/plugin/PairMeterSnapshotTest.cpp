/*
 * Sends sines of known level through two linked ends and checks the meter figures their processors
 * report. A source is installed, the ends are brought up, time is stepped, and a snapshot is then
 * read from each end, so the figures depend on enough stepped audio having gone before. While
 * paired, both ends must show the same input and output levels, and a reset asked at one must show
 * at the other. An end on its own must report both sides itself.
 */
#include "rig/PairRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using Brennick::Rig::PairRig;
using namespace std::chrono_literals;

namespace
{
constexpr int inEnd = 0;
constexpr int outEnd = 1;
constexpr float peakTolerance = 2.0e-3f; // a sampled sine's largest sample falls a little short of its amplitude
constexpr float rmsTolerance = 1.0e-3f;

/** A sine of `amplitude` on both channels, 997 Hz left and 1499 Hz right. */
void playSine (PairRig& rig, float amplitude)
{
    // Captured by value: the rig calls this while stepping, after playSine has returned. The rate
    // is the one in force now, so a later rate change would need a new source.
    rig.setSource (
        [amplitude, rate = rig.sampleRate()] (int channel, std::int64_t sample)
        {
            // Both frequencies are primes that share no factor with a rate such as 48000, so one
            // second visits that many different phases and some sample lands close to the crest.
            const double hertz = channel == 0 ? 997.0 : 1499.0;
            return amplitude *
                   static_cast<float> (std::sin (2.0 * std::numbers::pi * hertz * static_cast<double> (sample) / rate));
        });
}

// Returns void because ASSERT_TRUE requires it. A failed assertion leaves this helper alone; the
// calling test carries on.
void bringUpPlaying (PairRig& rig, float amplitude)
{
    playSine (rig, amplitude);
    rig.bringUpBothEnds();
    rig.step (1s);
    ASSERT_TRUE (Brennick::Enums::isPaired (rig.connection (inEnd)));
    ASSERT_TRUE (Brennick::Enums::isPaired (rig.connection (outEnd)));
}

Brennick::MeterSnapshot snapshotAt (const PairRig& rig, int end)
{
    return rig.processor (end).getMeterSnapshot();
}
}

TEST (PairMeterSnapshot, BothEndsShowTheSinesPeakAndRmsOnEachSide)
{
    PairRig rig;
    bringUpPlaying (rig, 0.5f);
    // A sine's RMS is its amplitude over the square root of two: 0.5 gives about 0.3536.
    const float rms = 0.5f / std::numbers::sqrt2_v<float>;
    for (const int end : {inEnd, outEnd})
    {
        const auto snapshot = snapshotAt (rig, end);
        ASSERT_EQ (snapshot.paired, 1) << end;
        for (const auto* side : {&snapshot.input, &snapshot.output})
        {
            EXPECT_NEAR (side->peakL, 0.5f, peakTolerance) << end;
            EXPECT_NEAR (side->peakR, 0.5f, peakTolerance) << end;
            EXPECT_NEAR (side->rmsL, rms, rmsTolerance) << end;
            EXPECT_NEAR (side->rmsR, rms, rmsTolerance) << end;
        }
        EXPECT_NEAR (snapshot.inputReadout.readoutPeakL, 0.5f, peakTolerance) << end;
        EXPECT_NEAR (snapshot.outputMax.maxPeakR, 0.5f, peakTolerance) << end;
        EXPECT_NE (snapshot.inputCounter, 0u);
        EXPECT_NE (snapshot.outputCounter, 0u);
        EXPECT_EQ (snapshot.meterEpochsValid, 1);
    }
}

TEST (PairMeterSnapshot, AResetAskedAtOneEndReachesBoth)
{
    PairRig rig;
    bringUpPlaying (rig, 0.5f);
    playSine (rig, 0.25f);
    rig.step (500ms);
    // The hold must still show the old 0.5 under the quieter sine, or reading 0.25 later would not
    // prove a reset.
    ASSERT_NEAR (snapshotAt (rig, inEnd).inputMax.maxPeakL, 0.5f, peakTolerance);

    // The out end's editor clears the input side, which the in end measures.
    rig.processor (outEnd).requestMaxHoldReset (0);
    // Time for the request to cross and for the maximum to build up anew: 100 ms holds about 100
    // periods of the 997 Hz sine.
    rig.step (100ms);
    for (const int end : {inEnd, outEnd})
    {
        const auto snapshot = snapshotAt (rig, end);
        EXPECT_NEAR (snapshot.inputMax.maxPeakL, 0.25f, peakTolerance) << end;
        EXPECT_EQ (snapshot.inputMaxAcknowledged, 1) << end;
        EXPECT_EQ (snapshot.inputMaxEpoch, 1u) << end;
        EXPECT_NEAR (snapshot.outputMax.maxPeakL, 0.5f, peakTolerance) << end << ": the other side keeps its maxima";
    }

    // The in end's full reset restarts the output side, which the out end measures.
    rig.processor (inEnd).requestMeterReset();
    rig.step (100ms);
    for (const int end : {inEnd, outEnd})
    {
        const auto snapshot = snapshotAt (rig, end);
        EXPECT_NEAR (snapshot.outputMax.maxPeakL, 0.25f, peakTolerance) << end;
        EXPECT_EQ (snapshot.meterFullEpoch, 1u) << end;
    }
}

TEST (PairMeterSnapshot, UnlinkedAnEndShowsItsOwnMeters)
{
    PairRig rig;
    playSine (rig, 0.5f);
    // The other end is not created, so there is no peer whose figures could be shown.
    rig.run ({{PairRig::Call::create, inEnd}, {PairRig::Call::prepare, inEnd}});
    rig.processor (inEnd).applyIpcGroup (0, true);
    rig.step (1s);
    const auto snapshot = snapshotAt (rig, inEnd);
    EXPECT_EQ (snapshot.paired, 0);
    EXPECT_NEAR (snapshot.input.peakL, 0.5f, peakTolerance);
    EXPECT_NEAR (snapshot.output.rmsR, 0.5f / std::numbers::sqrt2_v<float>, rmsTolerance);
}
