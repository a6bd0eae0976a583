/*
 * Checks the level measurement from the bottom up: a sliding RMS window, the peak of a block, and
 * the Meters object that combines them for the input and output sides. The window and peak tests
 * include NaN, infinite and over-loud samples, because one bad value kept in a running sum would
 * spoil later readings. The last test covers the maxima, which outlive the current levels until a
 * requested reset is applied.
 */
#include "engine/Meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace Brennick;

TEST (RmsWindow, SpansFourTenthsOfASecond)
{
    // The length is 0.4 times the rate, held between 400 and 153600 samples. 48000 Hz gives 19200;
    // 500 Hz would give 200 and is raised to 400; 768000 Hz would give 307200 and is cut to
    // 153600. A rate of 0 also gets the minimum.
    for (const auto& [rate, length] :
         {std::pair{48000.0, std::int64_t{19200}}, {44100.0, 17640}, {500.0, 400}, {768000.0, 153600}, {0.0, 400}})
        EXPECT_EQ (RmsWindow::windowFor (rate), length) << rate;
}

TEST (RmsWindow, ReadsTheMeanOfTheSquaresSeenAndClampsLoudSamples)
{
    RmsWindow window;
    window.setSampleRate (1000.0); // 400 samples
    window.push (20.0f);
    EXPECT_EQ (window.read(), 16.0f) << "a square is clamped to 256";
    // The mean is taken over the samples seen so far, not the full window: 256 and 0 over two
    // samples make 128. The 400 pushes that follow are exactly one window, enough to drop both.
    window.push (NAN);
    EXPECT_NEAR (window.read(), std::sqrt (128.0f), 1e-4f) << "a NaN counts as silence";
    for (int i = 0; i < 400; ++i)
        window.push (0.5f);
    EXPECT_FLOAT_EQ (window.read(), 0.5f) << "older samples have left the window";
}

TEST (RmsWindow, ReadsTheSameWhetherFedABlockOrASampleAtATime)
{
    // 400-sample windows and blocks that do not divide them: the blocks fill the window, wrap round the ring and
    // replace what they pass; a NaN, an infinity and a clamped sample come on the way.
    RmsWindow byBlock, bySample;
    byBlock.setSampleRate (1000.0);
    bySample.setSampleRate (1000.0);
    std::vector<float> block (173);
    // Twelve blocks of 173 make 2076 samples, more than five times round the ring. From round 6
    // the signal is a tenth as loud, so rounding error left behind by the large squares would show
    // against the small ones.
    for (int round = 0; round < 12; ++round)
    {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = 0.3f * static_cast<float> (std::sin (0.05 * static_cast<double> (round * 173 + i))) *
                       (round < 6 ? 1.0f : 0.1f);
        block[7] = round == 3 ? NAN : block[7];
        block[8] = round == 4 ? INFINITY : block[8];
        block[9] = round == 5 ? 40.0f : block[9];
        const float read = byBlock.pushBlock (block.data(), static_cast<int> (block.size()));
        for (const float sample : block)
            bySample.push (sample);
        EXPECT_NEAR (read, bySample.read(), 1e-6f * bySample.read()) << "round " << round;
    }
}

TEST (BlockPeak, IsTheLargestMagnitudeAndPassesOverNaN)
{
    // Lengths on both sides of a vector's width, the largest at every position; a NaN, a negative zero and a
    // denormal never win over a real sample, an infinity does.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int length = 1; length <= 19; ++length)
        for (int at = 0; at < length; ++at)
        {
            std::vector<float> samples (static_cast<std::size_t> (length), 0.25f);
            // For length 1 both indices are 0, so the next line overwrites the NaN and the single
            // sample is the peak.
            samples[static_cast<std::size_t> ((at + 1) % length)] = (at % 2) == 0 ? -nan : nan;
            samples[static_cast<std::size_t> (at)] = -0.75f;
            EXPECT_EQ (blockPeak (samples.data(), length), 0.75f) << length << " " << at;
            samples[static_cast<std::size_t> (at)] = -inf;
            EXPECT_EQ (blockPeak (samples.data(), length), inf) << length << " " << at;
        }
    const float quiet[] = {-0.0f, 1.0e-40f, -2.0e-40f};
    EXPECT_EQ (blockPeak (quiet, 3), 2.0e-40f);
    EXPECT_FALSE (std::signbit (blockPeak (quiet, 1)));
    EXPECT_EQ (blockPeak (quiet, 0), 0.0f);
}

TEST (Meters, ReadASinesPeakAndRms)
{
    Meters meters;
    meters.setSampleRate (48000.0);
    // This is 0.4 s at 48 kHz, one full window, and holds exactly 400 periods of 48 samples. The
    // RMS is therefore that of whole periods, and sample 12 of a period falls on the crest.
    std::vector<float> left (19200), right (19200);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = static_cast<float> (std::sin (2.0 * std::numbers::pi * 1000.0 * static_cast<double> (i) / 48000.0));
        right[i] = 0.5f * left[i];
    }
    const auto levels = meters.measure (MeterSide::output, left.data(), right.data(), 19200);
    EXPECT_NEAR (levels.peakLeft, 1.0f, 1e-6f);
    EXPECT_NEAR (levels.rmsLeft, std::sqrt (0.5f), 1e-4f);
    EXPECT_NEAR (levels.rmsRight, 0.5f * std::sqrt (0.5f), 1e-4f);
}

TEST (Meters, KeepTheirMaximaUntilThePageResetsThem)
{
    Meters meters;
    meters.publish ({{0.9f, 0.8f, 0.5f, 0.4f}, {0.7f, 0.6f, 0.3f, 0.3f}}, 64);
    meters.publish ({{0.1f, 0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f, 0.1f}}, 64);
    auto snapshot = meters.ownSnapshot();
    EXPECT_EQ (snapshot.input.peakL, 0.1f);
    EXPECT_EQ (snapshot.inputMax.maxPeakL, 0.9f);
    // The loudest pair of RMS values was 0.5 and 0.4, so the maximum is the square root of (0.25 +
    // 0.16) / 2, about 0.453.
    EXPECT_NEAR (snapshot.inputMax.maxRmsSum, std::sqrt ((0.25f + 0.16f) / 2), 1e-6f);

    // A request changes nothing by itself: the acknowledged count stays at 0 until applyResets has
    // cleared the maxima.
    meters.requestMaxHoldReset (MeterSide::output);
    EXPECT_EQ (meters.ownSnapshot().outputMaxAcknowledged, 0);
    meters.applyResets();
    snapshot = meters.ownSnapshot();
    EXPECT_EQ (snapshot.outputMax.maxPeakL, 0.0f);
    EXPECT_EQ (snapshot.inputMax.maxPeakL, 0.9f);
    EXPECT_EQ (snapshot.outputMaxAcknowledged, 1);

    meters.requestFullReset();
    meters.applyResets();
    EXPECT_EQ (meters.ownSnapshot().inputMax.maxPeakL, 0.0f);
}
