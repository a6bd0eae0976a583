/*
 * Checks the rig itself: one stepped second through two ends and a tanh chain, its taps compared
 * sample for sample.
 */
#include "rig/PairRig.h"

#include <gtest/gtest.h>

#include <cmath>

using Brennick::Rig::PairRig;
using Call = PairRig::Call;
using namespace std::chrono_literals;

TEST (PairRig, PassesTheSourceThroughEachEndAndTheChainBetweenThemAndRecordsEveryTap)
{
    PairRig rig;
    rig.setChain (PairRig::tanhDrive (2.0f));
    rig.bringUpBothEnds();
    rig.step (1s);

    ASSERT_EQ (rig.recordedSamples(), 48000);
    // Mismatches are counted, so a broken path gives one failure instead of up to 288000.
    int differences = 0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < rig.recordedSamples(); ++i)
        {
            // Every gain stands at 0 dB: each end passes its input on unchanged.
            differences += rig.audioOut (0).getSample (channel, i) != rig.audioIn (0).getSample (channel, i);
            differences +=
                rig.audioIn (1).getSample (channel, i) != std::tanh (2.0f * rig.audioOut (0).getSample (channel, i));
            differences += rig.audioOut (1).getSample (channel, i) != rig.audioIn (1).getSample (channel, i);
        }
    EXPECT_EQ (differences, 0);
    // Silence would satisfy every comparison above, since tanh (0) is 0.
    EXPECT_NE (rig.audioIn (0).getMagnitude (0, rig.recordedSamples()), 0.0f) << "the source is not silent";
    // 48000 / 256 is 187.5, so the block begun at 47872 runs past the second; the recording keeps
    // 48000 samples.
    EXPECT_EQ (rig.transport().samplePosition, 48128) << "188 blocks of 256 played in the second";
}
