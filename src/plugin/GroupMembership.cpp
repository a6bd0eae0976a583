/*
 * Brings the joined group number, the saved group text and the tree's property into step while the
 * link connects and disconnects. A group chosen by the tree, a caller or the standalone start goes
 * through `applyLocked`; one the link found by itself goes through `adoptJoinedGroup`. The private
 * helpers and the functions named Locked expect the caller to hold the group mutex, which is not
 * recursive, so they must not call the public functions that lock it.
 */
#include "plugin/GroupMembership.h"

#include "link/IpcCoordinator.h"
#include "link/IpcGroupName.h"
#include "plugin/ProcessorStateTree.h"

namespace Brennick
{

void GroupMembership::syncWithTree()
{
    // A busy lock skips this round and loses nothing, because the next call compares the tree with
    // the text afresh.
    const std::unique_lock lock (groupMutex, std::try_to_lock);
    if (! lock)
        return;
    auto* link = hooks.link();
    if (link == nullptr)
        return;

    // The fallback is the text itself, so a missing property reads as no change, while a property
    // that is present but empty differs from "B" and is applied.
    const auto text = groupProperty (groupPreference.groupText);
    if (text != groupPreference.groupText)
        applyLocked (parseIpcGroup (text), false);
    else if (link->retryFailedConnect())
        adoptJoinedGroup();
    else if (! link->isBackingOff())
        autoJoinLocked();

    // An unassigned link does not overwrite the preference, so the role last held is still asked
    // for at the next connect.
    if (const auto held = link->roleToSave(); held != LinkRole::unassigned)
        groupPreference.preferredRole.store (static_cast<std::uint8_t> (held), std::memory_order_relaxed);
}

void GroupMembership::joinOnPrepare()
{
    const std::lock_guard lock (groupMutex);
    if (isStandaloneApplication() && hooks.link() != nullptr && groupNumber == 0 && groupProperty ({}).isEmpty() &&
        groupPreference.groupText.isEmpty())
        applyLocked (1, false);
    else
        autoJoinLocked();
}

void GroupMembership::apply (std::uint8_t group, bool skipRelink)
{
    const std::lock_guard lock (groupMutex);
    applyLocked (group, skipRelink);
}

void GroupMembership::applyLocked (std::uint8_t group, bool skipRelink)
{
    auto* link = hooks.link();
    if (link == nullptr)
        return;
    // Set before the early return below, so choosing no group while already in none still stops
    // the automatic join. Choosing a group clears it.
    explicitNone = group == 0;
    const auto name = ipcGroupText (group);
    const auto preferred = preferredRole();
    const bool rolePreferred = preferred == LinkRole::unassigned || link->role() == preferred;

    // A group already joined with the role it should have only needs its texts brought in step.
    if (group == groupNumber && (group == 0 || (link->role() != LinkRole::unassigned && rolePreferred)))
    {
        groupPreference.groupText = name;
        writeGroupProperty();
        return;
    }

    // Both facts are taken before the disconnect and before the number changes. A mapped link
    // moving from group 1 to 2 gets neither mirroring nor a hold.
    const bool wasMapped = link->hasMappedBlock();
    const bool firstJoin = ! wasMapped && groupNumber == 0;
    link->disconnect();
    hooks.resetLink();
    groupNumber = group;
    if (group == 0)
    {
        groupPreference.groupText = {};
    }
    else
    {
        if (firstJoin && ! skipRelink)
            hooks.mirrorOutGains();
        link->connectToGroup (group, preferred);
        groupPreference.groupText = name;
        // This also covers an unmapped link that moves from group 3 to 4: that is no first join,
        // so nothing is mirrored, but the hold is armed.
        if (! wasMapped)
            holdPeerGainsAfterFirstJoin();
    }
    writeGroupProperty();
}

void GroupMembership::autoJoinLocked()
{
    const bool pluginHost = host == juce::AudioProcessor::wrapperType_VST3 ||
                            host == juce::AudioProcessor::wrapperType_AudioUnit ||
                            host == juce::AudioProcessor::wrapperType_AudioUnitv3;
    auto* link = hooks.link();
    // A group known from the number, the text or the tree blocks the automatic choice, so a
    // restored text is not overridden before it has been joined.
    if (explicitNone || link == nullptr || link->hasMappedBlock() || ! pluginHost || groupNumber != 0 ||
        groupPreference.groupText.isNotEmpty() || groupProperty ({}).isNotEmpty())
        return;

    // With 0 no group is named; `adoptJoinedGroup` reads back what the link got and changes
    // nothing if that is still 0.
    link->connectToGroup (0, preferredRole());
    adoptJoinedGroup();
}

/** A group the link joined by itself (the automatic choice, or a retry of a connect that failed) becomes the
    instance's group, as if chosen. Nothing is relinked or held back: a chosen group armed its hold when chosen. */
void GroupMembership::adoptJoinedGroup()
{
    const auto joined = hooks.link()->group();
    if (joined == 0 || joined == groupNumber)
        return;
    groupNumber = joined;
    groupPreference.groupText = ipcGroupText (joined);
    writeGroupProperty();
    hooks.resetLink();
}

/** For a moment after the first join the out gains just mirrored from the in gains stand; the peer's gains wait. */
void GroupMembership::holdPeerGainsAfterFirstJoin()
{
    hooks.link()->changes().armRelinkHold();
    hooks.snapshotGains();
}

juce::String GroupMembership::groupProperty (const juce::String& fallback) const
{
    return parameters.state.getProperty (StateKeys::ipcGroup, fallback).toString();
}

void GroupMembership::writeGroupProperty()
{
    // A missing property and an empty text compare equal, so having no group adds no property to a
    // tree without one.
    if (groupProperty ({}) != groupPreference.groupText)
        parameters.state.setProperty (StateKeys::ipcGroup, groupPreference.groupText, nullptr);
}

juce::String GroupMembership::text() const
{
    const std::lock_guard lock (groupMutex);
    return groupPreference.groupText;
}

void GroupMembership::setText (const juce::String& text)
{
    const std::lock_guard lock (groupMutex);
    groupPreference.groupText = text;
}

std::uint8_t GroupMembership::number() const
{
    const std::lock_guard lock (groupMutex);
    return groupNumber;
}

LinkRole GroupMembership::preferredRole() const noexcept
{
    return linkRoleFrom (groupPreference.preferredRole.load (std::memory_order_relaxed));
}

void GroupMembership::setPreferredRole (LinkRole role) noexcept
{
    groupPreference.preferredRole.store (static_cast<std::uint8_t> (role), std::memory_order_relaxed);
}

bool GroupMembership::isStandaloneApplication() const
{
    return host == juce::AudioProcessor::wrapperType_Standalone && juce::JUCEApplicationBase::getInstance() != nullptr;
}

}
