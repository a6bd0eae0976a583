/*
 * Checks that preset files stored for each listed system load with the expected name and parameter
 * values. A reference processor gets a fixed list of settings, and its values are what each
 * restored processor has to match. If an output folder is given, the reference also saves its own
 * file there.
 */
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/PortableSettings.h"
#include "rig/ScratchHome.h"
#include "state/PresetManager.h"

#include <gtest/gtest.h>

using namespace Brennick;

namespace
{
// Sets each value from its text form. A failed ASSERT leaves this helper but not the test that
// called it, which goes on with the failure recorded.
void apply (BrennickWrapperAudioProcessor& processor)
{
    for (const auto& setting : PortableSettings::settings)
    {
        auto* parameter = processor.parameterState().getParameter (setting.id);
        ASSERT_NE (parameter, nullptr) << setting.id;
        parameter->setValueNotifyingHost (parameter->getValueForText (setting.text));
    }
}

// Values are normalised and in the processor's parameter order, so two processors can be compared
// index by index.
std::vector<float> valuesOf (BrennickWrapperAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
}

// A user preset copied between a Linux and a Windows machine loads with its name and every value.
TEST (PortablePreset, APresetSavedOnEitherSystemLoadsWithItsNameAndEveryValue)
{
    const ScratchHome home;
    BrennickWrapperAudioProcessor reference;
    apply (reference);
    const auto expected = valuesOf (reference);

    if (const auto folder = PortableSettings::fixtureOutputFolder())
    {
        ASSERT_TRUE (reference.presetManager()->saveUserPreset (
            juce::File (*folder).getChildFile (BRNNCK_FIXTURE_SYSTEM ".brennick"), "Portable"));
    }

    for (const auto* system : PortableSettings::systems)
    {
        SCOPED_TRACE (system);
        BrennickWrapperAudioProcessor restored;
        const auto file = juce::File (BRNNCK_PORTABLE_FIXTURES).getChildFile (juce::String (system) + ".brennick");
        ASSERT_TRUE (restored.presetManager()->loadUserPresetFile (file));
        EXPECT_EQ (restored.presetManager()->getCurrentName(), "Portable");
        EXPECT_FALSE (restored.presetManager()->isPresetDirty());
        const auto values = valuesOf (restored);
        // Has to stop the test on a mismatch, because the loop indexes both vectors with one
        // counter.
        ASSERT_EQ (values.size(), expected.size());
        // On a linear range of -24 to 24 dB, the tolerance of 1e-6 comes to about 0.00005 dB.
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR (values[i], expected[i], 1.0e-6f)
                << restored.getParameters()[static_cast<int> (i)]->getName (64);
    }
}
