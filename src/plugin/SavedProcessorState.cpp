/*
 * Saves one instance's state to bytes and restores it. A save copies the parameter tree, refreshes
 * its values and adds the instance keys, preset, routing record and A/B slots; a restore checks
 * the bytes, migrates the tree and hands its parts to the parameters and the installed hooks.
 * Bytes that cannot be migrated are kept in `rawState` and outrank the tree in later saves until a
 * migratable state arrives. A second copy, rebuilt by `keepSaveCopyCurrent`, serves saves from
 * other threads, so it must be built before the first such save.
 */
#include "plugin/SavedProcessorState.h"

#include "parameters/ChangeContext.h"
#include "state/StateMigration.h"
#include "support/ValueTreeBytes.h"

namespace Brennick
{
namespace
{
// Serves until `setHooks` is called, so `installedHooks` is never null and no call site tests it.
// Instances share this one object, which works because the default hooks hold no state.
SavedStateHooks& withoutCollaborators()
{
    static SavedStateHooks hooks;
    return hooks;
}

ValueTreeLimits hostStateLimits()
{
    ValueTreeLimits limits;
    limits.maxBytes = static_cast<std::size_t> (SavedProcessorState::maxStateBytes);
    limits.maxDepth = stateTreeMaxDepth;
    limits.maxNodes = stateTreeMaxNodes;
    return limits;
}
}

SavedProcessorState::SavedProcessorState (juce::AudioProcessorValueTreeState& parameterState,
                                          GroupPreference& groupPreference)
    : parameters (parameterState)
    , group (groupPreference)
    , stateType (parameterState.state.getType())
    , installedHooks (&withoutCollaborators())
{
    // The parameter state keeps this listener when a restore replaces its tree.
    parameters.state.addListener (this);
}

SavedProcessorState::~SavedProcessorState()
{
    parameters.state.removeListener (this);
}

void SavedProcessorState::save (juce::MemoryBlock& destination)
{
    if (! rawState.isEmpty())
    {
        destination = rawState;
        return;
    }
    write (buildTree (currentSources()), destination);
}

SavedProcessorState::SaveSources SavedProcessorState::currentSources()
{
    auto& hooks = *installedHooks;
    SaveSources sources;
    sources.groupText = group.groupText;
    sources.preferredRole = group.preferredRole.load();
    sources.preset = hooks.currentPreset();
    // While restored slots are pending the controller does not hold them yet, so its own slots are
    // left out and `buildAbStateChild` falls back on the restored ones; otherwise a save right
    // after a restore would lose them.
    sources.controllerSlots = restoredAb.pending ? std::nullopt : hooks.abControllerSlots();
    sources.restoredAb = restoredAb;
    return sources;
}

juce::ValueTree SavedProcessorState::buildTree (const SaveSources& sources)
{
    auto tree = parameters.copyState();
    refreshParamValues (parameters, tree);
    writeInstanceKeys (tree, sources.groupText, sources.preferredRole);
    if (sources.preset)
        writePresetKeys (tree, *sources.preset);
    if (const auto record = installedHooks->readRoutingRecord())
        writeRoutingRecordKeys (tree, *record);
    const auto& restored = sources.restoredAb.slots;
    replaceAbStateChild (
        tree, buildAbStateChild (sources.controllerSlots, restored.slotA, restored.slotB, restored.activeSlot));
    return tree;
}

void SavedProcessorState::write (const juce::ValueTree& tree, juce::MemoryBlock& destination)
{
    // The `false` makes the stream overwrite the block from its start instead of appending; the
    // block gets its final size when the stream is destroyed at the end of this function.
    juce::MemoryOutputStream stream (destination, false);
    tree.writeToStream (stream);
}

void SavedProcessorState::keepSaveCopyCurrent()
{
    auto sources = currentSources();
    // A change of the routing record alone does not cause a rebuild, because `saveElsewhere`
    // writes the current record over its copy anyway.
    if (saveCopy.built && ! treeChanged && sources == saveCopy.sources)
        return;

    SaveCopy fresh;
    if (rawState.isEmpty())
        fresh.tree = buildTree (sources);
    else
        fresh.rawState = rawState;
    fresh.sources = std::move (sources);
    fresh.built = true;
    // Copying the tree flushes the parameters into it: that is in the copy already.
    treeChanged = false;

    // The new copy is built before the lock is taken, so a saving thread waits only for a swap.
    // The lock is declared after `fresh` and released first, so the old copy is freed outside it.
    const std::lock_guard lock (saveCopyLock);
    std::swap (saveCopy, fresh);
}

void SavedProcessorState::saveElsewhere (juce::MemoryBlock& destination)
{
    juce::ValueTree tree;
    {
        const std::lock_guard lock (saveCopyLock);
        if (! saveCopy.rawState.isEmpty())
        {
            destination = saveCopy.rawState;
            return;
        }
        tree = saveCopy.tree.createCopy();
    }
    // The copy is this thread's own: the parameters' values are atomics and the routing record is sequence-locked.
    refreshParamValues (parameters, tree);
    if (const auto record = installedHooks->readRoutingRecord())
        writeRoutingRecordKeys (tree, *record);
    write (tree, destination);
}

bool SavedProcessorState::SaveSources::operator== (const SaveSources& other) const
{
    const auto samePreset = [] (const SavedPresetIdentity& a, const SavedPresetIdentity& b)
    {
        return a.name == b.name && a.linearIndex == b.linearIndex && a.isFactory == b.isFactory &&
               a.loadedHash == b.loadedHash;
    };
    const auto sameSlots = [] (const AbSlotTexts& a, const AbSlotTexts& b)
    { return a.slotA == b.slotA && a.slotB == b.slotB && a.activeSlot == b.activeSlot; };
    const auto same = [] (const auto& a, const auto& b, const auto& equal)
    { return a.has_value() == b.has_value() && (! a || equal (*a, *b)); };
    return groupText == other.groupText && preferredRole == other.preferredRole &&
           same (preset, other.preset, samePreset) && same (controllerSlots, other.controllerSlots, sameSlots) &&
           sameSlots (restoredAb.slots, other.restoredAb.slots) && restoredAb.pending == other.restoredAb.pending;
}

void SavedProcessorState::restore (const void* data, int sizeInBytes)
{
    const auto tree = readUsableTree (data, sizeInBytes);
    if (! tree.isValid())
        return;

    const auto migrated = State::migrateState (tree, State::readSchemaVersion (tree));
    // `rawState` is not among the compared sources, so this flag is what makes the next
    // `keepSaveCopyCurrent` pick up a kept or dropped block.
    treeChanged = true;
    if (! migrated.isValid())
    {
        // Nothing live changes on this path: parameters, preset and group stay as they are, and
        // only later saves differ.
        rawState.replaceAll (data, static_cast<std::size_t> (sizeInBytes));
        return;
    }

    rawState.reset();
    apply (migrated);
}

bool SavedProcessorState::accepts (const void* data, int sizeInBytes) const
{
    return readUsableTree (data, sizeInBytes).isValid();
}

/** The host's bytes as a tree of the parameter state's type within the bounds, or an invalid tree. */
juce::ValueTree SavedProcessorState::readUsableTree (const void* data, int sizeInBytes) const
{
    // The size is tested while still signed, since a negative count cast to `size_t` would become
    // huge. 1048576 bytes pass, 1048577 do not.
    if (data == nullptr || sizeInBytes < 1 || sizeInBytes > maxStateBytes)
        return {};
    auto tree = readBoundedValueTree (data, static_cast<std::size_t> (sizeInBytes), hostStateLimits());
    return isUsable (tree) ? tree : juce::ValueTree{};
}

bool SavedProcessorState::isUsable (const juce::ValueTree& tree) const
{
    return tree.isValid() && tree.hasType (stateType) && validateStateTree (tree);
}

void SavedProcessorState::apply (const juce::ValueTree& migrated)
{
    auto& hooks = *installedHooks;
    // The keys are read before `replaceParameters`, which makes this same tree the live one that
    // later parameter changes write to.
    const auto groupText = migrated.getProperty (StateKeys::ipcGroup).toString();
    // Only in and out are roles; anything else a file holds prefers none.
    const auto savedRole = static_cast<int> (migrated.getProperty (StateKeys::ipcRole, 0));
    // Tested as an int before the narrowing below: a saved 257 becomes 0 here, whereas cast to
    // eight bits first it would pass as 1.
    const auto preferredRole = savedRole == 1 || savedRole == 2 ? savedRole : 0;
    const auto routingRecord = readRoutingRecordKeys (migrated);
    const auto preset = readPresetKeys (migrated);

    restoredAb = readAbStateChild (migrated);
    hooks.setAbIpcSuspended (restoredAb.pending);

    hooks.beginHostRecall();
    replaceParameters (migrated);
    if (! hooks.wasPreparedForPlayback())
        hooks.seedPairSyncSets (routingRecord);
    if (preset.name.isNotEmpty())
        hooks.applyPresetIdentity (preset);
    hooks.endHostRecall();
    hooks.stampLinkGains();

    group.preferredRole.store (static_cast<std::uint8_t> (preferredRole));
    group.groupText = groupText;
    hooks.applyIpcGroup (groupText);
    // Runs after the group is in place. Once the pending flag is cleared, `currentSources` asks
    // the controller for its slots again.
    hooks.pushPendingAbState();
}

void SavedProcessorState::replaceParameters (const juce::ValueTree& migrated)
{
    // The whole tree, its own keys and its "AbState" child included, becomes the parameter state's tree; its
    // parameter writes are a preset load to everything that listens. replaceState holds the state's lock.
    const State::ScopedChangeSource source (State::ChangeSource::PresetLoad);
    parameters.replaceState (migrated);
}

}
