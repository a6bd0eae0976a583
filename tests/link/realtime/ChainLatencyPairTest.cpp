#include "link/realtime/ChainSignal.h"
#include "rig/PairRig.h"
#include "support/EnvToggles.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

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

/** What leaves the out end against what entered the in end `delay` samples before, over every sample that the rig
    recorded while `play` ran its steps: the largest difference against the input's peak, in dB. */
double residualThroughDelay (PairRig& rig, int delay, const std::function<void (const std::function<void()>&)>& play)
{
    std::array<std::vector<float>, 2> in, out;
    const auto keep = [&]
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < rig.recordedSamples(); ++i)
            {
                in[static_cast<std::size_t> (channel)].push_back (rig.audioIn (inEnd).getSample (channel, i));
                out[static_cast<std::size_t> (channel)].push_back (rig.audioOut (outEnd).getSample (channel, i));
            }
    };
    rig.setAudioCapacity (96000);
    play (keep);

    double peak = 0.0, difference = 0.0;
    for (std::size_t channel = 0; channel < 2; ++channel)
        for (std::size_t i = static_cast<std::size_t> (delay); i < in[channel].size(); ++i)
        {
            const double entered = in[channel][i - static_cast<std::size_t> (delay)];
            peak = std::max (peak, std::abs (entered));
            difference = std::max (difference, std::abs (out[channel][i] - entered));
        }
    return 20.0 * std::log10 (std::max (difference, 1.0e-12) / peak);
}

TEST (ChainLatencySwitchedOn, GainMovesCancelThroughTheMeasuredDelay)
{
    if (! chainSwitchesOn())
        GTEST_SKIP() << "needs BRNNCK_CHAINDETECT and BRNNCK_CHAINCOMP_APPLY";

    // Moves from both ends, each one landed at both before the next: every sample of the run cancels.
    for (const int delay : {0, 1, 777, 5120})
    {
        SCOPED_TRACE (testing::Message() << "delay " << delay);
        PairRig rig;
        playThroughDelay (rig, delay, 1s);
        ASSERT_EQ (compensationAt (rig, outEnd), delay);

        const auto residual =
            residualThroughDelay (rig, delay,
                                  [&] (const auto& keep)
                                  {
                                      for (int step = 0; step <= 12; ++step)
                                      {
                                          const auto at = static_cast<float> (step);
                                          rig.set (inEnd, Brennick::Param::gainInL, 12.0f * std::sin (at * 0.9f));
                                          rig.set (outEnd, Brennick::Param::gainOutM, -9.0f * std::sin (at * 0.7f));
                                          rig.step (150ms);
                                          keep();
                                      }
                                  });
        EXPECT_LT (residual, -90.0);
    }
}

TEST (ChainLatencySwitchedOn, TheEndsAgreeOnceAFastSweepThroughTheDelayStops)
{
    if (! chainSwitchesOn())
        GTEST_SKIP() << "needs BRNNCK_CHAINDETECT and BRNNCK_CHAINCOMP_APPLY";

    // Each lane has one record in the shared table, and an end keeps one copy of a change that lands later; a newer
    // publish updates that copy's values but never moves its landing later. The out end reads the table one
    // compensation later than the in end, so while moves come faster than one per lead and compensation the two ends
    // land different ones of them, and only agree again once the moves stop. With 5120 samples at 48 kHz the out end
    // lands the last move's values 3072 samples before the in end does, and the ends still differ at -18.7 dB when
    // the moves have stopped; with 777 they differ by up to +3 dB during the sweep.
    for (const int delay : {1, 777})
    {
        SCOPED_TRACE (testing::Message() << "delay " << delay);
        PairRig rig;
        playThroughDelay (rig, delay, 1s);
        ASSERT_EQ (compensationAt (rig, outEnd), delay);

        for (int step = 0; step <= 60; ++step)
        {
            rig.set (inEnd, Brennick::Param::gainInL, 12.0f * std::sin (static_cast<float> (step) * 0.19f));
            rig.set (outEnd, Brennick::Param::gainOutM, -9.0f * std::sin (static_cast<float> (step) * 0.13f));
            rig.step (7ms);
        }
        const auto residual = residualThroughDelay (rig, delay, [&] (const auto& keep) { rig.step (200ms), keep(); });
        EXPECT_LT (residual, -90.0);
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
