#include "ModuleRig.h"

#include <cmath>
#include <limits>

namespace
{
using namespace Brennick;
}

TEST (ModuleAudio, UnityPassesThroughBitExactAtAnyBlockSize)
{
    const auto input = ModuleRig::probeSignal();
    for (const auto blockSize : {ModuleRig::playSettings.blockSize, 1, 37, 256})
    {
        SCOPED_TRACE (blockSize);
        const auto instance = ModuleRig::playingInstance();
        EXPECT_TRUE (TrackHost::bitExact (input, ModuleRig::play (*instance, input, blockSize)));
    }
}

TEST (TrackChain, PlaysBothInstancesAroundTheSaturatorAndTheDelayInOrder)
{
    constexpr int delaySamples = 100;
    juce::String error;
    const auto track = TrackHost::Track::create (ModuleRig::module(), ModuleRig::playSettings, delaySamples, error);
    ASSERT_NE (track, nullptr) << error;

    const auto input = ModuleRig::probeSignal();
    const auto rendering = track->play (input);

    auto expected = input;
    expected.clear();
    for (int channel = 0; channel < input.getNumChannels(); ++channel)
        for (int i = delaySamples; i < input.getNumSamples(); ++i)
            expected.setSample (channel, i, std::tanh (input.getSample (channel, i - delaySamples)));
    EXPECT_TRUE (TrackHost::bitExact (expected, rendering.output));

    ASSERT_EQ (rendering.taps.size(), 5u);
    EXPECT_EQ (rendering.taps[0].name, "input");
    EXPECT_EQ (rendering.taps[3].name, "after delay 100 samples");
    EXPECT_EQ (rendering.taps[4].name, "after brnnck out");
    const auto inputPeak = rendering.taps[0].levels[0].peak;
    EXPECT_EQ (rendering.taps[1].levels[0].peak, inputPeak);
    EXPECT_EQ (rendering.taps[2].levels[0].peak, std::tanh (inputPeak));
}

namespace
{
void setText (juce::AudioPluginInstance& instance, const char* id, const char* text)
{
    auto* parameter = TrackHost::findParameter (instance, id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->getValueForText (text));
}

/** The gain of `channel` from input to output over the second half of the signal, once every ramp has settled. */
double settledGainDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int channel)
{
    const int half = input.getNumSamples() / 2;
    const auto in = input.getMagnitude (channel, half, half);
    const auto out = output.getMagnitude (channel, half, half);
    return 20.0 * std::log10 (static_cast<double> (out) / static_cast<double> (in));
}
}

TEST (ModuleAudio, OneInstanceAppliesBothStagesAndBothTrims)
{
    const auto instance = ModuleRig::playingInstance();
    setText (*instance, "gainInL", "9");
    setText (*instance, "gainOutL", "-2");
    setText (*instance, "trim", "1.5");
    setText (*instance, "remTrim", "-4");

    const auto input = TrackHost::makeSine (1000.0, -20.0, 48000.0, 48000);
    const auto output = ModuleRig::play (*instance, input);
    EXPECT_NEAR (settledGainDb (input, output, 0), 4.5, 0.01);
    EXPECT_NEAR (settledGainDb (input, output, 1), -2.5, 0.01);
}

TEST (ModuleAudio, NothingThatIsNotANumberLeaves)
{
    const auto instance = ModuleRig::playingInstance();
    setText (*instance, "gainInL", "24");
    auto input = ModuleRig::probeSignal();
    for (int i = 0; i < input.getNumSamples(); i += 97)
        input.setSample (
            i % 2, i,
            i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                       : (i % 3 == 1 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::max()));
    EXPECT_EQ (TrackHost::countNonFinite (ModuleRig::play (*instance, input)), 0);
}
