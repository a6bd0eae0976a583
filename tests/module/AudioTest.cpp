/*
 * Plays test signals through the plugin module, either as one instance or as a track of two
 * instances with a saturator and a delay between them, and compares the output with what the
 * settings call for. Parameters are set through their text, as a user would type them. Depending
 * on the test the yardstick is the input itself, a computed tanh, a gain in decibels or the
 * reference model. Tests that change gains measure late in the signal, after the ramps have run
 * out.
 */
#include "ModuleRig.h"
#include "rig/ReferenceModel.h"

#include <cmath>
#include <limits>

namespace
{
using namespace Brennick;
}

TEST (ModuleAudio, UnityPassesThroughBitExactAtAnyBlockSize)
{
    const auto input = ModuleRig::probeSignal();
    // The sizes take in single samples and an odd length that does not divide evenly into the
    // usual powers of two. Each size gets a new instance, so no state carries over.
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
    auto rendering = track->play (input);

    auto expected = input;
    // The loop below writes only from the delay onwards, so the first 100 samples have to be
    // silent already. Sample 100 is then the tanh of input sample 0.
    expected.clear();
    for (int channel = 0; channel < input.getNumChannels(); ++channel)
        for (int i = delaySamples; i < input.getNumSamples(); ++i)
            expected.setSample (channel, i, std::tanh (input.getSample (channel, i - delaySamples)));
    // The two ends pair while the chain plays; from then on their gain loop runs on every block.
    for (int channel = 0; channel < input.getNumChannels(); ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_TRUE (Reference::leavesAs (expected.getSample (channel, i), rendering.output.getSample (channel, i)))
                << "channel " << channel << " sample " << i << ": " << expected.getSample (channel, i) << " became "
                << rendering.output.getSample (channel, i);

    ASSERT_EQ (rendering.taps.size(), 5u);
    EXPECT_EQ (rendering.taps[0].name, "input");
    EXPECT_EQ (rendering.taps[3].name, "after delay 100 samples");
    EXPECT_EQ (rendering.taps[4].name, "after brnnck out");
    // The first instance at unity leaves the peak alone. Since tanh is odd and rising, the peak
    // behind the saturator is the tanh of the input's peak.
    const auto inputPeak = rendering.taps[0].levels[0].peak;
    EXPECT_EQ (rendering.taps[1].levels[0].peak, inputPeak);
    EXPECT_EQ (rendering.taps[2].levels[0].peak, std::tanh (inputPeak));
}

namespace
{
// Sets a parameter from its displayed text. The parameter itself turns the text into the
// normalised value that the host call expects. An unknown id fails the test but returns only from
// this helper.
void setText (juce::AudioPluginInstance& instance, const char* id, const char* text)
{
    auto* parameter = TrackHost::findParameter (instance, id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->getValueForText (text));
}

/** The gain of `channel` from input to output over the second half of the signal, once every ramp has settled. */
double settledGainDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int channel)
{
    // The gain is a ratio of peaks, so the input must not be silent in its second half.
    const int half = input.getNumSamples() / 2;
    const auto in = input.getMagnitude (channel, half, half);
    const auto out = output.getMagnitude (channel, half, half);
    return 20.0 * std::log10 (static_cast<double> (out) / static_cast<double> (in));
}
}

TEST (TrackChain, InRealTimeThePairDrivesTheSaturatorAndGivesBackWhatEnteredIt)
{
    struct Case
    {
        int blockSize;
        int delaySamples;
        bool editedBeforeTheyMeet;
    };
    for (const auto [blockSize, delaySamples, editedBeforeTheyMeet] :
         {Case{512, 0, false}, Case{333, 777, false}, Case{512, 0, true}})
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize << ", delay " << delaySamples
                                         << (editedBeforeTheyMeet ? ", edited before the ends meet" : ""));
        auto settings = ModuleRig::playSettings;
        settings.blockSize = blockSize;
        settings.realTime = true;
        juce::String error;
        const auto track = TrackHost::Track::create (ModuleRig::module(), settings, delaySamples, error);
        ASSERT_NE (track, nullptr) << error;
        // The in end drives the left channel by 6 dB and the out end lowers the mid by 6 dB, once the two have met
        // or before; either way each end follows the other's edit as its partner gain.
        if (! editedBeforeTheyMeet)
            track->settle (std::chrono::milliseconds (500));
        setText (track->first(), "gainInL", "6");
        setText (track->second(), "gainOutM", "-6");
        track->settle (std::chrono::milliseconds (1000));
        // Each edit must show up at the other end with its sign turned: 6 dB on the left input
        // gives -6 dB on the left output, and -6 dB on the mid output gives 6 dB on the mid input.
        // Until that holds, the comparison below would measure an unfinished exchange.
        auto* mirrored = TrackHost::findParameter (track->second(), "gainOutL");
        ASSERT_NE (mirrored, nullptr);
        ASSERT_NEAR (mirrored->getValue(), mirrored->getValueForText ("-6"), 1.0e-6f);
        auto* partner = TrackHost::findParameter (track->first(), "gainInM");
        ASSERT_NE (partner, nullptr);
        ASSERT_NEAR (partner->getValue(), partner->getValueForText ("6"), 1.0e-6f);

        // Quiet enough that the saturator stays linear to far below the bound: the pair gives back the input, the
        // chain's delay aside.
        const auto input = TrackHost::makeNoise (-60.0, 24000);
        const auto rendering = track->play (input);
        const auto& output = rendering.output;
        double peak = 0.0, difference = 0.0;
        const int settledFrom = input.getNumSamples() / 2;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = settledFrom; i < input.getNumSamples(); ++i)
            {
                // The output is compared with the input as it was delaySamples earlier, so the
                // chain's delay does not count as a difference.
                const double in = i >= delaySamples ? input.getSample (channel, i - delaySamples) : 0.0;
                peak = std::max (peak, std::abs (in));
                difference = std::max (difference, std::abs (output.getSample (channel, i) - in));
            }
        // The largest error must stay below about 0.00003 of the peak. The floor of 1.0e-12 keeps
        // the logarithm finite when the output matches exactly.
        EXPECT_LT (20.0 * std::log10 (std::max (difference, 1.0e-12) / peak), -90.0);
        // A pair left at unity would give back the input as well. The level behind the first
        // instance shows that the gains were really applied; 6 dB alone is about a factor of 2.
        EXPECT_GT (rendering.taps[1].levels[0].peak, 1.5f * rendering.taps[0].levels[0].peak) << "the chain was driven";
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
    // The stages and trims add up in decibels. Left: 9 - 2 + 1.5 - 4 = 4.5. Right has only the
    // trims: 1.5 - 4 = -2.5.
    EXPECT_NEAR (settledGainDb (input, output, 0), 4.5, 0.01);
    EXPECT_NEAR (settledGainDb (input, output, 1), -2.5, 0.01);
}

TEST (ModuleAudio, NothingThatIsNotANumberLeaves)
{
    const auto instance = ModuleRig::playingInstance();
    // A gain of 24 dB is a factor of almost 16, so even the finite extreme value put in below
    // would exceed the float range when multiplied.
    setText (*instance, "gainInL", "24");
    auto input = ModuleRig::probeSignal();
    // Stepping by 97 alternates the channels and cycles through the three values: sample 0 is NaN
    // on the left, 97 infinity on the right, 194 the lowest float on the left. After six steps
    // both channels have had all three.
    for (int i = 0; i < input.getNumSamples(); i += 97)
        input.setSample (
            i % 2, i,
            i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                       : (i % 3 == 1 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::max()));
    EXPECT_EQ (TrackHost::countNonFinite (ModuleRig::play (*instance, input)), 0);
}

TEST (ModuleAudio, MatchesTheReferenceModelInBothStageOrdersAndEveryBypass)
{
    // No two of the ten values are equal, so parameters mixed up with each other show in the
    // result. The order left, right, mid, side must match the id lists below.
    const Reference::Setting setting{{6.0, -3.5, 4.0, -9.0}, {-2.0, 5.0, -1.5, 7.5}, 2.0, -3.0};
    const char* in[] = {"gainInL", "gainInR", "gainInM", "gainInS"};
    const char* out[] = {"gainOutL", "gainOutR", "gainOutM", "gainOutS"};
    // A stage-order change waits out its commit window of 64 blocks before it crossfades: small blocks keep that
    // short.
    constexpr int blockSize = 64;
    // The signal is 256 blocks long. The commit window takes 64 of them, or 4096 samples, and the
    // comparison starts at sample 12288, which leaves 8192 samples for the crossfade and the
    // ramps.
    const auto input = TrackHost::makeNoise (-6.0, 16384);

    for (int routes = 0; routes < 16; ++routes)
    {
        SCOPED_TRACE (routes);
        // Each bit of the counter is one switch, so 16 rounds cover every combination: 5 is the
        // swapped order together with the stereo chain bypassed.
        const bool swap = routes & 1, bypass = routes & 2, stereoChain = routes & 4, midSideChain = routes & 8;
        const auto instance = ModuleRig::playingInstance();
        for (int i = 0; i < 4; ++i)
        {
            // The temporary string lives until the call returns, so the raw pointer stays valid
            // while setText uses it.
            setText (*instance, in[i], juce::String (setting.in[i]).toRawUTF8());
            setText (*instance, out[i], juce::String (setting.out[i]).toRawUTF8());
        }
        setText (*instance, "trim", juce::String (setting.trim).toRawUTF8());
        setText (*instance, "remTrim", juce::String (setting.remTrim).toRawUTF8());
        setText (*instance, "swapChannels", swap ? "On" : "Off");
        setText (*instance, "bypass", bypass ? "On" : "Off");
        setText (*instance, "bypassStereoChain", stereoChain ? "On" : "Off");
        setText (*instance, "bypassMidSideChain", midSideChain ? "On" : "Off");

        // Every ramp and the crossfade have long settled by the last quarter of the signal.
        const auto output = ModuleRig::play (*instance, input, blockSize);
        for (int i = input.getNumSamples() * 3 / 4; i < input.getNumSamples(); ++i)
        {
            const auto m = Reference::modelInstance ({input.getSample (0, i), input.getSample (1, i)}, setting, swap,
                                                     bypass, stereoChain, midSideChain);
            // The tolerance is absolute near zero and grows with the level: 2e-6 for a silent
            // sample, 4e-6 at full scale.
            ASSERT_NEAR (output.getSample (0, i), m.l, 2e-6 * (1.0 + std::abs (m.l))) << i;
            ASSERT_NEAR (output.getSample (1, i), m.r, 2e-6 * (1.0 + std::abs (m.r))) << i;
        }
    }
}
