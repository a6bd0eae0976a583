/*
 * Plays noise, a sine and constant blocks through a whole processor and checks the output samples
 * and meter readings against dB sums, a separate reference model or known sine values. Each test
 * builds a fresh Instance, sets parameters in real units, prepares it and then processes buffers
 * in place, keeping a copy of the input where it has to compare. The order matters: values set
 * before preparation are expected to apply from the first sample, while a change made afterwards
 * is expected to ramp.
 */
#include "plugin/BrennickWrapperAudioProcessor.h"

#include "parameters/ParameterTable.h"

#include "rig/ReferenceModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>

using namespace Brennick;
using namespace Reference;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Owns one processor per test or loop round, so no gain, ramp or meter reading carries over from
// another case. The MIDI buffer stays empty and exists because processBlock takes one.
struct Instance
{
    std::unique_ptr<BrennickWrapperAudioProcessor> processor = std::make_unique<BrennickWrapperAudioProcessor>();
    juce::MidiBuffer midi;

    // Takes the value in the parameter's own range, such as 9.0 for 9 dB or 1.0 for an on switch.
    // setValueNotifyingHost expects 0 to 1, hence the conversion.
    void set (Param p, float value)
    {
        auto* parameter = processor->parameterState().getParameter (juce::String (idOf (p).data()));
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void prepare()
    {
        // prepareToPlay does not itself store the rate and block size that the JUCE base class
        // reports, so they are set first, as a host does.
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    void process (juce::AudioBuffer<float>& buffer) { processor->processBlock (buffer, midi); }
};

// The fixed seed makes every run and every call with the same arguments give the same samples.
// Both channels draw from one generator in turn, so left and right differ and a mix-up between
// them shows.
juce::AudioBuffer<float> noiseBlock (int n = blockSize, unsigned seed = 3)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> sample (-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer (2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            buffer.setSample (c, i, sample (random));
    return buffer;
}

// Gain from input to output at one sample, in dB. The input sample must not be zero, and the
// absolute value hides a flipped sign.
double ratioDb (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int channel, int i)
{
    return 20.0 * std::log10 (std::abs (out.getSample (channel, i) / in.getSample (channel, i)));
}

}

TEST (ProcessorAudio, AppliesBothEndsAndBothTrimsStandAlone)
{
    Instance instance;
    instance.set (Param::gainInL, 9.0f);
    instance.set (Param::gainOutL, -2.0f);
    instance.set (Param::trim, 1.5f);
    instance.set (Param::remTrim, -4.0f);
    instance.prepare();

    const auto input = noiseBlock();
    auto buffer = input;
    instance.process (buffer);
    for (int i = 0; i < blockSize; i += 37)
    {
        // The left gains add up in dB: 9 - 2 + 1.5 - 4 = 4.5. The right has only the two trims:
        // 1.5 - 4 = -2.5.
        EXPECT_NEAR (ratioDb (buffer, input, 0, i), 4.5, 1e-4) << i;
        EXPECT_NEAR (ratioDb (buffer, input, 1, i), -2.5, 1e-4) << i;
    }
    EXPECT_EQ (instance.processor->getLatencySamples(), 0);
}

TEST (ProcessorAudio, UnityPassesEveryBlockBitExactInEitherOrder)
{
    for (const bool swap : {false, true})
    {
        Instance instance;
        instance.set (Param::swapChannels, swap ? 1.0f : 0.0f);
        instance.prepare();
        for (int block = 0; block < 4; ++block)
        {
            const auto input = noiseBlock (blockSize, static_cast<unsigned> (block));
            auto buffer = input;
            instance.process (buffer);
            // Left is compared with left whichever way swapChannels is set: it must not exchange
            // the output sides. Exact equality means that even a rounding error in the last bit
            // fails.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i)) << swap << block << c << i;
        }
    }
}

TEST (ProcessorAudio, LetsNoNaNOrInfinityOut)
{
    // At 0 dB the gains leave the large samples within float range. At 24 dB, a factor of about
    // 15.8, 3.0e38 goes beyond the float maximum of about 3.4e38, so the processing itself can
    // overflow.
    for (const float loudest : {0.0f, 24.0f})
    {
        Instance instance;
        for (Param p : {Param::gainInL, Param::gainInR, Param::gainOutM, Param::trim, Param::remTrim})
            instance.set (p, loudest);
        instance.prepare();
        for (int block = 0; block < 3; ++block)
        {
            auto buffer = noiseBlock();
            buffer.setSample (0, 3, NAN);
            // The right partner of the NaN is zero because the mid gain mixes the channels: any
            // signal here would leak into the left, and the check for exact silence at sample 3
            // would fail.
            buffer.setSample (1, 3, 0.0f);
            buffer.setSample (1, 4, INFINITY);
            buffer.setSample (0, 5, -INFINITY);
            buffer.setSample (1, 6, 3.0e38f);
            buffer.setSample (0, 7, -3.0e38f);
            instance.process (buffer);
            // Gathered from the samples that leave the processor, so the meter has to match the
            // block's real maximum exactly, bad input included.
            float peaks[2] = {};
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << loudest << " " << c << " " << i;
                    peaks[c] = std::max (peaks[c], std::abs (buffer.getSample (c, i)));
                }
            EXPECT_EQ (buffer.getSample (0, 3), 0.0f) << "a NaN input sample plays as silence";
            const auto meters = instance.processor->getMeterSnapshot();
            EXPECT_EQ (meters.output.peakL, peaks[0]) << "the output meters see the output as it leaves";
            EXPECT_EQ (meters.output.peakR, peaks[1]) << "the output meters see the output as it leaves";
        }
    }
}

TEST (ProcessorAudio, MatchesAnIndependentModelInBothOrdersAndEveryBypass)
{
    // All ten values differ, so a gain or trim applied in the wrong place changes the result. The
    // arrays run L, R, M, S, the order in which the loop below pairs them with parameters.
    const Setting s{{6.0, -3.5, 4.0, -9.0}, {-2.0, 5.0, -1.5, 7.5}, 2.0, -3.0};
    for (int routes = 0; routes < 16; ++routes)
    {
        // Each bit of the counter is one switch, so 0 to 15 covers every combination. For example
        // 5 is binary 0101: swap and the stereo chain bypass are on, the other two off.
        const bool swap = routes & 1, bypass = routes & 2, stereoChain = routes & 4, midSideChain = routes & 8;
        Instance instance;
        const Param in[] = {Param::gainInL, Param::gainInR, Param::gainInM, Param::gainInS};
        const Param out[] = {Param::gainOutL, Param::gainOutR, Param::gainOutM, Param::gainOutS};
        for (int i = 0; i < 4; ++i)
        {
            instance.set (in[i], static_cast<float> (s.in[i]));
            instance.set (out[i], static_cast<float> (s.out[i]));
        }
        instance.set (Param::trim, static_cast<float> (s.trim));
        instance.set (Param::remTrim, static_cast<float> (s.remTrim));
        instance.set (Param::swapChannels, swap);
        instance.set (Param::bypass, bypass);
        instance.set (Param::bypassStereoChain, stereoChain);
        instance.set (Param::bypassMidSideChain, midSideChain);
        instance.prepare();

        const auto input = noiseBlock();
        auto buffer = input;
        instance.process (buffer);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto m = modelInstance ({input.getSample (0, i), input.getSample (1, i)}, s, swap, bypass,
                                          stereoChain, midSideChain);
            // The tolerance is absolute near zero and grows with the signal: 2e-6 for a silent
            // sample, 4e-6 at full scale.
            ASSERT_NEAR (buffer.getSample (0, i), m.l, 2e-6 * (1.0 + std::abs (m.l))) << routes << " " << i;
            ASSERT_NEAR (buffer.getSample (1, i), m.r, 2e-6 * (1.0 + std::abs (m.r))) << routes << " " << i;
        }
    }
}

TEST (ProcessorAudio, MovesToANewGainWithoutAStep)
{
    Instance instance;
    instance.prepare();
    auto buffer = noiseBlock();
    // One block at unity first, so the new gain arrives while the processor is already running and
    // has to be ramped.
    instance.process (buffer);

    instance.set (Param::gainInL, 12.0f);
    juce::AudioBuffer<float> ones (2, blockSize);
    // Starts at 0 dB, the gain before the move, and is carried over the block boundary so that a
    // jump there is caught too.
    double previous = 0.0;
    for (int block = 0; block < 2; ++block)
    {
        // Processing overwrites the buffer, so it is refilled for each block. With an input of 1.0
        // the output sample is the gain itself.
        for (int i = 0; i < blockSize; ++i)
            ones.setSample (0, i, 1.0f), ones.setSample (1, i, 1.0f);
        instance.process (ones);
        for (int i = 0; i < blockSize; ++i)
        {
            const double db = 20.0 * std::log10 (ones.getSample (0, i));
            // 1200 / 48000 = 0.025 dB per sample. The 12 dB are reached after 12 / 0.025 = 480
            // samples, within the first block of 512, and the second block must hold them.
            EXPECT_LE (db - previous, 0.025 + 1e-4) << "1200 dB/s at 48 kHz";
            previous = db;
        }
    }
    EXPECT_NEAR (previous, 12.0, 1e-4) << "12 dB takes 480 samples";
}

TEST (ProcessorAudio, MetersReadASinesPeakAndRms)
{
    Instance instance;
    instance.set (Param::trim, 6.0f);
    instance.prepare();
    const double twoPi = 2.0 * std::numbers::pi;
    int n = 0;
    for (int block = 0; block < 40; ++block) // 20480 samples: the 19200-sample window is full
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        // n runs on across blocks to keep the sine continuous. 750 Hz at 48 kHz has a period of 64
        // samples, so sample 16 hits the peak of 0.5 exactly and 19200 samples hold 300 whole
        // periods, which keeps the RMS free of a partial cycle.
        for (int i = 0; i < blockSize; ++i, ++n)
        {
            const auto s = static_cast<float> (0.5 * std::sin (twoPi * 750.0 * n / sampleRate));
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, 0.25f * s);
        }
        instance.process (buffer);
    }
    const auto meters = instance.processor->getMeterSnapshot();
    // 6 dB is a factor of about 1.995. The input meters are expected to include the trim: left
    // peak 0.5 * 1.995 = 0.998, and RMS 0.998 / 1.414 = 0.705.
    const double trim = std::pow (10.0, 6.0 / 20.0);
    EXPECT_NEAR (meters.input.peakL, 0.5 * trim, 1e-3);
    EXPECT_NEAR (meters.input.rmsL, 0.5 * trim / std::sqrt (2.0), 1e-3);
    EXPECT_NEAR (meters.input.rmsR, 0.125 * trim / std::sqrt (2.0), 1e-3);
    EXPECT_NEAR (meters.output.peakL, 0.5 * trim, 1e-3);
    EXPECT_NEAR (meters.output.rmsL, 0.5 * trim / std::sqrt (2.0), 1e-3);
    EXPECT_GE (meters.inputMax.maxPeakL, meters.input.peakL);
    EXPECT_EQ (meters.paired, 0);

    instance.processor->requestMeterReset();
    juce::AudioBuffer<float> silence (2, blockSize);
    // A new AudioBuffer has undefined contents, and any leftover sample would raise the maximum
    // again after the reset.
    silence.clear();
    instance.process (silence);
    EXPECT_EQ (instance.processor->getMeterSnapshot().inputMax.maxPeakL, 0.0f);
}
