/*
 * Follows preset text through parsePresetText and migratePresetTree into a complete parameter
 * tree, and back to text through buildPresetTree and presetDocumentText. The migration also takes
 * the live parameters, because values that the text leaves out or garbles are filled in from them.
 * Refused input shows as an invalid tree, so the tests check isValid() before they read values.
 * The last test covers the state hash, which depends on the parameter values.
 */
#include "state/PresetDocument.h"
#include "parameters/ParameterStateRig.h"

#include <gtest/gtest.h>

using Brennick::Param;
using Brennick::Testing::LayoutProcessor;
using namespace Brennick::State;

namespace
{
// Values go into the XML unescaped, so they must not contain quotes, ampersands or angle brackets.
// The default root attributes are versions that the migration accepts as they are.
juce::ValueTree presetWith (std::initializer_list<std::pair<const char*, const char*>> values,
                            const char* rootAttributes = "schemaVersion=\"2\" presetFormatVersion=\"1\"")
{
    juce::String text = juce::String ("<PARAMETERS ") + rootAttributes + ">";
    for (const auto& [id, value] : values)
        text << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
    return parsePresetText (text + "</PARAMETERS>");
}

// A missing child gives an invalid tree whose property converts to 0, so an expected 0 alone does
// not show that the child exists.
double valueIn (const juce::ValueTree& tree, Param param)
{
    return tree.getChildWithProperty (PresetKeys::id, juce::String (Brennick::idOf (param).data()))[PresetKeys::value];
}

// Takes the value in real units, while setValueNotifyingHost wants it normalised to 0..1.
void setReal (LayoutProcessor& processor, Param param, float value)
{
    auto& parameter = processor.parameter (param);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}
}

TEST (PresetDocument, ReadsValuesClampedAndSnappedAndSkipsOnesThatAreNoNumber)
{
    LayoutProcessor processor;
    // Differs from the initial 0, so the rows without a usable number show that the live value is
    // kept and not a default.
    setReal (processor, Param::gainInR, -7.0f);
    // 30 is clamped to the gain's upper end of 24, and 1.04 snaps to the step at 1.0. A switch
    // becomes 0 or 1: 0.7 goes up to 1 and -3 is clamped to 0. The dummy's 0.25 passes through
    // unchanged.
    const struct
    {
        Param param;
        const char* text;
        double expected;
    } cases[] = {
        {Param::gainInL, "30", 24.0},  {Param::gainInL, "200", 24.0},   {Param::gainInL, "-1e300", -24.0},
        {Param::gainInL, "1.04", 1.0}, {Param::stereoLink, "0.7", 1.0}, {Param::swapChannels, "-3", 0.0},
        {Param::gainInR, "nan", -7.0}, {Param::gainInR, "inf", -7.0},   {Param::gainInR, "-inf", -7.0},
        {Param::dummy, "0.25", 0.25},
    };
    for (const auto& [param, text, expected] : cases)
    {
        const auto tree =
            migratePresetTree (processor.parameters, presetWith ({{Brennick::idOf (param).data(), text}}));
        ASSERT_TRUE (tree.isValid()) << text;
        EXPECT_DOUBLE_EQ (valueIn (tree, param), expected) << Brennick::idOf (param) << " = " << text;
    }
}

TEST (PresetDocument, KeepsTheLiveValuesOfParametersItDoesNotNameAndDropsWhatItCannotPlace)
{
    LayoutProcessor processor;
    setReal (processor, Param::gainOutS, 5.5f);
    // The children stand for an unknown id, a missing id, another element type without a value,
    // and an id given twice. The root names no versions, yet the result carries format version 1.
    const auto tree = migratePresetTree (
        processor.parameters,
        parsePresetText ("<PARAMETERS presetName=\"Half\" zzz=\"kept\"><PARAM id=\"gainInL\" value=\"3\"/>"
                         "<PARAM id=\"noSuch\" value=\"3\"/><PARAM value=\"3\"/><OTHER id=\"gainInM\"/>"
                         "<PARAM id=\"gainInL\" value=\"4\"/></PARAMETERS>"));

    ASSERT_TRUE (tree.isValid());
    ASSERT_EQ (tree.getNumChildren(), Brennick::numParams) << "every parameter, in parameter order, nothing else";
    for (int i = 0; i < Brennick::numParams; ++i)
        EXPECT_EQ (tree.getChild (i)[PresetKeys::id].toString(), Brennick::parameterTable[(size_t)i].id.data());
    EXPECT_DOUBLE_EQ (valueIn (tree, Param::gainInL), 4.0) << "a later child overwrites an earlier one";
    EXPECT_DOUBLE_EQ (valueIn (tree, Param::gainInM), 0.0) << "a child without a value reads 0, whatever its type";
    EXPECT_DOUBLE_EQ (valueIn (tree, Param::gainOutS), 5.5);
    EXPECT_EQ (tree[PresetKeys::presetName].toString(), "Half");
    EXPECT_EQ (tree["zzz"].toString(), "kept");
    EXPECT_EQ (static_cast<int> (tree[PresetKeys::presetFormatVersion]), 1);
}

TEST (PresetDocument, RefusesWhatItCannotRead)
{
    LayoutProcessor processor;
    // The value alone is as long as the whole limit for root attributes, so a root that carries it
    // is refused.
    const auto longValue = juce::String::repeatedString ("x", maxPresetRootAttributeBytes);
    // A missing version passes, and so does a format version that is no number. Format 2, schema 3
    // and a negative schema are refused, as are another root name, a DOCTYPE and text that is not
    // complete XML.
    const struct
    {
        juce::String text;
        bool accepted;
    } cases[] = {
        {"<PARAMETERS/>", true},
        {"<PARAMETERS presetFormatVersion=\"1\" schemaVersion=\"1\"/>", true},
        {"<PARAMETERS presetFormatVersion=\"abc\"/>", true},
        {"<PARAMETERS presetFormatVersion=\"2\"/>", false},
        {"<PARAMETERS schemaVersion=\"3\"/>", false},
        {"<PARAMETERS schemaVersion=\"-1\"/>", false},
        {"<BrennickAbSnapshot version=\"1\"/>", false},
        {"<PARAMETERS description=\"" + longValue + "\"/>", false},
        {"<!DOCTYPE PARAMETERS><PARAMETERS/>", false},
        {"<PARAMETERS>", false},
        {"not xml", false},
    };
    // Either step may do the refusing, so migratePresetTree has to cope with whatever the parser
    // returns for text such as "not xml".
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ (migratePresetTree (processor.parameters, parsePresetText (text)).isValid(), accepted)
            << text.substring (0, 80);
}

TEST (PresetDocument, MigratesTheLegacyPerEndChainBypasses)
{
    LayoutProcessor processor;
    // One end's old switch is enough to turn on the bypass of the whole Mid-Side chain. The root's
    // schema version goes from 1 to 2, which marks the tree as migrated.
    const auto tree =
        migratePresetTree (processor.parameters,
                           presetWith ({{"bypassOutMidSide", "1"}}, "schemaVersion=\"1\" presetFormatVersion=\"1\""));
    ASSERT_TRUE (tree.isValid());
    EXPECT_DOUBLE_EQ (valueIn (tree, Param::bypassMidSideChain), 1.0);
    EXPECT_EQ (static_cast<int> (tree[PresetKeys::schemaVersion]), 2);
}

TEST (PresetDocument, WritesTheFileFormAndHashesOnlyTheValues)
{
    LayoutProcessor processor;
    setReal (processor, Param::gainInL, -3.0f);
    const auto text = presetDocumentText (buildPresetTree (processor.parameters, "Warm", {}));
    const auto lines = juce::StringArray::fromLines (text);

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMETERS "));
    EXPECT_TRUE (lines[3].trim().startsWith ("presetName=\"Warm\"")) << "the name starts the root's second line";
    EXPECT_FALSE (text.contains ("factoryId"));
    // Whole numbers keep one decimal, switches are written like any other value, and lines end in
    // CR LF.
    EXPECT_TRUE (text.contains ("  <PARAM id=\"gainInL\" value=\"-3.0\"/>\r\n"));
    EXPECT_TRUE (text.contains ("  <PARAM id=\"stereoLink\" value=\"1.0\"/>\r\n"));

    const auto hash = computeStateHash (processor.parameters);
    // Zero must not turn up as a real hash, because PresetManager takes a saved hash of 0 to mean
    // that there is none.
    EXPECT_NE (hash, 0u);
    // A change of 0.1 dB has to show in the hash, and going back to -3 has to give the first hash
    // again. The modified mark relies on both.
    setReal (processor, Param::gainInL, -2.9f);
    EXPECT_NE (computeStateHash (processor.parameters), hash);
    setReal (processor, Param::gainInL, -3.0f);
    EXPECT_EQ (computeStateHash (processor.parameters), hash);
}
