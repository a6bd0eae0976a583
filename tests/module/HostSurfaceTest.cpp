/*
 * Checks what a host sees of the built module: its description, parameters, buses, timing,
 * programs and saved state. Every test makes its own instances through ModuleRig, so an edit in
 * one test can't reach another. Idle instances answer the static questions; prepared ones serve
 * the tests that render, save state or read latency and tail. The state tests pass a saved block
 * from one instance to a second, fresh one and compare the two ends.
 */
#include "ModuleRig.h"

#include <array>

namespace
{
using namespace Brennick;

struct ExpectedParameter
{
    // The plug-in's own string id; the test converts it to the VST3 id before comparing it with
    // what the host reports.
    const char* id;
    const char* name;
    // Normalised to 0..1, as the host reads it, not in decibels.
    float defaultValue;
};

constexpr float off = 0.0f;
constexpr float on = 1.0f;
// Gains and trims span -24..+24 dB, so 0 dB lies at (0 + 24) / 48 = 0.5.
constexpr float zeroDb = 0.5f;

// A row's position is its host index, counted from "dummy" at 0, so inserting or moving a row
// shifts the index of all that follow. The size is spelled out: a row too many does not compile,
// but a row too few leaves a last entry with null strings.
constexpr std::array<ExpectedParameter, 25> hostOrder{{
    {"dummy", "Unused", 0.0f},
    {"gainInL", "Gain In L", zeroDb},
    {"gainInR", "Gain In R", zeroDb},
    {"gainInM", "Gain In M", zeroDb},
    {"gainInS", "Gain In S", zeroDb},
    {"trim", "Trim", zeroDb},
    {"stereoLink", "Stereo Link", on},
    {"midSideLink", "M/S Link", off},
    {"swapChannels", "Swap Channels", off},
    {"bypass", "Bypass", off},
    {"bypassStereoChain", "Bypass Stereo Chain", off},
    {"bypassMidSideChain", "Bypass M/S Chain", off},
    {"stereoUngroup", "Stereo Ungroup", off},
    {"midSideUngroup", "M/S Ungroup", off},
    {"gainOutL", "Gain Out L", zeroDb},
    {"gainOutR", "Gain Out R", zeroDb},
    {"gainOutM", "Gain Out M", zeroDb},
    {"gainOutS", "Gain Out S", zeroDb},
    {"remTrim", "Remote Trim", zeroDb},
    {"remStereoLink", "Remote Stereo Link", off},
    {"remMidSideLink", "Remote M/S Link", off},
    {"remSwapChannels", "Remote Swap", off},
    {"remBypass", "Remote Bypass", off},
    {"remStereoUngroup", "Remote Stereo Ungroup", off},
    {"remMidSideUngroup", "Remote M/S Ungroup", off},
}};

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}
}

TEST (ModuleIdentity, IsBrnnckByTarvoVersionOneAnEffectWithoutMidi)
{
    const auto& description = ModuleRig::module().description();
    EXPECT_EQ (description.name, "brnnck");
    EXPECT_EQ (description.manufacturerName, "tarvo");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_EQ (description.category, "Fx|Analyzer");
    EXPECT_FALSE (description.isInstrument);

    const auto instance = ModuleRig::idleInstance();
    EXPECT_EQ (instance->getName(), "brnnck");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
}

TEST (ModuleParameters, AreTheTwentyFiveInHostOrderWithTheirNamesIdsAndDefaults)
{
    const auto instance = ModuleRig::idleInstance();
    // The loop dereferences the parameter at each index of the table, so a different count has to
    // end the test here.
    ASSERT_EQ (instance->getParameters().size(), static_cast<int> (hostOrder.size()));
    for (int index = 0; index < static_cast<int> (hostOrder.size()); ++index)
    {
        const auto& expected = hostOrder[static_cast<std::size_t> (index)];
        auto* parameter = instance->getHostedParameter (index);
        SCOPED_TRACE (expected.id);
        EXPECT_EQ (parameter->getName (64), expected.name);
        EXPECT_EQ (parameter->getParameterID(), TrackHost::vst3ParameterId (expected.id));
        // A fresh instance must also start at its defaults, hence both checks. Exact comparison
        // works because 0, 0.5 and 1 have exact float values.
        EXPECT_EQ (parameter->getValue(), expected.defaultValue);
        EXPECT_EQ (parameter->getDefaultValue(), expected.defaultValue);
    }
}

TEST (ModuleParameters, TheBypassParameterIsBypass)
{
    const auto instance = ModuleRig::idleInstance();
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // Compares pointers: the host's bypass must be the same parameter object as the one found by
    // id, not a second one that behaves like it.
    EXPECT_EQ (bypass, TrackHost::findParameter (*instance, "bypass"));
    EXPECT_EQ (bypass->getParameterIndex(), 9);
}

TEST (ModuleBuses, AcceptsOnlyStereoInWithTheSameLayoutOut)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto surround = juce::AudioChannelSet::create5point1();
    // The mixed rows each have one acceptable side: stereo to mono fails on its output alone, mono
    // to stereo on its input alone. A layout check that looked at one side only would therefore be
    // caught.
    const struct
    {
        juce::AudioChannelSet input, output;
        bool accepted;
    } cases[] = {
        {stereo, stereo, true}, {mono, mono, false},         {stereo, mono, false},
        {mono, stereo, false},  {surround, surround, false}, {stereo, surround, false},
    };

    const auto instance = ModuleRig::idleInstance();
    for (const auto& layout : cases)
    {
        SCOPED_TRACE (
            (layout.input.getDescription() + " in, " + layout.output.getDescription() + " out").toStdString());
        EXPECT_EQ (instance->checkBusesLayoutSupported (layoutOf (layout.input, layout.output)), layout.accepted);
    }
    // Asking about a layout must not apply it, so the instance still holds stereo after all the
    // questions.
    EXPECT_EQ (instance->getBusesLayout(), TrackHost::stereoLayout());
}

TEST (ModuleTiming, ReportsNoLatencyAndNoTail)
{
    // Prepared first, so that the values are those reported when playback is about to start.
    const auto instance = ModuleRig::playingInstance();
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
}

TEST (ModulePrograms, OffersOneProgramCalledDefault)
{
    const auto instance = ModuleRig::idleInstance();
    EXPECT_EQ (TrackHost::programNames (*instance), juce::StringArray ("Default"));
}

TEST (ModuleState, ASavedStateLoadsIntoAFreshInstanceThatThenPlaysOn)
{
    const auto original = ModuleRig::playingInstance();
    juce::MemoryBlock saved;
    original->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);

    // Already prepared when the state arrives, so the load must leave it able to play without
    // another prepare.
    const auto restored = ModuleRig::playingInstance();
    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    const auto input = ModuleRig::probeSignal();
    // At default settings the module must return its input bit for bit, so the input itself is the
    // expected output and the original need not be rendered.
    EXPECT_TRUE (TrackHost::bitExact (input, ModuleRig::play (*restored, input)));
}

TEST (ModuleState, ParameterValuesSurviveASaveAndRestore)
{
    // Each text moves its parameter off its default: bypass from off, stereoLink from on, and the
    // two levels from 0 dB. 6.5 dB is (6.5 + 24) / 48, about 0.635 normalised, and -24 dB is the
    // bottom of the range, 0.
    const struct
    {
        const char* id;
        const char* text;
    } settings[] = {{"bypass", "On"}, {"stereoLink", "Off"}, {"gainInL", "6.5"}, {"remTrim", "-24"}};

    const auto original = ModuleRig::playingInstance();
    for (const auto& setting : settings)
    {
        auto* parameter = TrackHost::findParameter (*original, setting.id);
        parameter->setValueNotifyingHost (parameter->getValueForText (setting.text));
    }
    // Audio runs through the original after the edits and before the save, so the state comes from
    // an instance that has processed with the new values.
    ModuleRig::play (*original, ModuleRig::probeSignal());
    juce::MemoryBlock saved;
    original->getStateInformation (saved);

    const auto restored = ModuleRig::playingInstance();
    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    for (const auto& setting : settings)
    {
        SCOPED_TRACE (setting.id);
        EXPECT_EQ (TrackHost::findParameter (*restored, setting.id)->getValue(),
                   TrackHost::findParameter (*original, setting.id)->getValue());
        // Had the edits never taken hold, both instances would sit at the defaults and the
        // equality above would still pass; this check rules that out.
        EXPECT_NE (TrackHost::findParameter (*restored, setting.id)->getValue(),
                   TrackHost::findParameter (*restored, setting.id)->getDefaultValue());
    }
}
