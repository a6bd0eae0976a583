/*
 * Pins down how the float and choice parameters turn requests into stored values and text into
 * values and back. Most tests take a parameter from the rig's layout; the last ones build their
 * own to reach odd set-ups such as three choices, no choices or custom text functions. Values
 * cross between a normalised 0 to 1 scale and a real one, decibels or a choice index, and
 * out-of-range input is brought back into range on the way.
 */
#include "parameters/ParameterStateRig.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Brennick;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
}

TEST (SafeParameters, OutOfRangeAndNonFiniteStoresLandAtTheEnds)
{
    Testing::LayoutProcessor rig;
    auto& gain = rig.as<SafeFloatParameter> (Param::gainInL);
    auto& toggle = rig.as<SafeChoiceParameter> (Param::stereoLink);

    struct Case
    {
        float requested;
        float expectedDb;
        float expectedIndex;
    };
    // NaN and both infinities land at the lower end, so positive infinity gives -24 dB and not 24.
    // Only a finite value above 1, such as 7, reaches the upper end.
    for (const auto& c : {Case{notANumber, -24.0f, 0.0f}, Case{-3.0f, -24.0f, 0.0f}, Case{infinity, -24.0f, 0.0f},
                          Case{-infinity, -24.0f, 0.0f}, Case{7.0f, 24.0f, 1.0f}})
    {
        gain.setValue (c.requested);
        toggle.setValue (c.requested);
        EXPECT_EQ (gain.storedValue(), c.expectedDb) << c.requested;
        EXPECT_EQ (toggle.storedValue(), c.expectedIndex) << c.requested;
        // The index column serves for the gain too: -24 dB is 0 and 24 dB is 1 on the normalised
        // scale.
        EXPECT_EQ (gain.getValue(), c.expectedIndex);
    }
}

TEST (SafeParameters, FreshParametersReportTheirDefaults)
{
    Testing::LayoutProcessor rig;
    for (const auto& row : parameterTable)
    {
        const auto& parameter = rig.parameter (row.param);
        // A toggle reports the default from its row and an unused parameter 0; the others start in
        // the middle of their range.
        const float expected = row.kind == ParamKind::toggle   ? row.defaultValue
                               : row.kind == ParamKind::unused ? 0.0f
                                                               : 0.5f;
        EXPECT_EQ (parameter.getDefaultValue(), expected) << row.id;
        EXPECT_EQ (parameter.getValue(), expected) << row.id;
    }
    EXPECT_EQ (rig.parameter (Param::stereoLink).getValue(), 1.0f);
    EXPECT_EQ (rig.parameter (Param::remStereoLink).getValue(), 0.0f);
}

TEST (SafeChoiceParameter, HalfwayIsOffAndJustAboveIsOn)
{
    Testing::LayoutProcessor rig;
    auto& toggle = rig.parameter (Param::bypass);
    toggle.setValue (0.5f);
    EXPECT_EQ (toggle.getValue(), 0.0f);
    // The float nearest to this number lies just above 0.5, so it tests the first step past the
    // tie.
    toggle.setValue (0.5000001f);
    EXPECT_EQ (toggle.getValue(), 1.0f);
}

TEST (SafeFloatParameter, TextHasSevenDecimalsWhateverTheLengthAsked)
{
    Testing::LayoutProcessor rig;
    auto& gain = rig.as<SafeFloatParameter> (Param::gainOutM);
    gain.setValue (0.5f);
    EXPECT_EQ (gain.getValue(), 0.5f);

    // A step of a float near 0.5 is about 0.00000006, which over a range of 48 dB is about
    // 0.000003 dB. The trip through the normalised value therefore gives 0.1000004 and not 0.1.
    const auto tenthOfADb = gain.normalisedFromReal (0.1f);
    struct Case
    {
        float normalised;
        int maximumLength;
        const char* text;
    };
    for (const auto& c : {Case{0.5f, 0, "0.0000000"}, Case{1.0f, 3, "24.0000000"}, Case{0.0f, 0, "-24.0000000"},
                          Case{tenthOfADb, 0, "0.1000004"}, Case{notANumber, 0, "-24.0000000"}})
        EXPECT_EQ (gain.getText (c.normalised, c.maximumLength), c.text);
}

// Text without a number reads as 0 dB, the middle of the range. Leading spaces are skipped, -30 is
// clamped to the lower end, and 1e3 has to be read with its exponent, as 1000, to reach the upper
// end.
TEST (SafeFloatParameter, ReadsTextAsASnappedDecimal)
{
    Testing::LayoutProcessor rig;
    auto& gain = rig.as<SafeFloatParameter> (Param::trim);
    EXPECT_EQ (gain.getValueForText ("3.1"), gain.normalisedFromReal (3.1f));
    EXPECT_EQ (gain.realFromNormalised (gain.getValueForText ("3.1")),
               gain.getNormalisableRange().snapToLegalValue (3.1f));
    EXPECT_EQ (gain.getValueForText ("abc"), 0.5f);
    EXPECT_EQ (gain.getValueForText ("  -30"), 0.0f);
    EXPECT_EQ (gain.getValueForText ("1e3"), 1.0f);
}

// A length of 2 cuts "Off" to "Of", while zero or a negative length means no cut.
TEST (SafeChoiceParameter, TextIsTheChoiceCutToTheLengthAsked)
{
    Testing::LayoutProcessor rig;
    const auto& toggle = rig.parameter (Param::swapChannels);
    EXPECT_EQ (toggle.getText (0.0f, 2), "Of");
    EXPECT_EQ (toggle.getText (0.0f, 0), "Off");
    EXPECT_EQ (toggle.getText (1.0f, -1), "On");
    EXPECT_EQ (toggle.getAllValueStrings(), (juce::StringArray{"Off", "On"}));
}

TEST (SafeChoiceParameter, ReadsAChoiceNameOrElseALeadingInteger)
{
    Testing::LayoutProcessor rig;
    const auto& toggle = rig.parameter (Param::midSideUngroup);
    struct Case
    {
        const char* text;
        float expected;
    };
    // Names match by exact case, so "on" is no choice and, having no leading integer, reads as 0.
    // An integer is clamped to the valid indices: 7 becomes 1 and -2 becomes 0.
    for (const auto& c : {Case{"On", 1.0f}, Case{"Off", 0.0f}, Case{"on", 0.0f}, Case{"1", 1.0f}, Case{"7", 1.0f},
                          Case{" +1x", 1.0f}, Case{"-2", 0.0f}, Case{"", 0.0f}})
        EXPECT_EQ (toggle.getValueForText (c.text), c.expected) << c.text;
}

TEST (SafeChoiceParameter, TiesRoundToTheEvenChoice)
{
    auto mode = std::make_shared<SharedModeState>();
    // The default index 9 is clamped to the last choice, index 2, which is 1.0 normalised.
    SafeChoiceParameter three ({"three", 1}, "Three", {"a", "b", "c"}, 9, mode, false);
    EXPECT_EQ (three.getDefaultValue(), 1.0f);
    EXPECT_EQ (three.indexFromNormalised (0.25f), 0); // 0.5 of an index
    EXPECT_EQ (three.indexFromNormalised (0.75f), 2); // 1.5
    EXPECT_EQ (three.getNumSteps(), 3);
    EXPECT_FALSE (three.isBoolean());

    // With no choices there is no valid index, so the default of 1 and any text come out as 0.
    SafeChoiceParameter noChoices ({"none", 1}, "None", {}, 1, mode, false);
    EXPECT_EQ (noChoices.getNumSteps(), 1);
    EXPECT_EQ (noChoices.getValue(), 0.0f);
    EXPECT_EQ (noChoices.getText (1.0f, 0), "");
    EXPECT_EQ (noChoices.getValueForText ("1"), 0.0f);
}

// The functions work on real values: 0.5 reaches the first as 5, and the 4 returned by the second
// becomes 0.4. The default of 20 is clamped to the top of the range, 10.
TEST (SafeParameters, SuppliedTextFunctionsReplaceTheOwnFormats)
{
    auto mode = std::make_shared<SharedModeState>();
    const SafeFloatParameter level (
        {"level", 1}, "Level", {0.0f, 10.0f, 1.0f}, 20.0f, mode, false, false,
        juce::AudioParameterFloatAttributes{}
            .withStringFromValueFunction ([] (float v, int) { return juce::String (v) + "!"; })
            .withValueFromStringFunction ([] (const juce::String&) { return 4.0f; }));
    EXPECT_EQ (level.getDefaultValue(), 1.0f);
    EXPECT_EQ (level.getText (0.5f, 0), "5!");
    EXPECT_EQ (level.getValueForText ("whatever"), 0.4f);
}
