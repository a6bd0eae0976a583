#include "ModuleRig.h"

#include <cmath>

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
