/*
 * Upgrades a saved parameter tree on a deep copy, so the tree passed in stays unchanged.
 * `migrateState` checks the version, lets `migrateLegacyBypass` rewrite older layouts and then
 * stamps the current version. The fold works through the child helpers, which look parameters up
 * by "id" and edit the tree in place. No state is shared between calls.
 */
#include "state/StateMigration.h"

namespace Brennick::State
{
namespace
{
const juce::Identifier schemaVersionKey{"schemaVersion"};
const juce::Identifier idKey{"id"};
const juce::Identifier valueKey{"value"};
const juce::Identifier defaultParamType{"PARAM"};

constexpr float switchOnThreshold = 0.5f;

struct LegacyPair
{
    const char* inEnd;
    const char* outEnd;
    const char* stageSwitch;
};

constexpr LegacyPair stereoPair{"bypassInStereo", "bypassOutStereo", "bypassStereoChain"};
constexpr LegacyPair midSidePair{"bypassInMidSide", "bypassOutMidSide", "bypassMidSideChain"};

// The order in which the legacy children leave the tree.
constexpr const char* legacyIds[]{stereoPair.inEnd, midSidePair.inEnd, stereoPair.outEnd, midSidePair.outEnd};

void foldPair (juce::ValueTree& tree, const LegacyPair& pair)
{
    // Two absent ends would both read Off, so without this test the fold would overwrite a stage
    // switch that the tree already holds. One end is enough: in missing and out 1.0 give 1.0.
    const bool present = findParamChild (tree, pair.inEnd).isValid() || findParamChild (tree, pair.outEnd).isValid();
    if (present)
        setParamChildValue (tree, pair.stageSwitch,
                            readParamBool (tree, pair.inEnd) || readParamBool (tree, pair.outEnd));
}
}

int readSchemaVersion (const juce::ValueTree& tree)
{
    return static_cast<int> (tree.getProperty (schemaVersionKey, 0));
}

juce::ValueTree migrateState (const juce::ValueTree& tree, int version)
{
    if (! tree.isValid() || version > currentSchemaVersion || version < 0)
        return {};

    auto copy = tree.createCopy();
    // Version 0 (no version written) has the layout of version 1.
    if (version < currentSchemaVersion)
        migrateLegacyBypass (copy);
    copy.setProperty (schemaVersionKey, currentSchemaVersion, nullptr);
    return copy;
}

void migrateLegacyBypass (juce::ValueTree& tree)
{
    // Both folds must precede the removal, because they read the children it deletes.
    foldPair (tree, stereoPair);
    foldPair (tree, midSidePair);
    for (const auto* id : legacyIds)
        removeParamChild (tree, id);
}

juce::ValueTree findParamChild (const juce::ValueTree& tree, const juce::String& id)
{
    // A ValueTree is a handle to shared data, so writing to the returned child changes the tree
    // itself, despite the const reference.
    for (const auto& child : tree)
        if (child.getProperty (idKey).toString() == id)
            return child;
    return {};
}

juce::ValueTree findOrCreateParamChild (juce::ValueTree& tree, const juce::String& id)
{
    if (auto existing = findParamChild (tree, id); existing.isValid())
        return existing;

    const auto type = tree.getNumChildren() > 0 ? tree.getChild (0).getType() : defaultParamType;
    juce::ValueTree child (type);
    child.setProperty (idKey, id, nullptr);
    child.setProperty (valueKey, 0.0, nullptr);
    tree.appendChild (child, nullptr);
    return child;
}

void setParamChildValue (juce::ValueTree& tree, const juce::String& id, bool on)
{
    findOrCreateParamChild (tree, id).setProperty (valueKey, on ? 1.0 : 0.0, nullptr);
}

bool readParamBool (const juce::ValueTree& tree, const juce::String& id)
{
    // An invalid child yields the default 0.0. Narrowing to float comes before the comparison, so
    // 0.49999999 rounds to 0.5 and reads On.
    const auto value = static_cast<double> (findParamChild (tree, id).getProperty (valueKey, 0.0));
    return static_cast<float> (value) >= switchOnThreshold;
}

void removeParamChild (juce::ValueTree& tree, const juce::String& id)
{
    if (auto child = findParamChild (tree, id); child.isValid())
        tree.removeChild (child, nullptr);
}

}
