/*
 * Checks how migrateState brings parameter trees to schema 2. Trees of schema 0 or 1 have their
 * legacy bypass pairs folded into one switch per stage, a schema 2 tree is copied as it is, and an
 * unreadable version or an invalid tree gives an invalid result. The caller passes the version
 * separately, usually from readSchemaVersion, and the input tree must stay unchanged.
 */
#include "state/StateMigration.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace Brennick::State;

namespace
{
using Children = std::vector<std::pair<const char*, double>>;

// Without a version the property is left out altogether, which readSchemaVersion reports as 0.
// That makes it a different input from a stored 0, though both are expected to migrate alike.
juce::ValueTree parameterTree (const Children& children, std::optional<int> schemaVersion = std::nullopt)
{
    juce::ValueTree root ("PARAMETERS");
    if (schemaVersion)
        root.setProperty ("schemaVersion", *schemaVersion, nullptr);
    for (const auto& [id, value] : children)
        root.appendChild (
            juce::ValueTree ("PARAM").setProperty ("id", id, nullptr).setProperty ("value", value, nullptr), nullptr);
    return root;
}

// Keeps the order of the children, so a test can check where a switch was added as well as that it
// exists.
std::vector<juce::String> idsOf (const juce::ValueTree& tree)
{
    std::vector<juce::String> ids;
    for (const auto& child : tree)
        ids.push_back (child["id"].toString());
    return ids;
}
}

TEST (StateMigration, FoldsTheLegacyBypassPairsIntoTheStageSwitches)
{
    // A stage is on when either end of its legacy pair is on, and a value counts as on from 0.5:
    // 0.0 with 1.0 gives 1.0, while 0.49 alone gives 0.0. One end is enough to create the switch;
    // nullopt means that no switch may appear.
    const struct
    {
        const char* name;
        Children legacy;
        std::optional<double> stereoChain, midSideChain;
    } cases[]{
        {"out end on", {{"bypassInStereo", 0.0}, {"bypassOutStereo", 1.0}}, 1.0, std::nullopt},
        {"0.5 reads as on", {{"bypassOutMidSide", 0.5}}, std::nullopt, 1.0},
        {"both off", {{"bypassInStereo", 0.0}, {"bypassInMidSide", 0.49}}, 0.0, 0.0},
        {"no legacy child", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
    {
        auto children = c.legacy;
        children.insert (children.begin(), {"gainInL", -3.0});
        for (const auto version : {std::optional<int>{}, std::optional<int>{0}, std::optional<int>{1}})
        {
            const auto original = parameterTree (children, version);
            const auto migrated = migrateState (original, readSchemaVersion (original));

            ASSERT_TRUE (migrated.isValid()) << c.name;
            EXPECT_EQ (readSchemaVersion (migrated), 2) << c.name;
            EXPECT_EQ (readSchemaVersion (original), version.value_or (0)) << c.name << ": the input is left alone";
            const auto stereo = findParamChild (migrated, "bypassStereoChain");
            const auto midSide = findParamChild (migrated, "bypassMidSideChain");
            EXPECT_EQ (stereo.isValid(), c.stereoChain.has_value()) << c.name;
            EXPECT_EQ (midSide.isValid(), c.midSideChain.has_value()) << c.name;
            // A missing child yields the fallback -1.0, which no switch value equals, so an absent
            // switch cannot pass for one that is off at 0.0.
            EXPECT_EQ (static_cast<double> (stereo.getProperty ("value", -1.0)), c.stereoChain.value_or (-1.0))
                << c.name;
            EXPECT_EQ (static_cast<double> (midSide.getProperty ("value", -1.0)), c.midSideChain.value_or (-1.0))
                << c.name;
            for (const auto* legacy : {"bypassInStereo", "bypassOutStereo", "bypassInMidSide", "bypassOutMidSide"})
                EXPECT_FALSE (findParamChild (migrated, legacy).isValid()) << c.name << ": " << legacy;
        }
    }
}

TEST (StateMigration, AppendsANewStageSwitchTypedLikeTheFirstChild)
{
    juce::ValueTree root ("PARAMETERS");
    // The two children have different types, and the first is the legacy one that the fold
    // removes. The new switch must still get type P, so the type has to be taken from the tree as
    // it was before the removal.
    root.appendChild (
        juce::ValueTree ("P").setProperty ("id", "bypassInStereo", nullptr).setProperty ("value", 1.0, nullptr),
        nullptr);
    root.appendChild (juce::ValueTree ("Q").setProperty ("id", "gainInL", nullptr), nullptr);

    const auto migrated = migrateState (root, 1);

    EXPECT_EQ (idsOf (migrated), (std::vector<juce::String>{"gainInL", "bypassStereoChain"}));
    const auto added = findParamChild (migrated, "bypassStereoChain");
    EXPECT_EQ (added.getType().toString(), "P");
    EXPECT_EQ (static_cast<double> (added["value"]), 1.0);
    // The cast above would also accept an integer or numeric text, so the stored type is checked
    // separately.
    EXPECT_TRUE (added["value"].isDouble());
}

TEST (StateMigration, OverwritesAStageSwitchOnlyWhenItsLegacyPairIsPresent)
{
    // Only the mid/side pair has a legacy child. Its 0.0 replaces the existing 1.0, while the
    // stereo switch keeps its 1.0 because nothing in the tree speaks for it.
    const auto original =
        parameterTree ({{"bypassStereoChain", 1.0}, {"bypassMidSideChain", 1.0}, {"bypassInMidSide", 0.0}}, 1);
    const auto migrated = migrateState (original, 1);

    EXPECT_EQ (static_cast<double> (findParamChild (migrated, "bypassStereoChain")["value"]), 1.0);
    EXPECT_EQ (static_cast<double> (findParamChild (migrated, "bypassMidSideChain")["value"]), 0.0);
}

TEST (StateMigration, CopiesTheCurrentSchemaWithoutFolding)
{
    const auto original = parameterTree ({{"bypassInStereo", 1.0}, {"gainInL", 2.0}}, 2);
    const auto migrated = migrateState (original, 2);

    EXPECT_TRUE (migrated.isEquivalentTo (original));
    // ValueTree's comparison operators ask whether two handles share the same underlying node,
    // while isEquivalentTo compares content. Together the checks demand an equal but separate
    // tree, with the legacy child still in it.
    EXPECT_NE (migrated, original);
}

TEST (StateMigration, GivesNoTreeForASchemaItCannotRead)
{
    const auto tree = parameterTree ({{"gainInL", 2.0}});
    // 3 is the first version past the current one and -1 lies below the range. The tree itself is
    // readable, so the refusal comes from the version argument.
    for (const auto version : {3, 100, -1})
        EXPECT_FALSE (migrateState (tree, version).isValid()) << version;
    EXPECT_FALSE (migrateState (juce::ValueTree(), 1).isValid());
}
