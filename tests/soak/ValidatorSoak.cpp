#include "Soak.h"

#include "rig/PairRig.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

using Brennick::Param;
using Brennick::Rig::PairRig;
using namespace std::chrono_literals;

// What a plug-in validator does to one instance or a pair, in the orders validators choose: every result stays
// finite, no call crashes, and a pair still forms afterwards.

namespace
{
bool finite (const juce::AudioBuffer<float>& audio)
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (channel, i)))
                return false;
    return true;
}

/** One block of `samples` of loud noise through `processor`, on the calling thread. */
void playBlock (juce::AudioProcessor& processor, int channels, int samples, std::mt19937_64& random)
{
    juce::AudioBuffer<float> block (channels, samples);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < samples; ++i)
            block.setSample (channel, i, noise (random));
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    ASSERT_TRUE (finite (block)) << channels << " channels, " << samples << " samples";
}

std::unique_ptr<BrennickWrapperAudioProcessor> newInstance()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto instance = std::make_unique<BrennickWrapperAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return instance;
}
}

TEST (ValidatorSoak, RatesFromOneKilohertzToOnePointTwoMegahertzWithOddBlocksStayFinite)
{
    std::mt19937_64 random (Brennick::Soak::seedFor ("ValidatorRates"));
    static constexpr std::array rates{1000.0,   8000.0,   11025.0,  22050.0,   44100.0,  48000.0,
                                      88200.0,  96000.0,  176400.0, 192000.0,  352800.0, 384000.0,
                                      705600.0, 768000.0, 800000.0, 1000000.0, 1200000.0};
    auto instance = newInstance();
    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);
        for (const int announced : {1, 64, 512, 4096})
        {
            instance->setRateAndBufferSizeDetails (rate, announced);
            instance->prepareToPlay (rate, announced);
            // Validators prepare twice without a release in between.
            instance->prepareToPlay (rate, announced);
            for (const int samples : {0, 1, announced, announced * 2 + 3, 0, announced})
                playBlock (*instance, 2, samples, random);
            instance->releaseResources();
        }
    }
}

TEST (ValidatorSoak, EveryBusLayoutIsAnsweredAndOnlyStereoIsTaken)
{
    std::mt19937_64 random (Brennick::Soak::seedFor ("ValidatorLayouts"));
    const std::vector<juce::AudioChannelSet> sets{
        juce::AudioChannelSet::disabled(),      juce::AudioChannelSet::mono(),
        juce::AudioChannelSet::stereo(),        juce::AudioChannelSet::createLCR(),
        juce::AudioChannelSet::quadraphonic(),  juce::AudioChannelSet::create5point1(),
        juce::AudioChannelSet::create7point1(), juce::AudioChannelSet::create7point1point4(),
        juce::AudioChannelSet::ambisonic (3),   juce::AudioChannelSet::discreteChannels (16)};
    auto instance = newInstance();
    for (const auto& input : sets)
        for (const auto& output : sets)
        {
            SCOPED_TRACE (input.getDescription() + " to " + output.getDescription());
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (input);
            layout.outputBuses.add (output);
            const bool stereo = input == juce::AudioChannelSet::stereo() && output == input;
            EXPECT_EQ (instance->checkBusesLayoutSupported (layout), stereo);
            EXPECT_EQ (instance->setBusesLayout (layout), stereo);
            EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
            EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
            instance->prepareToPlay (48000.0, 256);
            // A host that ignores the answer still hands over its own channel count.
            const int channels = std::max (input.size(), output.size());
            playBlock (*instance, channels, 256, random);
            instance->releaseResources();
        }
}

TEST (ValidatorSoak, StateCallsAndParameterStormsFromOtherThreadsDuringPlaybackLeaveAWorkingPair)
{
    PairRig rig (PairRig::Options{.seed = Brennick::Soak::seedFor ("ValidatorStorms")});
    rig.bringUpBothEnds();
    rig.step (1s);
    const auto saved = rig.save (0);

    const auto rounds = Brennick::Soak::either (20, 200);
    for (int round = 0; round < rounds; ++round)
    {
        // Each writer posts to the message thread, which runs only between blocks here: a bounded storm.
        constexpr int writesPerThread = 2000;
        std::atomic<bool> stop{false};
        std::atomic<int> writersDone{0};
        std::vector<std::thread> threads;
        const auto seed = rig.random()();
        // A host's worker saves and restores state while two automation threads write every parameter and the
        // message thread restores too, between blocks.
        threads.emplace_back (
            [&, end = rig.uniformInt (0, 1)]
            {
                for (int call = 0; ! stop.load(); ++call)
                {
                    juce::MemoryBlock state;
                    rig.processor (end).getStateInformation (state);
                    if (call % 4 == 0)
                        rig.processor (end).setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
                }
            });
        for (int writer = 0; writer < 2; ++writer)
            threads.emplace_back (
                [&, writer]
                {
                    std::mt19937_64 random (seed + static_cast<std::uint64_t> (writer));
                    for (int write = 0; write < writesPerThread; ++write)
                    {
                        const auto param = static_cast<Param> (1 + random() % 24);
                        const float value = Brennick::isToggle (param)
                                                ? static_cast<float> (random() % 2)
                                                : static_cast<float> (random() % 481) * 0.1f - 24.0f;
                        rig.setFromThisThread (static_cast<int> (random() % 2), param, value);
                    }
                    ++writersDone;
                });
        for (int i = 0; i < 10 || writersDone.load() < 2; ++i)
        {
            if (i % 3 == 0)
                rig.restore (rig.uniformInt (0, 1), saved);
            rig.step (20ms);
            for (int end = 0; end < 2; ++end)
                ASSERT_TRUE (finite (rig.audioOut (end))) << "round " << round;
        }
        stop = true;
        for (auto& thread : threads)
            thread.join();
    }

    // Afterwards the pair still forms and follows an edit, once the worker's last restore has landed on the message
    // thread. The storm may have left the stereo stage LOCAL at both ends, where the out end does not follow: it is
    // grouped again first.
    rig.step (20ms);
    rig.set (0, Param::stereoUngroup, 0.0f);
    rig.step (1s);
    ASSERT_EQ (rig.value (1, Param::stereoUngroup), 0.0f);
    rig.set (0, Param::gainInL, 3.0f);
    rig.step (2s);
    EXPECT_EQ (rig.role (0), Brennick::LinkRole::in);
    EXPECT_EQ (rig.role (1), Brennick::LinkRole::out);
    EXPECT_NEAR (rig.value (1, Param::gainOutL), -3.0f, 1.0e-3f);
}

TEST (ValidatorSoak, InstancesCreatedAndDestroyedWithoutEverBeingPreparedLeaveNothingBehind)
{
    std::mt19937_64 random (Brennick::Soak::seedFor ("ValidatorCreateDestroy"));
    const auto count = Brennick::Soak::either (50, 500);
    for (int i = 0; i < count; ++i)
    {
        auto instance = newInstance();
        if (random() % 2 == 0)
        {
            juce::MemoryBlock state;
            instance->getStateInformation (state);
            instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        }
        if (random() % 3 == 0)
            instance->releaseResources(); // released without a prepare
    }
    // A pair made afterwards still forms.
    PairRig rig (PairRig::Options{.seed = random()});
    rig.bringUpBothEnds();
    rig.set (0, Param::gainInR, -2.0f);
    rig.step (2s);
    EXPECT_EQ (rig.role (1), Brennick::LinkRole::out);
    EXPECT_NEAR (rig.value (1, Param::gainOutR), 2.0f, 1.0e-3f);
}
