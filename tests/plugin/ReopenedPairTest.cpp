#include "rig/PairRig.h"

#include <gtest/gtest.h>

#include <cmath>

using Brennick::Param;
using Brennick::Rig::PairRig;
using Call = PairRig::Call;
using namespace std::chrono_literals;

namespace
{
struct SavedPair
{
    juce::MemoryBlock in, out;
};

/** A pair that met, with the in end's stereo gains at +6 dB, saved once the out end follows. */
SavedPair savedDrivenPair()
{
    PairRig rig;
    rig.bringUpBothEnds();
    rig.step (500ms);
    rig.set (0, Param::gainInL, 6.0f);
    rig.set (0, Param::gainInR, 6.0f);
    rig.step (500ms);
    EXPECT_FLOAT_EQ (rig.value (1, Param::gainOutR), -6.0f);
    return {rig.save (0), rig.save (1)};
}

double peakDb (const juce::AudioBuffer<float>& audio, int channel, int samples)
{
    return 20.0 * std::log10 (static_cast<double> (audio.getMagnitude (channel, 0, samples)));
}

/** Each end created, prepared and only then restored, one end after the other, as some hosts open a project. */
std::vector<PairRig::HostCall> preparedBeforeRestored (int first, int second)
{
    return {{Call::create, first},  {Call::prepare, first},  {Call::restore, first},
            {Call::create, second}, {Call::prepare, second}, {Call::restore, second}};
}
}

TEST (ReopenedPair, DrivesTheChainWhenEachEndIsPreparedBeforeItsStateIsRestored)
{
    const auto saved = savedDrivenPair();
    struct Case
    {
        const char* name;
        int firstEnd;
        bool onHostThread; ///< the host's calls on a thread of its own while the message thread ticks
    };
    for (const auto& [name, firstEnd, onHostThread] :
         {Case{"in end first, message thread", 0, false}, Case{"out end first, message thread", 1, false},
          Case{"in end first, host thread", 0, true}, Case{"out end first, host thread", 1, true}})
    {
        SCOPED_TRACE (name);
        PairRig rig;
        rig.setRestoredState (0, saved.in);
        rig.setRestoredState (1, saved.out);
        const auto calls = preparedBeforeRestored (firstEnd, 1 - firstEnd);
        if (onHostThread)
            rig.onHostThread ([&] { rig.run (calls); });
        else
            rig.run (calls);
        rig.step (1s);
        rig.setAudioCapacity (rig.blockSize() * 8);
        rig.step (100ms);

        EXPECT_FLOAT_EQ (rig.value (0, Param::gainInL), 6.0f);
        EXPECT_FLOAT_EQ (rig.value (1, Param::gainOutL), -6.0f);
        const int samples = rig.recordedSamples();
        for (const int channel : {0, 1})
        {
            const double source = peakDb (rig.audioIn (0), channel, samples);
            EXPECT_NEAR (peakDb (rig.audioIn (1), channel, samples) - source, 6.0, 0.01) << "the chain is driven";
            EXPECT_NEAR (peakDb (rig.audioOut (1), channel, samples) - source, 0.0, 0.01) << "and the level kept";
        }
    }
}
