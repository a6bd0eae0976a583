/*
 * Plays a single processor block by block and reads the result from three places: the level of its
 * output, the committed words of its routing record and the timeline position of its link.
 * Instance prepares the processor, and each call of leftGainDb then pushes one block through it,
 * so a test chooses which block is the first to see an edit. The tests check that offline renders
 * and open transactions hold the values they started with, and that the timeline advances under a
 * stopped transport.
 */
#include "plugin/BrennickWrapperAudioProcessor.h"

#include "parameters/ParameterTable.h"
#include "support/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <thread>

using namespace Brennick;
using namespace std::chrono_literals;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Reports a stopped transport whose position moves only when a test writes to samples.
class FixedPlayHead final : public juce::AudioPlayHead
{
public:
    std::int64_t samples = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (false);
        info.setTimeInSamples (samples);
        return info;
    }
};

struct Instance
{
    std::unique_ptr<BrennickWrapperAudioProcessor> processor = std::make_unique<BrennickWrapperAudioProcessor>();
    juce::MidiBuffer midi;

    juce::RangedAudioParameter& parameter (Param p) const
    {
        return *processor->parameterState().getParameter (juce::String (idOf (p).data()));
    }
    void set (Param p, float realValue) const
    {
        parameter (p).setValueNotifyingHost (parameter (p).convertTo0to1 (realValue));
    }
    void prepare (bool offline)
    {
        // The offline flag is set first, so it is already in place when prepareToPlay runs.
        processor->setNonRealtime (offline);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }
    /** The gain this instance gives the left channel, in dB, over one block of a constant signal. */
    double leftGainDb()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.25f);
        processor->processBlock (buffer, midi);
        // Measuring the last sample gives a gain that still moves inside the block the time to
        // arrive. An output of 0.5 would read as 20 * log10 (0.5 / 0.25), about 6.02 dB.
        return 20.0 * std::log10 (buffer.getSample (0, blockSize - 1) / 0.25);
    }
    juce::MemoryBlock save() const
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }
    void restore (const juce::MemoryBlock& block) const
    {
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }
    float committedDb (Param p) const
    {
        // A committed word holds the bits of a float in real units, so it is reinterpreted and not
        // converted: 0xC0A00000 reads as -5 dB.
        return std::bit_cast<float> (
            processor->readMsRoutingRecord().committedWords[static_cast<std::size_t> (info (p).snapshotIndex)]);
    }
};

/** A project saved right after an edit, before the instance played again: its routing record still holds 0 dB. */
juce::MemoryBlock savedRightAfterAnEdit()
{
    Instance donor;
    donor.prepare (false);
    donor.leftGainDb();
    donor.set (Param::gainInL, 6.0f);
    return donor.save();
}
}

// Each case leaves the parameter at +6 dB, while the last block played, if there was one, ran at 0
// dB. A render that started from what was last played or from the restored routing record would
// come out at 0 dB.
TEST (ProcessorOfflineRender, RendersTheValuesOfItsStartAfterAnEditOrARestore)
{
    struct Case
    {
        const char* name;
        void (*before) (Instance&);
    };
    const Case cases[] = {
        {"edited after playing",
         [] (Instance& i)
         {
             i.prepare (false);
             i.leftGainDb();
             i.set (Param::gainInL, 6.0f);
         }},
        {"restored after playing",
         [] (Instance& i)
         {
             i.prepare (false);
             i.leftGainDb();
             i.restore (savedRightAfterAnEdit());
         }},
        {"restored before any prepare", [] (Instance& i) { i.restore (savedRightAfterAnEdit()); }},
    };
    for (const auto& c : cases)
    {
        Instance instance;
        c.before (instance);
        instance.prepare (true);
        EXPECT_NEAR (instance.leftGainDb(), 6.0, 1e-4) << c.name;

        instance.set (Param::gainInL, -3.0f);
        EXPECT_NEAR (instance.leftGainDb(), 6.0, 1e-4) << c.name << ": the render keeps the values of its start";
    }
}

TEST (ProcessorTimeline, RunsOnWhileTheHostStandsStillAndFollowsItWhenItMoves)
{
    Instance instance;
    FixedPlayHead head;
    head.samples = 5000;
    instance.processor->setPlayHead (&head);
    instance.prepare (false);
    // The play head still says 5000, yet each block adds its 512 samples: 5512, 6024, 6536.
    for (int block = 1; block <= 3; ++block)
    {
        instance.leftGainDb();
        EXPECT_EQ (instance.processor->ipcLink()->timelinePosition(), 5000 + block * blockSize)
            << "a landing ahead of a stopped transport is still reached";
    }
    // A new host position wins over the running count: 20000 + 512 = 20512, where running on would
    // give 7048.
    head.samples = 20000;
    instance.leftGainDb();
    EXPECT_EQ (instance.processor->ipcLink()->timelinePosition(), 20000 + blockSize);
    // The head is declared after the instance and is destroyed first, so the processor has to let
    // go of it here.
    instance.processor->setPlayHead (nullptr);
}

// Both ways of committing run on a fresh instance: at a barrier, where the next block takes the
// edit, and through commitChangeTransaction, where the old set is held for a while first.
TEST (ProcessorRecall, ATransactionKeepsTheBlocksOnTheValuesOfItsStartUntilItCommits)
{
    SteppedClock clock;
    const ScopedClockOverride useIt (clock);
    for (const bool atBarrier : {true, false})
    {
        Instance instance;
        instance.prepare (false);
        instance.leftGainDb();

        const auto token = instance.processor->beginChangeTransaction();
        ASSERT_NE (token, 0u);
        // A second transaction is refused with 0 while the first is open.
        EXPECT_EQ (instance.processor->beginChangeTransaction(), 0u);
        instance.set (Param::gainOutR, -5.0f);
        instance.leftGainDb();
        EXPECT_EQ (instance.committedDb (Param::gainOutR), 0.0f) << "the live set is the transaction's";

        if (atBarrier)
        {
            ASSERT_TRUE (instance.processor->commitAtBarrier (token));
            EXPECT_EQ (instance.processor->takeBarrierToken(), 0u) << "the barrier's notice was posted";
            instance.leftGainDb();
            EXPECT_EQ (instance.committedDb (Param::gainOutR), -5.0f) << "committed at the next block";
            continue;
        }
        ASSERT_TRUE (instance.processor->commitChangeTransaction (token, false));
        const auto heldChecksum = instance.processor->readMsRoutingRecord().liveChecksum;
        // At 1999 ms the hold still stands and one more millisecond ends it, which pins the
        // boundary to 2000 ms.
        clock.advance (1999ms);
        instance.leftGainDb();
        EXPECT_EQ (instance.processor->readMsRoutingRecord().liveChecksum, heldChecksum) << "held for 2000 ms";
        clock.advance (1ms);
        instance.leftGainDb();
        EXPECT_NE (instance.processor->readMsRoutingRecord().liveChecksum, heldChecksum);
    }
}

// One thread loads presets while this one plays blocks and reads the record after each, so a set
// taken in the middle of a load would show up as two different words.
TEST (ProcessorRecall, TransactionsOnAnotherThreadNeverTearTheLiveSetTheBlocksRead)
{
    Instance instance;
    instance.prepare (false);
    std::atomic<bool> done{false};
    std::thread presets (
        [&]
        {
            for (int load = 1; load <= 200; ++load)
            {
                const auto token = instance.processor->beginChangeTransaction();
                if (token == 0)
                    continue;
                // Both gains get the same value, from 0 to -19 dB, so that equality is the sign of
                // a whole preset.
                instance.set (Param::gainOutR, static_cast<float> (-(load % 20)));
                instance.set (Param::gainOutS, static_cast<float> (-(load % 20)));
                instance.processor->commitAtBarrier (token);
            }
            done.store (true);
        });
    while (! done.load())
    {
        instance.leftGainDb();
        const auto record = instance.processor->readMsRoutingRecord();
        // Both gains of one preset move together: a block never sees half a preset.
        EXPECT_EQ (record.committedWords[13], record.committedWords[15]);
    }
    presets.join();
    // The last block of the loop may have run before the last commit, so further blocks are
    // played. Load 200 sets -(200 % 20) = 0 dB, the value expected below.
    instance.leftGainDb();
    instance.leftGainDb();
    EXPECT_EQ (instance.committedDb (Param::gainOutR), 0.0f);
    EXPECT_EQ (instance.committedDb (Param::gainOutS), 0.0f);
}
