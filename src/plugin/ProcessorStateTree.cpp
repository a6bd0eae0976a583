/*
 * Translates between the saved tree and the values the plug-in works with: instance keys, preset
 * identity, routing record and A/B slots. Reading checks before it accepts: the tree's depth and
 * size are bounded, and a routing record counts only when its words are all present, in range and
 * matched by their checksum. Writes pass no undo manager, so they add no undo steps. The functions
 * keep no state between calls; what they know comes from their arguments and the constants.
 */
#include "plugin/ProcessorStateTree.h"

#include "state/StateMigration.h"
#include "support/Checksum.h"

#include <bit>
#include <cmath>
#include <vector>

namespace Brennick
{
namespace
{
constexpr int routingSafetyVersion = 1;
// A child with another version is still read, but its slots are not marked pending.
constexpr int abStateVersion = 1;
constexpr float routingGainLimitDb = 24.0f;

// Unsigned 32-bit values travel as int64 properties.
juce::var asStoredNumber (std::uint32_t value)
{
    // Widening from unsigned keeps large values positive: 4294967295 is stored as such and not as
    // -1.
    return static_cast<juce::int64> (value);
}

// Keeps the low 32 bits, which undoes `asStoredNumber` exactly. A wider number wraps: 4294967297
// reads as 1.
std::uint32_t lowWord (const juce::var& value)
{
    return static_cast<std::uint32_t> (static_cast<juce::int64> (value));
}

// Words belong to parameters by position alone, so reordering `snapshotOrder` would give the words
// of older saves another meaning.
bool isDecibelWord (std::size_t snapshotIndex)
{
    const auto kind = info (snapshotOrder[snapshotIndex]).kind;
    return kind == ParamKind::gain || kind == ParamKind::trim;
}

bool isPlausibleWord (std::size_t snapshotIndex, std::uint32_t word)
{
    const auto value = std::bit_cast<float> (word);
    // Infinity and NaN are turned away before the range tests.
    if (! std::isfinite (value))
        return false;
    // Both limits are included: 24.0 passes, 24.1 does not.
    if (isDecibelWord (snapshotIndex))
        return value >= -routingGainLimitDb && value <= routingGainLimitDb;
    // The other kinds must be exactly off or on; 0.5 is refused.
    return value == 0.0f || value == 1.0f;
}

bool isSound (const MsRoutingRecord& record)
{
    // Zero stands for a missing value in these three. `renderedChecksum` is not tested and may be
    // 0.
    if (record.liveChecksum == 0 || record.committedChecksum == 0 || record.topologyEpoch == 0)
        return false;
    for (std::size_t i = 0; i < record.committedWords.size(); ++i)
        if (! isPlausibleWord (i, record.committedWords[i]))
            return false;
    // The checksum is computed again from the words, so it must belong to these very words and not
    // to another set.
    return record.committedChecksum == hashParameterWords (record.committedWords);
}
}

juce::Identifier msRoutingWordKey (int index)
{
    return juce::Identifier ("msRoutingCommittedWord" + juce::String (index));
}

// Walks the tree with its own stack instead of recursion, so deep nesting cannot exhaust the call
// stack. The root counts as depth 1.
bool validateStateTree (const juce::ValueTree& tree)
{
    struct Entry
    {
        juce::ValueTree node;
        int depth;
    };
    std::vector<Entry> pending;
    pending.reserve (stateTreeMaxDepth);
    pending.push_back ({tree, 1});

    int visited = 0;
    while (! pending.empty())
    {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > stateTreeMaxDepth || ++visited > stateTreeMaxNodes)
            return false;

        const auto childCount = node.getNumChildren();
        // Counts the children before they are pushed, so the stack cannot outgrow the limit. With
        // a limit of 10, 3 nodes visited, 4 waiting and 4 children make 11, and the tree is
        // refused.
        if (childCount < 0 || visited + static_cast<int> (pending.size()) + childCount > stateTreeMaxNodes)
            return false;
        for (const auto& child : node)
            pending.push_back ({child, depth + 1});
    }
    return true;
}

void refreshParamValues (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& tree)
{
    // Only direct children are looked at. A copied ValueTree refers to the same node, so writing
    // to `child` changes `tree`.
    for (auto child : tree)
    {
        const auto id = child.getProperty (StateKeys::id).toString();
        auto* parameter = id.isNotEmpty() ? parameters.getParameter (id) : nullptr;
        if (parameter == nullptr)
            continue;

        const auto normalised = parameter->getValue();
        // NaN needs its own test, since it fails each comparison in `jlimit` and would come
        // through unchanged. The value is stored in real units, not as 0 to 1.
        const auto bounded = std::isnan (normalised) ? 0.0f : juce::jlimit (0.0f, 1.0f, normalised);
        child.setProperty (StateKeys::value, static_cast<double> (parameter->convertFrom0to1 (bounded)), nullptr);
    }
}

void writeInstanceKeys (juce::ValueTree& root, const juce::String& groupText, std::uint8_t preferredRole)
{
    root.setProperty (StateKeys::schemaVersion, State::currentSchemaVersion, nullptr);
    root.setProperty (StateKeys::ipcGroup, groupText, nullptr);
    root.setProperty (StateKeys::ipcRole, static_cast<int> (preferredRole), nullptr);
}

void writePresetKeys (juce::ValueTree& root, const SavedPresetIdentity& preset)
{
    root.setProperty (StateKeys::dawPresetName, preset.name, nullptr);
    root.setProperty (StateKeys::dawPresetIndex, preset.linearIndex, nullptr);
    root.setProperty (StateKeys::dawPresetIsFactory, preset.isFactory, nullptr);
    root.setProperty (StateKeys::dawPresetLoadedHash, asStoredNumber (preset.loadedHash), nullptr);
}

// A tree without these keys reads as an unnamed factory preset at index -1 with hash 0, which
// `restoredPresetIsDirty` does not count as dirty.
SavedPresetIdentity readPresetKeys (const juce::ValueTree& root)
{
    return {root.getProperty (StateKeys::dawPresetName).toString(),
            static_cast<int> (root.getProperty (StateKeys::dawPresetIndex, -1)),
            static_cast<bool> (root.getProperty (StateKeys::dawPresetIsFactory, true)),
            lowWord (root.getProperty (StateKeys::dawPresetLoadedHash, 0))};
}

// The linear index counts factory presets first, then user presets. With 20 factory and 5 user
// presets, user index 22 gives 2, and 25 gives 5, which is past the end, so -1. A factory index is
// clamped instead, so -1 becomes 0.
int presetListIndex (const SavedPresetIdentity& preset, int factoryPresetCount, int userPresetCount)
{
    if (preset.isFactory)
        return juce::jlimit (0, std::max (factoryPresetCount - 1, 0), preset.linearIndex);

    const auto userIndex = preset.linearIndex - factoryPresetCount;
    return userIndex < 0 || userIndex >= userPresetCount ? -1 : userIndex;
}

bool restoredPresetIsDirty (const SavedPresetIdentity& preset, std::uint32_t currentStateHash)
{
    // Hash 0 means no hash was kept, so there is nothing to compare with.
    return preset.loadedHash != 0 && preset.loadedHash != currentStateHash;
}

void writeRoutingRecordKeys (juce::ValueTree& root, const MsRoutingRecord& record)
{
    // An incomplete record writes none of its keys; `isSound` would refuse it on reading anyway.
    if (record.liveChecksum == 0 || record.committedChecksum == 0 || record.topologyEpoch == 0)
        return;

    root.setProperty (StateKeys::msRoutingSafetyVersion, routingSafetyVersion, nullptr);
    root.setProperty (StateKeys::msRoutingDesiredGeneration, asStoredNumber (record.liveChecksum), nullptr);
    root.setProperty (StateKeys::msRoutingCommittedGeneration, asStoredNumber (record.committedChecksum), nullptr);
    root.setProperty (StateKeys::msRoutingTopologyEpoch, asStoredNumber (record.topologyEpoch), nullptr);
    root.setProperty (StateKeys::msRoutingRenderedCommittedGeneration, asStoredNumber (record.renderedChecksum),
                      nullptr);
    for (std::size_t i = 0; i < record.committedWords.size(); ++i)
        root.setProperty (msRoutingWordKey (static_cast<int> (i)), asStoredNumber (record.committedWords[i]), nullptr);
}

std::optional<MsRoutingRecord> readRoutingRecordKeys (const juce::ValueTree& root)
{
    if (static_cast<int> (root.getProperty (StateKeys::msRoutingSafetyVersion, 0)) != routingSafetyVersion)
        return std::nullopt;

    MsRoutingRecord record;
    for (std::size_t i = 0; i < record.committedWords.size(); ++i)
    {
        const auto key = msRoutingWordKey (static_cast<int> (i));
        // One absent word rejects the whole record, because the checksum covers the full set.
        if (! root.hasProperty (key))
            return std::nullopt;
        record.committedWords[i] = lowWord (root.getProperty (key));
    }
    // A missing key reads as 1 and so passes the zero test in `isSound`; for the committed
    // checksum the comparison with the words still decides.
    record.liveChecksum = lowWord (root.getProperty (StateKeys::msRoutingDesiredGeneration, 1));
    record.committedChecksum = lowWord (root.getProperty (StateKeys::msRoutingCommittedGeneration, 1));
    record.topologyEpoch = lowWord (root.getProperty (StateKeys::msRoutingTopologyEpoch, 1));
    record.renderedChecksum = lowWord (root.getProperty (StateKeys::msRoutingRenderedCommittedGeneration, 0));

    if (! isSound (record))
        return std::nullopt;
    return record;
}

juce::ValueTree buildAbStateChild (const std::optional<AbSlotTexts>& controllerSlots, const juce::String& restoredSlotA,
                                   const juce::String& restoredSlotB, std::uint8_t restoredActiveSlot)
{
    // The controller's slots replace the restored ones as a whole; texts and active slot are not
    // mixed from both.
    const auto slots = controllerSlots.value_or (AbSlotTexts{restoredSlotA, restoredSlotB, restoredActiveSlot});
    juce::ValueTree child (StateKeys::abState);
    child.setProperty (StateKeys::abVersion, abStateVersion, nullptr);
    child.setProperty (StateKeys::abActiveSlot, static_cast<int> (slots.activeSlot), nullptr);
    child.setProperty (StateKeys::abSlotAXml, slots.slotA, nullptr);
    child.setProperty (StateKeys::abSlotBXml, slots.slotB, nullptr);
    return child;
}

void replaceAbStateChild (juce::ValueTree& root, const juce::ValueTree& child)
{
    // Repeats until no such child is left, so duplicates go too and the root ends up with exactly
    // one.
    for (auto previous = root.getChildWithName (StateKeys::abState); previous.isValid();
         previous = root.getChildWithName (StateKeys::abState))
        root.removeChild (previous, nullptr);
    root.appendChild (child, nullptr);
}

RestoredAbSlots readAbStateChild (const juce::ValueTree& root)
{
    // If the child is missing, its properties read as their defaults: empty texts, slot 0 and not
    // pending.
    const auto child = root.getChildWithName (StateKeys::abState);
    RestoredAbSlots restored;
    restored.slots.slotA = child.getProperty (StateKeys::abSlotAXml).toString();
    restored.slots.slotB = child.getProperty (StateKeys::abSlotBXml).toString();
    restored.slots.activeSlot =
        static_cast<std::uint8_t> (static_cast<int> (child.getProperty (StateKeys::abActiveSlot, 0)));
    // `pushPendingAbState` acts only on this flag, so slots from a missing child or another
    // version are not delivered.
    restored.pending =
        child.isValid() && static_cast<int> (child.getProperty (StateKeys::abVersion, 0)) == abStateVersion;
    return restored;
}

}
