/*
 * Holds the six built-in presets to one table of expected values and levels. The first test checks
 * the documents, the second loads them into bare parameters, the third plays audio through a
 * linked pair and the fourth through one end alone. The table is indexed by preset number
 * throughout, so its rows have to stay in the order of `getFactoryPresets`. Levels are measured as
 * Mid and Side against the input of end 0.
 */
#include "state/FactoryPresets.h"
#include "parameters/ParameterStateRig.h"
#include "rig/PairRig.h"
#include "state/PresetDocument.h"
#include "state/PresetManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using Brennick::Param;
using Brennick::Rig::PairRig;
using namespace Brennick::State;
using namespace std::chrono_literals;

namespace
{
// Values are in real units. The levels follow from the gains: Local Tilt +3 puts 6 dB on at the in
// gains and takes 3 off at the out gains, so the chain hears +6 and the output keeps +3.
struct FactoryExpectation
{
    const char* name;
    const char* factoryId;
    std::map<Param, float> nonZero; ///< every other parameter reads 0
    // What the description promises, in dB against the source: Mid and Side between the pair, and after it.
    double chainMidDb, chainSideDb, outputDb;
};

const FactoryExpectation factory[] = {
    {"Init", "init", {{Param::stereoLink, 1.0f}}, 0.0, 0.0, 0.0},
    {"Drive the Chain +6",
     "drive-chain-6",
     {{Param::gainInL, 6.0f},
      {Param::gainInR, 6.0f},
      {Param::stereoLink, 1.0f},
      {Param::gainOutL, -6.0f},
      {Param::gainOutR, -6.0f}},
     6.0,
     6.0,
     0.0},
    {"Mid-Side +3 dB Compensation",
     "midside-3db-compensation",
     {{Param::gainInM, 3.0f}, {Param::gainInS, 3.0f}, {Param::gainOutM, -3.0f}, {Param::gainOutS, -3.0f}},
     3.0,
     3.0,
     0.0},
    {"Side Push +4", "side-push-4", {{Param::gainInS, 4.0f}, {Param::gainOutS, -4.0f}}, 0.0, 4.0, 0.0},
    {"M/S First",
     "ms-first",
     {{Param::gainInM, 3.0f}, {Param::swapChannels, 1.0f}, {Param::gainOutM, -3.0f}},
     3.0,
     0.0,
     0.0},
    {"Local Tilt +3",
     "local-tilt-3",
     {{Param::gainInL, 6.0f},
      {Param::gainInR, 6.0f},
      {Param::stereoLink, 1.0f},
      {Param::stereoUngroup, 1.0f},
      {Param::gainOutL, -3.0f},
      {Param::gainOutR, -3.0f}},
     6.0,
     6.0,
     3.0},
};

float realValue (const juce::RangedAudioParameter& parameter)
{
    return liveRealValue (parameter);
}

/** The level of the Mid (or Side) part of `buffer` against that of `reference`, in dB. */
double midSideGainDb (const juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& reference, int samples,
                      bool side)
{
    // Energy summed over the first `samples` samples of channels 0 and 1, so both buffers need
    // that many. The reference must contain some Mid and some Side, or the ratio has nothing to
    // divide by.
    const auto energy = [&] (const juce::AudioBuffer<float>& b)
    {
        double sum = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            const double l = b.getSample (0, i), r = b.getSample (1, i);
            // Half the sum or half the difference. The factor cancels in the ratio as long as both
            // buffers use the same one.
            const double part = side ? (l - r) * 0.5 : (l + r) * 0.5;
            sum += part * part;
        }
        return sum;
    };
    // A ratio of energies, hence 10 and not 20: doubled amplitude is four times the energy, about
    // 6.02 dB.
    return 10.0 * std::log10 (energy (buffer) / energy (reference));
}
}

TEST (FactoryPresets, AreTheSixDocumentsInIndexOrder)
{
    const auto& presets = getFactoryPresets();
    ASSERT_EQ (presets.size(), 6u);
    // Exact byte counts pin the texts down, so even a changed line ending shows, since CRLF takes
    // one byte more per line than LF.
    const int sizes[] = {1283, 1295, 1340, 1279, 1283, 1301};
    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ (presets[i].displayName, factory[i].name);
        EXPECT_EQ ((int)presets[i].text.getNumBytesAsUTF8(), sizes[i]) << presets[i].displayName;
        const auto tree = parsePresetText (presets[i].text);
        EXPECT_EQ (tree["factoryId"].toString(), factory[i].factoryId);
        EXPECT_EQ (tree["presetName"].toString(), factory[i].name);
        EXPECT_EQ (tree["minPluginVersion"].toString(), "1.0.0");
        EXPECT_EQ (presets[i].text.contains ("\r\n"), i == 0 || i == 2) << "Init and Mid-Side keep CRLF";
    }
}

TEST (FactoryPresets, EachLoadsItsDocumentedValuesAfterAnyChange)
{
    Brennick::Testing::LayoutProcessor processor;
    PresetManager presets (processor.parameters, nullptr, nullptr);
    for (std::size_t i = 0; i < std::size (factory); ++i)
    {
        // Moves every parameter away from its preset value first, so one that the load fails to
        // write cannot pass by luck.
        for (const auto& row : Brennick::parameterTable)
            processor.parameter (row.param).setValueNotifyingHost (0.8f);
        ASSERT_TRUE (presets.loadFactoryPreset ((int)i));
        EXPECT_EQ (presets.getCurrentName(), factory[i].name);
        // The load itself changes parameters, and those changes must not count as the user's
        // edits.
        EXPECT_FALSE (presets.isPresetDirty());
        EXPECT_EQ (processor.parameters.state["factoryId"].toString(), factory[i].factoryId);
        for (const auto& row : Brennick::parameterTable)
        {
            // A parameter missing from the row must read 0, not its default. stereoLink stands at
            // 1 in Init, so Side Push +4 has to switch it off itself.
            const auto expected = factory[i].nonZero.contains (row.param) ? factory[i].nonZero.at (row.param) : 0.0f;
            EXPECT_FLOAT_EQ (realValue (processor.parameter (row.param)), expected)
                << factory[i].name << ": " << row.id;
        }
    }
}

TEST (FactoryPresets, LoadOnThePairFromEitherEndAndBothEndsShowThem)
{
    // Twelve runs, six presets from each end, with a new rig each time so that nothing carries
    // over from the preset before.
    for (const int end : {0, 1})
        for (std::size_t i = 0; i < std::size (factory); ++i)
        {
            SCOPED_TRACE (juce::String (factory[i].name) + " loaded at end " + juce::String (end));
            PairRig rig;
            rig.bringUpBothEnds();
            // Gives the ends time to find each other; the pairing is asserted before the load, as
            // the rest of the test relies on it.
            rig.step (300ms);
            ASSERT_TRUE (Brennick::Enums::isPaired (rig.connection (0)));
            ASSERT_TRUE (rig.processor (end).presetManager()->loadFactoryPreset ((int)i));
            rig.step (300ms);

            // The chain between the ends hears the in end's gains, the mix what the out end leaves of them.
            rig.step (500ms);
            const auto samples = rig.recordedSamples();
            for (const bool side : {false, true})
            {
                // Both measurements refer to end 0's input. Its output is what the chain hears,
                // and end 1's output is what remains after the out gains: for Drive the Chain +6
                // that is 6 dB, then 0.
                EXPECT_NEAR (midSideGainDb (rig.audioOut (0), rig.audioIn (0), samples, side),
                             side ? factory[i].chainSideDb : factory[i].chainMidDb, 0.01)
                    << (side ? "chain side" : "chain mid");
                EXPECT_NEAR (midSideGainDb (rig.audioOut (1), rig.audioIn (0), samples, side), factory[i].outputDb,
                             0.01)
                    << (side ? "output side" : "output mid");
            }

            // With left and right alike, the stereo stage's gain reaches Mid and Side, and the M/S stage adds its own.
            EXPECT_FLOAT_EQ (rig.value (0, Param::gainInL), rig.value (0, Param::gainInR));
            // Stages in series multiply, so their dB values add: Side Push +4 gives 0 + 3 = wrong
            // only if a stage is lost, and the table's 0 + 4 = 4 on the Side must hold.
            EXPECT_NEAR (rig.value (0, Param::gainInL) + rig.value (0, Param::gainInM), factory[i].chainMidDb, 1e-6);
            EXPECT_NEAR (rig.value (0, Param::gainInL) + rig.value (0, Param::gainInS), factory[i].chainSideDb, 1e-6);
            for (const int shown : {0, 1})
            {
                // Whichever end did the loading, both must show the same name, index and gains.
                const auto* presets = rig.processor (shown).presetManager();
                EXPECT_EQ (presets->getCurrentName(), factory[i].name) << "end " << shown;
                EXPECT_EQ (presets->getCurrentPresetIndex(), (int)i) << "end " << shown;
                // The in end's in gains drive the chain, the out end's out gains take it back.
                for (const auto& row : Brennick::parameterTable)
                {
                    // Only gains are compared across the pair; the test on bare parameters covers
                    // the switches.
                    if (row.kind != Brennick::ParamKind::gain)
                        continue;
                    const auto expected =
                        factory[i].nonZero.contains (row.param) ? factory[i].nonZero.at (row.param) : 0.0f;
                    EXPECT_FLOAT_EQ (rig.value (shown, row.param), expected) << "end " << shown << ": " << row.id;
                }
            }
        }
}

TEST (FactoryPresets, GiveTheOutputTheLevelTheirDescriptionsPromise)
{
    for (std::size_t i = 0; i < std::size (factory); ++i)
    {
        SCOPED_TRACE (factory[i].name);
        PairRig rig (PairRig::Options{.ends = 1});
        // With one end there is no pair to bring up, so it is created and prepared by hand before
        // the load.
        rig.run ({{PairRig::Call::create, 0}, {PairRig::Call::prepare, 0}});
        ASSERT_TRUE (rig.processor (0).presetManager()->loadFactoryPreset ((int)i));
        rig.step (1s);
        rig.step (500ms);

        // One end on its own applies both of its gains: what is left is what the mix keeps.
        const auto samples = rig.recordedSamples();
        // Mid and Side are held to the same figure, so a preset may change the overall level here
        // but not the balance between them: 3 dB for Local Tilt +3, 0 for the others.
        EXPECT_NEAR (midSideGainDb (rig.audioOut (0), rig.audioIn (0), samples, false), factory[i].outputDb, 0.01);
        EXPECT_NEAR (midSideGainDb (rig.audioOut (0), rig.audioIn (0), samples, true), factory[i].outputDb, 0.01);
    }
}
