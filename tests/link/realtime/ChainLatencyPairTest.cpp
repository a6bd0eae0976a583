#include "link/realtime/ChainSignal.h"
#include "rig/PairRig.h"
#include "support/EnvToggles.h"

#include <gtest/gtest.h>

#include <cmath>

using Brennick::Rig::PairRig;
using namespace std::chrono_literals;

namespace
{
constexpr int inEnd = 0;
constexpr int outEnd = 1;

bool chainSwitchesOn()
{
    return Brennick::EnvToggles::chainDetect() && Brennick::EnvToggles::chainCompApply();
}

/** A pair in group "A" playing music-like noise through a chain that delays it by `delay` samples. */
void playThroughDelay (PairRig& rig, int delay, std::chrono::milliseconds duration)
{
    rig.setSource (Brennick::Testing::chainNoise);
    rig.setChainDelay (delay);
    rig.bringUpBothEnds();
    rig.step (duration);
    ASSERT_TRUE (Brennick::Enums::isPaired (rig.connection (outEnd)));
}

std::int64_t compensationAt (const PairRig& rig, int end)
{
    return rig.processor (end).ipcLink()->appliedChainCompensation();
}
}

// Registered a second time with both chain switches in the environment; without them it has nothing to show.
TEST (ChainLatencySwitchedOn, TheOutEndMeasuresTheChainsDelayExactly)
{
    if (! chainSwitchesOn())
        GTEST_SKIP() << "needs BRNNCK_CHAINDETECT and BRNNCK_CHAINCOMP_APPLY";

    struct Case
    {
        int delay;
        double sampleRate;
        int blockSize;
    };
    for (const auto& [delay, sampleRate, blockSize] :
         {Case{0, 48000.0, 256}, {1, 48000.0, 256}, {777, 44100.0, 100}, {5120, 96000.0, 2048}, {5120, 48000.0, 33}})
    {
        PairRig rig (PairRig::Options{.sampleRate = sampleRate, .blockSize = blockSize});
        playThroughDelay (rig, delay, 1s);
        EXPECT_EQ (compensationAt (rig, outEnd), delay) << sampleRate << " Hz, blocks of " << blockSize;
        EXPECT_EQ (compensationAt (rig, inEnd), 0) << "only the out end measures";
    }
}

TEST (ChainLatencySwitchedOn, KeepsTheCompensationWhenTheSignalStops)
{
    if (! chainSwitchesOn())
        GTEST_SKIP() << "needs BRNNCK_CHAINDETECT and BRNNCK_CHAINCOMP_APPLY";

    PairRig rig;
    playThroughDelay (rig, 300, 1s);
    ASSERT_EQ (compensationAt (rig, outEnd), 300);
    rig.setSource ([] (int, std::int64_t) { return 0.0f; });
    rig.step (1s);
    EXPECT_EQ (compensationAt (rig, outEnd), 300);
}

TEST (ChainLatencySwitchedOn, GainMovesCancelThroughTheMeasuredDelay)
{
    if (! chainSwitchesOn())
        GTEST_SKIP() << "needs BRNNCK_CHAINDETECT and BRNNCK_CHAINCOMP_APPLY";

    // A compensation longer than the lanes' windows (30 ms of mismatch, one landing horizon) is beyond them: with
    // 5120 samples at 48 kHz the out end's parameter runs ahead of the delayed landings and it writes locally.
    for (const int delay : {1, 777})
    {
        SCOPED_TRACE (testing::Message() << "delay " << delay);
        PairRig rig;
        playThroughDelay (rig, delay, 1s);
        ASSERT_EQ (compensationAt (rig, outEnd), delay);

        rig.setAudioCapacity (96000);
        for (int step = 0; step <= 60; ++step)
        {
            rig.set (inEnd, Brennick::Param::gainInL, 12.0f * std::sin (static_cast<float> (step) * 0.19f));
            rig.set (outEnd, Brennick::Param::gainOutM, -9.0f * std::sin (static_cast<float> (step) * 0.13f));
            rig.step (7ms);
        }
        rig.step (200ms);

        // What leaves the out end is what entered the in end `delay` samples before.
        double peak = 0.0, difference = 0.0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = delay; i < rig.recordedSamples(); ++i)
            {
                const double in = rig.audioIn (inEnd).getSample (channel, i - delay);
                peak = std::max (peak, std::abs (in));
                difference = std::max (difference, std::abs (rig.audioOut (outEnd).getSample (channel, i) - in));
            }
        EXPECT_LT (20.0 * std::log10 (std::max (difference, 1.0e-12) / peak), -90.0);
    }
}

TEST (ChainLatency, IsNeitherMeasuredNorAppliedUnlessSwitchedOn)
{
    if (Brennick::EnvToggles::chainDetect())
        GTEST_SKIP() << "runs without BRNNCK_CHAINDETECT";

    PairRig rig;
    playThroughDelay (rig, 777, 1s);
    for (const int end : {inEnd, outEnd})
    {
        auto& link = *rig.processor (end).ipcLink();
        EXPECT_EQ (link.appliedChainCompensation(), 0);
        EXPECT_EQ (link.chainLatencyDetector().lastReport().stage, Brennick::ChainLatencyDetector::Stage::notRun);
    }
    const auto* block = rig.processor (inEnd).ipcLink()->blockAccess().published();
    ASSERT_NE (block, nullptr);
    EXPECT_LE (block->roleStatus[0].historyWriteIndex.load(), static_cast<std::uint32_t> (rig.blockSize()))
        << "the in end's history holds no more than the silence it starts with";
}
