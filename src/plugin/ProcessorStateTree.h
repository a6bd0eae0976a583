#pragma once

#include "engine/ParameterSets.h"

#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <optional>

/** The layout of the saved processor state: one tree of type "PARAMETERS" holding a "PARAM" child per parameter,
    the instance's own keys on its root, and an "AbState" child last.
    [message] Every function; the trees have no undo manager. */
namespace Brennick
{

namespace StateKeys
{
inline const juce::Identifier id{"id"};
inline const juce::Identifier value{"value"};
inline const juce::Identifier schemaVersion{"schemaVersion"};
inline const juce::Identifier ipcGroup{"ipcGroup"};
inline const juce::Identifier ipcRole{"ipcRole"};
inline const juce::Identifier dawPresetName{"dawPresetName"};
inline const juce::Identifier dawPresetIndex{"dawPresetIndex"};
inline const juce::Identifier dawPresetIsFactory{"dawPresetIsFactory"};
inline const juce::Identifier dawPresetLoadedHash{"dawPresetLoadedHash"};
inline const juce::Identifier msRoutingSafetyVersion{"msRoutingSafetyVersion"};
inline const juce::Identifier msRoutingDesiredGeneration{"msRoutingDesiredGeneration"};
inline const juce::Identifier msRoutingCommittedGeneration{"msRoutingCommittedGeneration"};
inline const juce::Identifier msRoutingTopologyEpoch{"msRoutingTopologyEpoch"};
inline const juce::Identifier msRoutingRenderedCommittedGeneration{"msRoutingRenderedCommittedGeneration"};
inline const juce::Identifier abState{"AbState"};
inline const juce::Identifier abVersion{"version"};
inline const juce::Identifier abActiveSlot{"activeSlot"};
inline const juce::Identifier abSlotAXml{"slotAXml"};
inline const juce::Identifier abSlotBXml{"slotBXml"};
}

inline constexpr int stateTreeMaxDepth = 64;
inline constexpr int stateTreeMaxNodes = 4096;

/** The two A/B slot snapshots as opaque texts, and which one is active (0 = A, 1 = B). */
struct AbSlotTexts
{
    juce::String slotA;
    juce::String slotB;
    std::uint8_t activeSlot = 0;
};

/** The slots a restore carried, and whether they still wait to be handed to the A/B controller. */
struct RestoredAbSlots
{
    AbSlotTexts slots;
    bool pending = false;
};

/** The committed mid/side routing: the 24 snapshot words (each a float's bit pattern, `ParameterSnapshot` order)
    and the generations that describe them. */
/** The preset identity as saved: `linearIndex` counts the factory presets first, then the user presets. */
struct SavedPresetIdentity
{
    juce::String name;
    int linearIndex = -1;
    bool isFactory = true;
    std::uint32_t loadedHash = 0;
};

/** "msRoutingCommittedWord" followed by the decimal index. */
juce::Identifier msRoutingWordKey (int index);

/** At most 64 levels (the root is level 1) and at most 4096 nodes, the root included. */
bool validateStateTree (const juce::ValueTree& tree);

/** Rewrites "value" of every child whose "id" names a parameter with that parameter's current value in real
    units. A normalised value of NaN is stored as normalised 0. */
void refreshParamValues (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& tree);

/** "schemaVersion" 2, "ipcGroup" and "ipcRole", in that order; existing keys keep their place. */
void writeInstanceKeys (juce::ValueTree& root, const juce::String& groupText, std::uint8_t preferredRole);

void writePresetKeys (juce::ValueTree& root, const SavedPresetIdentity& preset);

/** Missing keys read as an empty name, index -1, factory and hash 0. */
SavedPresetIdentity readPresetKeys (const juce::ValueTree& root);

/** The index inside the preset's own list: a factory index clamped to the factory list, a user index counted past
    the factory presets, or -1 when it lies outside the user list. */
int presetListIndex (const SavedPresetIdentity& preset, int factoryPresetCount, int userPresetCount);

/** Whether the restored preset counts as modified against the current state's hash. */
bool restoredPresetIsDirty (const SavedPresetIdentity& preset, std::uint32_t currentStateHash);

/** Writes the safety version, the four generations and the 24 words, or nothing when the desired generation, the
    committed generation or the topology epoch is 0. */
void writeRoutingRecordKeys (juce::ValueTree& root, const MsRoutingRecord& record);

/** The saved record when it is complete and sound: safety version 1, all 24 words, non-zero generations and epoch,
    finite words, gains and trims within -24..+24 dB, switches exactly 0 or 1, and a committed generation equal to
    the words' hash. */
std::optional<MsRoutingRecord> readRoutingRecordKeys (const juce::ValueTree& root);

/** The "AbState" child: the controller's own slots when given (the caller gives none while restored slots are
    pending or when there is no controller), else the restored slots. */
juce::ValueTree buildAbStateChild (const std::optional<AbSlotTexts>& controllerSlots, const juce::String& restoredSlotA,
                                   const juce::String& restoredSlotB, std::uint8_t restoredActiveSlot);

/** Removes every "AbState" child and appends `child` as the last one. */
void replaceAbStateChild (juce::ValueTree& root, const juce::ValueTree& child);

/** The slots of the root's "AbState" child (empty texts and slot A when it is missing); pending when the child
    exists with version 1. */
RestoredAbSlots readAbStateChild (const juce::ValueTree& root);

}
