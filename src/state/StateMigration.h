#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Brings a saved parameter tree (a host state or a preset) to the current layout.

    The layout's version is the root's "schemaVersion", missing meaning 0. Versions 0 and 1 kept four per-end chain
    bypass switches where version 2 keeps one switch per stage; nothing else differs. A parameter child is any child of
    the root with an "id" (the parameter ID) and a "value" in real units, found by its "id" whatever its type.
    [message] Trees without an undo manager; nothing here throws on bad input. */
namespace Brennick::State
{

inline constexpr int currentSchemaVersion = 2;

/** "schemaVersion" as int, 0 when missing. */
int readSchemaVersion (const juce::ValueTree& tree);

/** A deep copy in the current layout with "schemaVersion" 2, or an invalid tree for an invalid tree or a version
    that cannot be migrated (above 2 or below 0). The caller keeps such a state as it came. */
juce::ValueTree migrateState (const juce::ValueTree& tree, int version);

/** In place: folds each legacy pair present into its stage switch (On when either end was On) and removes the four
    legacy children. A stage switch whose pair is absent is left as it is. */
void migrateLegacyBypass (juce::ValueTree& tree);

/** The first child whose "id" equals `id` exactly, or an invalid tree. */
juce::ValueTree findParamChild (const juce::ValueTree& tree, const juce::String& id);

/** The child `findParamChild` finds, else a new last child with "id" and "value" 0.0, typed like the root's first
    child ("PARAM" when there is none). */
juce::ValueTree findOrCreateParamChild (juce::ValueTree& tree, const juce::String& id);

/** Sets "value" to 1.0 or 0.0, creating the child when needed. */
void setParamChildValue (juce::ValueTree& tree, const juce::String& id, bool on);

/** On when "value", taken as a float, is at least 0.5; a missing child or value reads Off. */
bool readParamBool (const juce::ValueTree& tree, const juce::String& id);

void removeParamChild (juce::ValueTree& tree, const juce::String& id);

}
