/*
 * Checks how a processor's state tree is bounded, written and read back. The routing tests start
 * from one sound record, write it as keys on a root node and then change single keys to see
 * whether the reader still accepts it. The others cover the limits on tree size, the hash, the
 * mapping of a saved preset index and the child with the A/B slots. No processor is needed, as the
 * functions are called directly on values and trees.
 */
#include "plugin/ProcessorStateTree.h"

#include "rig/StateBytes.h"
#include "support/Checksum.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>

using namespace Brennick;

namespace
{
MsRoutingRecord soundRecord()
{
    MsRoutingRecord record;
    for (std::size_t i = 0; i < record.committedWords.size(); ++i)
        record.committedWords[i] = std::bit_cast<std::uint32_t> (0.0f);
    record.committedWords[0] = std::bit_cast<std::uint32_t> (24.0f);
    record.committedWords[21] = std::bit_cast<std::uint32_t> (-24.0f);
    record.committedWords[4] = std::bit_cast<std::uint32_t> (1.0f);
    record.liveChecksum = 7;
    // The hash has to be taken after the last word is set, because the reader refuses a record
    // whose committed generation differs from it.
    record.committedChecksum = hashParameterWords (record.committedWords);
    record.topologyEpoch = 3;
    // This lies above the signed 32-bit range, so it survives the keys only when stored as a
    // 64-bit integer.
    record.renderedChecksum = 0xFFFFFFF0u;
    return record;
}

juce::ValueTree withRecord (const MsRoutingRecord& record)
{
    juce::ValueTree root ("PARAMETERS");
    writeRoutingRecordKeys (root, record);
    return root;
}

void setWord (juce::ValueTree& root, int index, float value)
{
    // The bits go through an unsigned type first, so a negative float such as -24 (0xC1C00000) is
    // stored as a positive number.
    root.setProperty (msRoutingWordKey (index), static_cast<juce::int64> (std::bit_cast<std::uint32_t> (value)),
                      nullptr);
}
}

TEST (ProcessorStateTree, AcceptsTreesUpTo64LevelsAnd4096Nodes)
{
    EXPECT_TRUE (validateStateTree (Rig::chainOfDepth (64)));
    EXPECT_FALSE (validateStateTree (Rig::chainOfDepth (65)));
    EXPECT_TRUE (validateStateTree (Rig::treeOfNodes (4096)));
    EXPECT_FALSE (validateStateTree (Rig::treeOfNodes (4097)));

    // 4087 nodes and a chain of 10 below the first child make 4097, one more than the limit.
    auto deepAndWide = Rig::treeOfNodes (4087);
    deepAndWide.getChild (0).appendChild (Rig::chainOfDepth (10, "n"), nullptr);
    EXPECT_FALSE (validateStateTree (deepAndWide)) << "4097 nodes counted across levels";
}

TEST (ProcessorStateTree, HashesWordsAsFnv1aOverTheirLittleEndianBytes)
{
    // In little-endian order the bytes are 61 62 63 64, the text "abcd"; the other order would
    // hash "dcba". An empty span leaves the FNV-1a starting value.
    const std::uint32_t abcd[]{0x64636261u};
    EXPECT_EQ (hashParameterWords (abcd), 0xCE3479BDu);
    EXPECT_EQ (hashParameterWords (std::span<const std::uint32_t>{}), 0x811C9DC5u);
}

TEST (ProcessorStateTree, RoutingRecordSurvivesItsKeys)
{
    const auto record = soundRecord();
    const auto root = withRecord (record);

    EXPECT_EQ (root.getPropertyName (0).toString(), "msRoutingSafetyVersion");
    // Five keys come before the words, so word 23 is property 5 + 23 = 28.
    EXPECT_EQ (root.getPropertyName (5).toString(), "msRoutingCommittedWord0");
    EXPECT_EQ (root.getPropertyName (28).toString(), "msRoutingCommittedWord23");
    EXPECT_TRUE (root["msRoutingRenderedCommittedGeneration"].isInt64());
    const auto restored = readRoutingRecordKeys (root);
    ASSERT_TRUE (restored.has_value());
    EXPECT_EQ (restored->committedWords, record.committedWords);
    EXPECT_EQ (restored->renderedChecksum, 0xFFFFFFF0u);
}

TEST (ProcessorStateTree, RefusesARoutingRecordThatFailsAnyCheck)
{
    const std::function<void (juce::ValueTree&)> noChange = [] (juce::ValueTree&) {};
    const struct
    {
        const char* name;
        std::function<void (juce::ValueTree&)> change;
        bool sound;
    } cases[]{
        {"as written", noChange, true},
        {"a gain of 24.0001", [] (juce::ValueTree& r) { setWord (r, 0, 24.0001f); }, false},
        {"a trim of NaN", [] (juce::ValueTree& r) { setWord (r, 20, std::numeric_limits<float>::quiet_NaN()); }, false},
        {"an infinite gain", [] (juce::ValueTree& r) { setWord (r, 12, std::numeric_limits<float>::infinity()); },
         false},
        {"a switch of 0.5", [] (juce::ValueTree& r) { setWord (r, 5, 0.5f); }, false},
        {"a committed generation off the hash",
         [] (juce::ValueTree& r)
         {
             r.setProperty ("msRoutingCommittedGeneration",
                            static_cast<juce::int64> (soundRecord().committedChecksum) + 1, nullptr);
         },
         false},
        {"word 17 missing", [] (juce::ValueTree& r) { r.removeProperty (msRoutingWordKey (17), nullptr); }, false},
        {"safety version 2", [] (juce::ValueTree& r) { r.setProperty ("msRoutingSafetyVersion", 2, nullptr); }, false},
        {"a desired generation of 0",
         [] (juce::ValueTree& r) { r.setProperty ("msRoutingDesiredGeneration", 0, nullptr); }, false},
        {"a topology epoch of 2^32",
         [] (juce::ValueTree& r) { r.setProperty ("msRoutingTopologyEpoch", juce::int64{1} << 32, nullptr); }, false},
        {"generations missing, defaulting to 1",
         [] (juce::ValueTree& r)
         {
             // A missing generation falls back to 1 and is accepted, unlike one stored as 0.
             r.removeProperty ("msRoutingDesiredGeneration", nullptr);
             r.removeProperty ("msRoutingTopologyEpoch", nullptr);
         },
         true},
    };
    for (const auto& c : cases)
    {
        auto root = withRecord (soundRecord());
        c.change (root);
        EXPECT_EQ (readRoutingRecordKeys (root).has_value(), c.sound) << c.name;
    }
}

TEST (ProcessorStateTree, LeavesOutARoutingRecordWithAZeroGeneration)
{
    // One zero generation makes the writer leave out the whole record, not just that key.
    auto record = soundRecord();
    record.topologyEpoch = 0;
    EXPECT_EQ (withRecord (record).getNumProperties(), 0);
}

// The saved index counts factory presets first, then user presets. With 6 and 2 of them, user
// index 7 is entry 7 - 6 = 1, while 8 lies past the end and 5 among the factory presets, so both
// give -1. A factory index is clamped instead: 99 becomes 5, -3 becomes 0, and an empty list gives
// 0.
TEST (ProcessorStateTree, MapsTheSavedPresetIndexIntoItsList)
{
    const struct
    {
        int linearIndex;
        bool isFactory;
        int factoryCount, userCount, expected;
    } cases[]{
        {99, true, 6, 0, 5}, {-3, true, 6, 2, 0},  {2, true, 0, 0, 0},
        {7, false, 6, 2, 1}, {8, false, 6, 2, -1}, {5, false, 6, 2, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ (presetListIndex ({"x", c.linearIndex, c.isFactory, 0}, c.factoryCount, c.userCount), c.expected)
            << c.linearIndex << (c.isFactory ? " factory" : " user");

    // A saved hash of 0 is not dirty although it differs from the current 5. A hash of 4 differs
    // too, and that one does mark the preset as edited.
    EXPECT_FALSE (restoredPresetIsDirty ({"x", 0, true, 0}, 5));
    EXPECT_FALSE (restoredPresetIsDirty ({"x", 0, true, 5}, 5));
    EXPECT_TRUE (restoredPresetIsDirty ({"x", 0, true, 4}, 5));
}

TEST (ProcessorStateTree, AbStateChildCarriesTheControllersSlotsOnlyWhenGiven)
{
    // Without slots from a controller the fallback texts and active slot are used; with them the
    // fallbacks are ignored.
    const auto restored = buildAbStateChild (std::nullopt, "<a/>", "<b/>", 1);
    const auto own = buildAbStateChild (AbSlotTexts{"<x/>", "<y/>", 0}, "<a/>", "<b/>", 1);

    ASSERT_EQ (restored.getNumProperties(), 4);
    EXPECT_EQ (restored.getPropertyName (0).toString(), "version");
    EXPECT_EQ (restored.getPropertyName (1).toString(), "activeSlot");
    EXPECT_EQ (restored.getPropertyName (3).toString(), "slotBXml");
    EXPECT_EQ (restored["slotAXml"].toString(), "<a/>");
    EXPECT_EQ (static_cast<int> (restored["activeSlot"]), 1);
    EXPECT_EQ (own["slotBXml"].toString(), "<y/>");
    EXPECT_EQ (static_cast<int> (own["activeSlot"]), 0);

    juce::ValueTree root ("PARAMETERS");
    // Two old slot children surround a parameter. The replacement removes both and appends the new
    // one, which leaves 2 children with the slots last.
    root.appendChild (buildAbStateChild (std::nullopt, "old", "", 0), nullptr);
    root.appendChild (juce::ValueTree ("PARAM"), nullptr);
    root.appendChild (buildAbStateChild (std::nullopt, "older", "", 0), nullptr);
    replaceAbStateChild (root, restored);
    EXPECT_EQ (root.getNumChildren(), 2);
    EXPECT_EQ (root.getChild (1)["slotAXml"].toString(), "<a/>");

    const auto read = readAbStateChild (root);
    EXPECT_TRUE (read.pending);
    EXPECT_EQ (read.slots.slotB, "<b/>");
    EXPECT_FALSE (readAbStateChild (juce::ValueTree ("PARAMETERS")).pending);
}
