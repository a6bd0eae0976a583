#include "plugin/SavedProcessorState.h"

#include "parameters/ChangeContext.h"
#include "state/StateMigration.h"
#include "support/ValueTreeBytes.h"

namespace Brennick
{
namespace
{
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
}

void SavedProcessorState::save (juce::MemoryBlock& destination)
{
    if (! rawState.isEmpty())
    {
        destination = rawState;
        return;
    }

    auto& hooks = *installedHooks;
    auto tree = parameters.copyState();
    refreshParamValues (parameters, tree);
    writeInstanceKeys (tree, group.groupText, group.preferredRole.load());
    if (const auto preset = hooks.currentPreset())
        writePresetKeys (tree, *preset);
    if (const auto record = hooks.readRoutingRecord())
        writeRoutingRecordKeys (tree, *record);

    const auto controllerSlots = restoredAb.pending ? std::nullopt : hooks.abControllerSlots();
    replaceAbStateChild (tree, buildAbStateChild (controllerSlots, restoredAb.slots.slotA, restoredAb.slots.slotB,
                                                  restoredAb.slots.activeSlot));

    juce::MemoryOutputStream stream (destination, false);
    tree.writeToStream (stream);
}

void SavedProcessorState::restore (const void* data, int sizeInBytes)
{
    const auto tree = readUsableTree (data, sizeInBytes);
    if (! tree.isValid())
        return;

    const auto migrated = State::migrateState (tree, State::readSchemaVersion (tree));
    if (! migrated.isValid())
    {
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
    const auto groupText = migrated.getProperty (StateKeys::ipcGroup).toString();
    // Only in and out are roles; anything else a file holds prefers none.
    const auto savedRole = static_cast<int> (migrated.getProperty (StateKeys::ipcRole, 0));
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
