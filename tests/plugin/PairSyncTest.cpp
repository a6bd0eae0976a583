/*
 * Feeds constant levels through a pair, so that movement within a channel comes from the gains and
 * not from the signal. One test flips the stage order and inspects the recorded transition at both
 * ends for steps and for the out end's dip. The other edits a gain, lets only timers run, then
 * prepares both ends offline and checks that the render uses the edit and still cancels.
 */
#include "rig/PairRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using Brennick::Param;
using Brennick::Rig::PairRig;
using namespace std::chrono_literals;

namespace
{
// Describes a transition on a steady input; with a moving signal, `largestStep` and `lowest` would
// measure the waveform instead.
struct Motion
{
    float before = 0.0f;
    float after = 0.0f;
    float largestStep = 0.0f; ///< between neighbouring samples
    float lowest = 0.0f;
};

// Needs at least one sample, since the first and last are read unconditionally. `before` and
// `after` keep their sign, while `lowest` is a magnitude.
Motion motionOf (const juce::AudioBuffer<float>& audio, int channel, int samples)
{
    Motion motion;
    motion.before = audio.getSample (channel, 0);
    motion.after = audio.getSample (channel, samples - 1);
    motion.lowest = std::abs (motion.before);
    for (int i = 1; i < samples; ++i)
    {
        const float x = audio.getSample (channel, i);
        motion.largestStep = std::max (motion.largestStep, std::abs (x - audio.getSample (channel, i - 1)));
        motion.lowest = std::min (motion.lowest, std::abs (x));
    }
    return motion;
}
}

TEST (PairStageOrder, AnOrderChangeCrossfadesAtBothEndsAndTheOutEndDucksAroundIt)
{
    PairRig rig;
    rig.setSource ([] (int channel, std::int64_t) { return channel == 0 ? 0.25f : 0.1f; });
    rig.bringUpBothEnds();
    rig.step (500ms);
    ASSERT_EQ (rig.connection (0), Brennick::Enums::ConnectionState::Connected);

    // Gains that make the two orders differ: the stereo stage boosts L, the mid/side stage cuts M.
    rig.set (0, Param::gainInL, 6.0f);
    rig.set (0, Param::gainInM, -6.0f);
    rig.step (500ms);

    rig.set (0, Param::swapChannels, 1.0f);
    rig.step (200ms);
    ASSERT_EQ (rig.value (1, Param::swapChannels), 1.0f) << "the change reached the out end";

    const auto in = motionOf (rig.audioOut (0), 0, rig.recordedSamples());
    const float change = std::abs (in.after - in.before);
    // With 6 dB taken as a factor of 2, stereo first turns L 0.25, R 0.1 into 0.5, 0.1, then
    // halves M from 0.3 to 0.15; with S at 0.2, L is 0.35. Mid/side first gives 0.0875 + 0.075 =
    // 0.1625, doubled to 0.325. The change is thus about 0.025.
    ASSERT_GT (change, 0.01f) << "the orders sound different at the in end";
    // A straight ramp over N samples steps by change / N, so this demands a fade longer than 20
    // samples.
    EXPECT_LT (in.largestStep, change / 20.0f) << "no step at the in end: the change is spread over the crossfade";

    // At rest the out end gives back what entered the in end, in either order; on the way it dips by 6 dB.
    const auto out = motionOf (rig.audioOut (1), 0, rig.recordedSamples());
    EXPECT_NEAR (out.before, 0.25f, 1e-4f);
    EXPECT_NEAR (out.after, 0.25f, 1e-4f);
    EXPECT_LT (out.largestStep, 0.25f / 20.0f) << "no step at the out end";
    // Half of 0.25 is 0.125; the two bounds accept a dip between 0.1 and 0.15.
    EXPECT_LT (out.lowest, 0.6f * 0.25f);
    EXPECT_GT (out.lowest, 0.4f * 0.25f);
}

TEST (PairOfflineRender, ABounceRightAfterAnEditDrivesTheChainByTheEditAndStillCancels)
{
    PairRig rig;
    rig.setSource ([] (int channel, std::int64_t) { return channel == 0 ? 0.25f : 0.1f; });
    rig.bringUpBothEnds();
    rig.step (500ms);

    // The engineer raises the drive and bounces at once: no real-time block plays in between.
    rig.set (0, Param::gainInL, 6.0f);
    // Timers alone must carry the edit to the out end, as the next line confirms before the render
    // starts.
    rig.advanceTimers (100ms);
    ASSERT_EQ (rig.value (1, Param::gainOutL), -6.0f);
    // Set ahead of the prepares, so that both ends are prepared in offline mode.
    rig.setOffline (true);
    rig.prepare (0);
    rig.prepare (1);
    rig.step (100ms);

    // The last sample is judged, leaving the rest of the 100 ms for the ends to settle.
    const int last = rig.recordedSamples() - 1;
    EXPECT_NEAR (rig.audioOut (0).getSample (0, last) / rig.audioIn (0).getSample (0, last),
                 std::pow (10.0f, 6.0f / 20.0f), 1e-5f)
        << "the chain is driven by the new gain";
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (rig.audioOut (1).getSample (channel, last), rig.audioIn (0).getSample (channel, last), 1e-6f);
}
