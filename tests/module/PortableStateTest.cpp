/*
 * Checks that a state file from each listed system restores the same parameter values as applying
 * the shared settings directly. One reference instance supplies the expected values and, when an
 * output folder is given, also writes this system's own state file there.
 */
#include "ModuleRig.h"
#include "rig/PortableSettings.h"

#include <gtest/gtest.h>

using namespace Brennick;

namespace
{
void apply (juce::AudioPluginInstance& instance)
{
    for (const auto& setting : PortableSettings::settings)
    {
        auto* parameter = TrackHost::findParameter (instance, setting.id);
        ASSERT_NE (parameter, nullptr) << setting.id;
        parameter->setValueNotifyingHost (parameter->getValueForText (setting.text));
    }
}

// Values stand in host index order, so two instances can be compared position by position.
std::vector<float> valuesOf (juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (auto* parameter : instance.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
}

// A project moves between a Linux and a Windows studio: the state each saved restores every value on the other.
TEST (PortableState, AStateSavedOnEitherSystemRestoresEveryValue)
{
    const auto reference = ModuleRig::playingInstance();
    apply (*reference);
    const auto expected = valuesOf (*reference);

    if (const auto folder = PortableSettings::fixtureOutputFolder())
    {
        juce::MemoryBlock saved;
        reference->getStateInformation (saved);
        ASSERT_TRUE (juce::File (*folder)
                         .getChildFile (BRNNCK_FIXTURE_SYSTEM ".state")
                         .replaceWithData (saved.getData(), saved.getSize()));
    }

    for (const auto* system : PortableSettings::systems)
    {
        SCOPED_TRACE (system);
        juce::MemoryBlock saved;
        ASSERT_TRUE (juce::File (BRNNCK_PORTABLE_FIXTURES)
                         .getChildFile (juce::String (system) + ".state")
                         .loadFileAsData (saved));
        // A new instance for each file, so that no value left by the previous one can hide a
        // failed restore.
        const auto restored = ModuleRig::playingInstance();
        restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        const auto values = valuesOf (*restored);
        // The loop indexes both vectors by this size, so a mismatch must stop the test first.
        ASSERT_EQ (values.size(), expected.size());
        // On a 48 dB range this tolerance is about 0.00005 dB.
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR (values[i], expected[i], 1.0e-6f)
                << restored->getParameters()[static_cast<int> (i)]->getName (64);
    }
}
