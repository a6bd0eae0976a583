#include "engine/Gain.h"
#include "link/block/IpcSharedBlock.h"
#include "platform/SharedMemory.h"
#include "rig/PairResidual.h"
#include "rig/PairRig.h"
#include "rig/ScratchHome.h"
#include "state/PresetManager.h"

#include <gtest/gtest.h>

#include <cmath>

using Brennick::BlockExchangeState;
using Brennick::Param;
using Brennick::Rig::PairRig;
using Brennick::Rig::residualDb;
using Call = PairRig::Call;
using namespace std::chrono_literals;

namespace
{
BlockExchangeState exchangeState (PairRig& rig, int end)
{
    return rig.processor (end).ipcLink()->blockExchange().localParams().state;
}

std::uint32_t pairedInARow (PairRig& rig, int end)
{
    return rig.processor (end).ipcLink()->blockExchange().pairedInARow();
}

/** Both ends paired their last two blocks. */
bool bothPaired (PairRig& rig)
{
    return pairedInARow (rig, 0) >= 2 && pairedInARow (rig, 1) >= 2 &&
           exchangeState (rig, 0) == BlockExchangeState::paired && exchangeState (rig, 1) == BlockExchangeState::paired;
}

std::string whereTheExchangeStands (PairRig& rig)
{
    std::string text;
    for (const int end : {0, 1})
    {
        const auto& exchange = rig.processor (end).ipcLink()->blockExchange();
        text += "end " + std::to_string (end) + " stage " + std::to_string (exchange.stage()) + " detail " +
                std::to_string (exchange.detail()) + " state " +
                std::to_string (static_cast<int> (exchange.localParams().state)) + " run " +
                std::to_string (exchange.pairedInARow()) + "; ";
    }
    return text;
}

float peakOf (const juce::AudioBuffer<float>& audio, int channel, int from, int to)
{
    float peak = 0.0f;
    for (int i = from; i < to; ++i)
        peak = std::max (peak, std::abs (audio.getSample (channel, i)));
    return peak;
}

std::string firstDifference (PairRig& rig)
{
    for (int i = 0; i < rig.recordedSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            if (std::abs (rig.audioOut (1).getSample (channel, i) - rig.audioIn (0).getSample (channel, i)) > 1e-5f)
                return "sample " + std::to_string (i) + " channel " + std::to_string (channel) + " out0 " +
                       std::to_string (rig.audioOut (0).getSample (channel, i)) + " out1 " +
                       std::to_string (rig.audioOut (1).getSample (channel, i)) + " in " +
                       std::to_string (rig.audioIn (0).getSample (channel, i));
    return "none";
}

/** Steps block by block until both ends pair; the stepped time it took, or none within `limit`. */
std::optional<Brennick::Clock::Duration> timeToPair (PairRig& rig, Brennick::Clock::Duration limit)
{
    const auto start = rig.clock().now();
    while (rig.clock().now() - start < limit)
    {
        rig.step (1ms);
        if (bothPaired (rig))
            return rig.clock().now() - start;
    }
    return std::nullopt;
}

/** Blocks of `blockSize` at the start of end `end`'s output that are all zero. */
int leadingSilentBlocks (PairRig& rig, int end, int blockSize)
{
    int blocks = 0;
    for (int from = 0; from + blockSize <= rig.recordedSamples(); from += blockSize, ++blocks)
        if (peakOf (rig.audioOut (end), 0, from, from + blockSize) > 0.0f ||
            peakOf (rig.audioOut (end), 1, from, from + blockSize) > 0.0f)
            break;
    return blocks;
}
}

TEST (PairedBlocks, PairedEndsEachApplyOnlyTheirOwnStageAndTheChainCancels)
{
    PairRig rig;
    rig.bringUpBothEnds();
    rig.set (0, Param::gainInL, 6.0f);
    rig.set (0, Param::gainInR, -6.0f);
    rig.step (1s);
    ASSERT_TRUE (bothPaired (rig));
    ASSERT_NEAR (rig.value (1, Param::gainOutL), -6.0f, 1e-3f);

    rig.step (500ms);
    const int n = rig.recordedSamples();
    // Between the ends the signal runs 6 dB hotter on the left and 6 dB cooler on the right.
    EXPECT_NEAR (peakOf (rig.audioOut (0), 0, 0, n) / peakOf (rig.audioIn (0), 0, 0, n), std::pow (10.0f, 0.3f), 1e-3f);
    EXPECT_NEAR (peakOf (rig.audioOut (0), 1, 0, n) / peakOf (rig.audioIn (0), 1, 0, n), std::pow (10.0f, -0.3f),
                 1e-3f);
    EXPECT_LT (residualDb (rig), -110.0);
}

struct HostOrder
{
    const char* name;
    std::vector<PairRig::HostCall> calls;
};

class PairFormsInEveryHostOrder : public testing::TestWithParam<HostOrder>
{
};

TEST_P (PairFormsInEveryHostOrder, AndCancels)
{
    PairRig rig;
    rig.run (GetParam().calls);
    rig.set (0, Param::gainInL, 4.0f);
    const auto took = timeToPair (rig, 3s);
    ASSERT_TRUE (took.has_value()) << "stage " << rig.processor (0).ipcLink()->blockExchange().stage() << " / "
                                   << rig.processor (1).ipcLink()->blockExchange().stage();
    EXPECT_LE (*took, 500ms);
    // A restored state reads its frozen image for the first half second.
    rig.step (600ms);
    rig.step (500ms);
    EXPECT_TRUE (bothPaired (rig));
    EXPECT_LT (residualDb (rig), -110.0);
}

INSTANTIATE_TEST_SUITE_P (PairedBlocks, PairFormsInEveryHostOrder,
                          testing::Values (HostOrder{"EachEndWhole",
                                                     {{Call::create, 0},
                                                      {Call::restore, 0},
                                                      {Call::prepare, 0},
                                                      {Call::create, 1},
                                                      {Call::restore, 1},
                                                      {Call::prepare, 1}}},
                                           HostOrder{"OutEndFirst",
                                                     {{Call::create, 1},
                                                      {Call::restore, 1},
                                                      {Call::prepare, 1},
                                                      {Call::create, 0},
                                                      {Call::restore, 0},
                                                      {Call::prepare, 0}}},
                                           HostOrder{"CreateBothThenRestoreThenPrepare",
                                                     {{Call::create, 0},
                                                      {Call::create, 1},
                                                      {Call::restore, 0},
                                                      {Call::restore, 1},
                                                      {Call::prepare, 0},
                                                      {Call::prepare, 1}}},
                                           HostOrder{"PrepareBeforeRestore",
                                                     {{Call::create, 0},
                                                      {Call::prepare, 0},
                                                      {Call::create, 1},
                                                      {Call::prepare, 1},
                                                      {Call::restore, 1},
                                                      {Call::restore, 0}}},
                                           HostOrder{"PrepareInReverse",
                                                     {{Call::create, 0},
                                                      {Call::create, 1},
                                                      {Call::restore, 1},
                                                      {Call::restore, 0},
                                                      {Call::prepare, 1},
                                                      {Call::prepare, 0}}},
                                           HostOrder{"ReleasedAndPreparedAgain",
                                                     {{Call::create, 0},
                                                      {Call::restore, 0},
                                                      {Call::prepare, 0},
                                                      {Call::create, 1},
                                                      {Call::restore, 1},
                                                      {Call::prepare, 1},
                                                      {Call::release, 0},
                                                      {Call::prepare, 0}}}),
                          [] (const auto& order) { return std::string (order.param.name); });

TEST (PairedBlocks, AnEndThatPlayedAloneFirstPairsWithALateComer)
{
    for (const int first : {0, 1})
    {
        SCOPED_TRACE (first);
        PairRig rig;
        rig.run ({{Call::create, first}, {Call::restore, first}, {Call::prepare, first}});
        rig.step (700ms);
        rig.run ({{Call::create, 1 - first}, {Call::restore, 1 - first}, {Call::prepare, 1 - first}});
        const auto took = timeToPair (rig, 3s);
        ASSERT_TRUE (took.has_value());
        EXPECT_LE (*took, 500ms);
    }
}

TEST (PairedBlocks, ThePairHoldsThroughSeeksLoopsAStoppedTransportAndARateChange)
{
    PairRig rig;
    rig.bringUpBothEnds();
    rig.set (0, Param::gainInM, 5.0f);
    ASSERT_TRUE (timeToPair (rig, 1s));
    // A restored state reads its frozen image for the first half second.
    rig.step (600ms);

    const auto check = [&rig] (const char* what)
    {
        SCOPED_TRACE (what);
        rig.step (20ms);
        const auto took = timeToPair (rig, 2s);
        ASSERT_TRUE (took.has_value()) << whereTheExchangeStands (rig);
        EXPECT_LE (*took, 500ms);
        const auto before = pairedInARow (rig, 1);
        rig.step (300ms);
        EXPECT_GE (pairedInARow (rig, 1), before + 50) << whereTheExchangeStands (rig);
        EXPECT_LT (residualDb (rig), -110.0) << firstDifference (rig);
    };

    check ("at rest");
    rig.transport().samplePosition += 480000;
    check ("seek forward");
    rig.transport().samplePosition = -24000;
    check ("a pre-roll before the timeline's start");
    rig.transport().samplePosition = 1000;
    check ("seek back");

    for (int loop = 0; loop < 5; ++loop)
    {
        rig.transport().samplePosition = 96000;
        rig.step (100ms);
    }
    check ("loop");

    rig.transport().playing = false;
    rig.step (500ms);
    EXPECT_TRUE (bothPaired (rig)) << "a stopped transport still pairs";
    check ("stopped transport");
    rig.transport().playing = true;

    rig.transport().hasPosition = false;
    check ("no host timeline");
    rig.transport().hasPosition = true;
    check ("host timeline again");

    for (const int end : {0, 1})
        rig.prepare (end, 96000.0, 256);
    // The pair forms again at once, but a second prepare puts the out gains back to 0 dB until the next relink.
    rig.step (600ms);
    check ("rate change");
}

/** The last change an end published before a seek back lands, on the old timeline, far beyond anything the new
    one reaches. The next change must ramp from the gain the end plays, not from where that stale change began: a
    start of +18 dB would jump the in end 18 dB above anything its settings ask for now. */
TEST (PairedBlocks, AChangeAfterASeekBackRampsFromTheGainThatPlays)
{
    PairRig rig;
    rig.setAudioCapacity (48000);
    rig.bringUpBothEnds();
    rig.transport().samplePosition = 48000 * 600;
    ASSERT_TRUE (timeToPair (rig, 1s));
    rig.step (600ms);
    rig.set (0, Param::gainInL, 18.0f);
    rig.step (500ms);
    rig.set (0, Param::gainInL, 0.0f);
    rig.step (500ms);

    rig.transport().samplePosition = 1000;
    rig.step (200ms);
    rig.set (0, Param::gainInL, -6.0f);
    rig.step (200ms);

    const auto peak = [&rig] (const juce::AudioBuffer<float>& audio)
    {
        float largest = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            largest = std::max (largest, audio.getMagnitude (channel, 0, rig.recordedSamples()));
        return largest;
    };
    // Between 0 dB and -6 dB on the left and 0 dB on the right, the in end plays no louder than it is fed.
    EXPECT_LE (peak (rig.audioOut (0)), peak (rig.audioIn (0)) * 1.0001f);
    rig.step (300ms);
    EXPECT_LT (residualDb (rig), -110.0) << firstDifference (rig);
}

/** The in end's last lane change has long played out when a preset moves its stage from +17 dB to +6 dB in a block
    it plays alone (its peer stopped for a moment), so the preset ramps locally and publishes nothing. Once the pair
    plays again, the next change must ramp from the +6 dB that plays, not from the +17 dB that last change ended on:
    that start would jump the in end 11 dB above anything its settings ask for. */
TEST (PairedBlocks, AChangeAfterAPresetLoadedAloneRampsFromThePresetsGain)
{
    ScratchHome home;
    PairRig rig;
    rig.setAudioCapacity (48000);
    rig.bringUpBothEnds();
    ASSERT_TRUE (timeToPair (rig, 1s));
    rig.set (0, Param::gainInL, 17.0f);
    rig.step (1s);
    rig.release (1);
    rig.step (1s);
    ASSERT_TRUE (rig.processor (0).presetManager()->loadPresetAtIndex (1));
    rig.step (1s);
    ASSERT_FLOAT_EQ (rig.value (0, Param::gainInL), 6.0f);
    rig.prepare (1);
    ASSERT_TRUE (timeToPair (rig, 10s)) << whereTheExchangeStands (rig);
    rig.step (1s);

    rig.set (0, Param::gainInL, -6.0f);
    rig.step (200ms);
    const auto peak = [&rig] (const juce::AudioBuffer<float>& audio)
    { return std::max (peakOf (audio, 0, 0, rig.recordedSamples()), peakOf (audio, 1, 0, rig.recordedSamples())); };
    // Between +6 dB and -6 dB on the left and +6 dB on the right.
    EXPECT_LE (peak (rig.audioOut (0)), peak (rig.audioIn (0)) * Brennick::dbToGain (6.0f) * 1.0001f);
    rig.step (300ms);
    EXPECT_LT (residualDb (rig), -110.0) << firstDifference (rig);
}

TEST (PairedBlocks, EndsPreparedWithDifferentValuesStillPair)
{
    PairRig rig;
    rig.run ({{Call::create, 0}, {Call::restore, 0}, {Call::create, 1}, {Call::restore, 1}});
    rig.set (1, Param::gainInL, 3.0f);
    rig.set (0, Param::trim, -2.0f);
    rig.run ({{Call::prepare, 0}, {Call::prepare, 1}});
    const auto took = timeToPair (rig, 3s);
    ASSERT_TRUE (took.has_value()) << whereTheExchangeStands (rig);
    EXPECT_LE (*took, 500ms);
}

namespace
{
/** Both ends paired and past the frozen image of their restored states. */
void bringUpAPlayingPair (PairRig& rig)
{
    rig.bringUpBothEnds();
    rig.set (0, Param::gainInL, 6.0f);
    ASSERT_TRUE (timeToPair (rig, 1s));
    rig.step (600ms);
    ASSERT_TRUE (bothPaired (rig));
}

bool silent (const juce::AudioBuffer<float>& audio, int from, int to)
{
    return peakOf (audio, 0, from, to) == 0.0f && peakOf (audio, 1, from, to) == 0.0f;
}
}

TEST (PairedBlocks, LosingThePeerFadesTheInEndOutThenHoldsItForAtMostTheWaitThenPlaysAlone)
{
    PairRig rig;
    bringUpAPlayingPair (rig);
    rig.destroy (1);
    rig.step (400ms);

    const auto& out = rig.audioOut (0);
    const int block = rig.blockSize();
    // The first block runs paired and fades to nothing over its first 32 samples.
    EXPECT_GT (std::abs (out.getSample (0, 0)), 0.0f);
    for (int i = 1; i < 32; ++i)
        EXPECT_LE (std::abs (out.getSample (0, i)),
                   std::abs (rig.audioIn (0).getSample (0, i)) * 2.0f * (32 - i) / 32.0f + 1e-6f);
    EXPECT_TRUE (silent (out, 32, block));

    // Then silence while the end waits for its peer: at most 150 ms, at most 32 blocks.
    int firstSound = block;
    while (firstSound < rig.recordedSamples() && silent (out, firstSound, firstSound + block))
        firstSound += block;
    EXPECT_LT (firstSound, rig.recordedSamples()) << "the end plays alone again";
    EXPECT_LE (firstSound - block, static_cast<int> (0.150 * rig.sampleRate()) + block);
    EXPECT_LE ((firstSound - block) / block, 32);
    EXPECT_TRUE (std::isfinite (out.getMagnitude (0, rig.recordedSamples())));
}

TEST (PairedBlocks, LosingThePeerSilencesTheOutEndWithoutAFade)
{
    PairRig rig;
    bringUpAPlayingPair (rig);
    rig.destroy (0);
    rig.step (400ms);
    const int block = rig.blockSize();
    const int silentBlocks = leadingSilentBlocks (rig, 1, block);
    EXPECT_GE (silentBlocks, 1);
    EXPECT_LE (silentBlocks * block, static_cast<int> (0.150 * rig.sampleRate()) + 2 * block);
    EXPECT_LT (silentBlocks * block, rig.recordedSamples()) << "the end plays alone again";
}

struct LingerCase
{
    int blockSize;
    int silentBlocks;
};

class LingerMuteBounds : public testing::TestWithParam<LingerCase>
{
};

TEST_P (LingerMuteBounds, EndsAfterSixteenBlocksOrOneHundredTwentyMilliseconds)
{
    PairRig::Options options;
    options.blockSize = GetParam().blockSize;
    PairRig rig (options);
    bringUpAPlayingPair (rig);
    rig.processor (0).applyIpcGroup (0, true);
    rig.step (400ms);
    EXPECT_EQ (leadingSilentBlocks (rig, 0, rig.blockSize()), GetParam().silentBlocks);
}

INSTANTIATE_TEST_SUITE_P (PairedBlocks, LingerMuteBounds, testing::Values (LingerCase{48, 15}, LingerCase{960, 6}),
                          [] (const auto& bound) { return std::to_string (bound.param.blockSize) + "Samples"; });

TEST (PairedBlocks, ThePairFormsAgainAcrossARealtimeAndOfflineSwitch)
{
    PairRig rig;
    bringUpAPlayingPair (rig);
    rig.set (0, Param::gainInL, 6.0f);
    rig.set (1, Param::gainOutM, 4.0f);
    rig.step (600ms);
    bool prepareOnTheWayBack = false;
    for (const bool offline : {true, false, true, false})
    {
        SCOPED_TRACE (offline ? "offline" : "realtime");
        rig.setOffline (offline);
        // Hosts prepare again for a render, some also on the way back.
        if (offline || prepareOnTheWayBack)
            for (const int end : {1, 0})
                rig.prepare (end);
        prepareOnTheWayBack = ! prepareOnTheWayBack;
        rig.step (20ms);
        const auto took = timeToPair (rig, 2s);
        ASSERT_TRUE (took.has_value()) << whereTheExchangeStands (rig);
        EXPECT_LE (*took, 500ms);
        rig.step (300ms);
        for (const int end : {0, 1})
        {
            EXPECT_EQ (rig.value (end, end == 0 ? Param::gainInL : Param::gainOutL), end == 0 ? 6.0f : -6.0f);
            EXPECT_EQ (rig.value (end, end == 0 ? Param::gainInM : Param::gainOutM), end == 0 ? -4.0f : 4.0f);
        }
        EXPECT_LT (residualDb (rig), -110.0) << firstDifference (rig);
    }
}

TEST (PairedBlocks, RandomBytesOverTheExchangeRecordsOfAPlayingPairLeaveItsOutputFiniteAndBounded)
{
    PairRig rig;
    bringUpAPlayingPair (rig);
    auto view = Brennick::Platform::makeSharedMemory();
    ASSERT_TRUE (view->open (ScopedIpcNamespace::blockName ('A'), sizeof (Brennick::IpcSharedBlock)));
    auto* bytes = static_cast<std::uint8_t*> (view->data());
    constexpr std::size_t first = offsetof (Brennick::IpcSharedBlock, blockExchange);
    constexpr std::size_t records = sizeof (Brennick::IpcSharedBlock::blockExchange);
    constexpr std::size_t trajectory = offsetof (Brennick::IpcSharedBlock, mirrorTrajectory);

    float largest = 0.0f;
    for (int round = 0; round < 200; ++round)
    {
        for (int k = 0; k < 16; ++k)
        {
            const auto at = rig.uniformInt (0, 1) == 0
                                ? first + static_cast<std::size_t> (rig.uniformInt (0, static_cast<int> (records) - 1))
                                : trajectory + static_cast<std::size_t> (rig.uniformInt (0, 127));
            bytes[at] = static_cast<std::uint8_t> (rig.random()());
        }
        rig.step (5ms);
        for (const int end : {0, 1})
        {
            const float peak = rig.audioOut (end).getMagnitude (0, rig.recordedSamples());
            ASSERT_TRUE (std::isfinite (peak));
            largest = std::max (largest, peak);
        }
    }
    // The source peaks at 0.25; +6 dB at the in end is the most any end may add.
    EXPECT_LE (largest, 0.25f * 2.0f + 1e-3f);
}

TEST (PairedBlocks, OnlyTheBlocksReadThePlayHeadAndThePairStillFormsWhenItTellsAnotherTimeline)
{
    // Outside processBlock the host's play head may point at what the host has freed: a prepare must not ask it.
    // A play head that told a time in samples while the ends last played, and tells none now, still pairs them.
    struct CountingPlayHead final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            ++asked;
            return {};
        }
        mutable int asked = 0;
    };

    PairRig rig;
    rig.bringUpBothEnds();
    ASSERT_TRUE (timeToPair (rig, 1s));
    CountingPlayHead head;
    for (const int end : {0, 1})
        rig.processor (end).setPlayHead (&head);
    for (const int end : {0, 1})
        rig.prepare (end);
    EXPECT_EQ (head.asked, 0) << "a prepare read the play head";

    rig.step (500ms);
    EXPECT_GT (head.asked, 0);
    EXPECT_TRUE (bothPaired (rig)) << whereTheExchangeStands (rig);
}

TEST (PairedBlocks, WithoutAHostTimelineTheOutEndAdoptsTheInEndsCountOnceAndKeepsIt)
{
    PairRig rig;
    rig.transport().hasPosition = false;
    rig.run ({{Call::create, 0}, {Call::restore, 0}, {Call::prepare, 0}});
    rig.step (300ms);
    rig.run ({{Call::create, 1}, {Call::restore, 1}, {Call::prepare, 1}});
    ASSERT_TRUE (timeToPair (rig, 1s)) << whereTheExchangeStands (rig);
    const auto& in = *rig.processor (0).ipcLink();
    const auto& out = *rig.processor (1).ipcLink();
    EXPECT_GT (in.timelinePosition(), 300 * 48);
    EXPECT_EQ (out.timelinePosition(), in.timelinePosition());
    rig.step (500ms);
    EXPECT_TRUE (bothPaired (rig));
    EXPECT_EQ (out.timelinePosition(), in.timelinePosition());
}

TEST (PairedBlocks, AnEndThatLostItsPeerPairsWithTheNewInstanceThatTakesItsPlace)
{
    for (const int lost : {0, 1})
    {
        SCOPED_TRACE (lost);
        PairRig rig;
        bringUpAPlayingPair (rig);
        rig.destroy (lost);
        // Long enough for the survivor to give up waiting and play alone.
        rig.step (1s);
        rig.run ({{Call::create, lost}, {Call::restore, lost}, {Call::prepare, lost}});
        const auto took = timeToPair (rig, 5s);
        ASSERT_TRUE (took.has_value()) << whereTheExchangeStands (rig);
        EXPECT_LE (*took, 500ms);
    }
}
