/*
 * Answers the page's requests about link groups, the context menu and undo. Most of them go
 * through hooks on the bridge that may be unset: occupancy and the plug-in's undo then fall back
 * to the processor, while the others answer false or an error. Groups are letters to the page and
 * numbers inside, with 0 for none and 1 for A.
 */
#include "bridge/BridgeNatives.h"

#include "link/IpcGroupName.h"
#include "plugin/BrennickWrapperAudioProcessor.h"

namespace Brennick
{
namespace
{
// Strict on purpose of matching: "a" and "AB" are refused, while empty text and "None" both mean
// no group.
bool isGroupText (const juce::String& text)
{
    if (text.isEmpty() || text == "None")
        return true;
    return text.length() == 1 && text[0] >= 'A' && text[0] <= 'Z';
}
}

juce::var BridgeNatives::requestGroupOccupancy (WebViewBridge& bridge)
{
    // Starts zeroed, so with neither a hook nor a link each group is still listed, with no peers.
    WebViewBridge::Occupancy occupancy{};
    if (bridge.getGroupOccupancy != nullptr)
        occupancy = bridge.getGroupOccupancy();
    else if (auto* owner = bridge.processor(); owner != nullptr && owner->ipcLink() != nullptr)
        occupancy = owner->ipcLink()->getGroupOccupancy();

    juce::Array<juce::var> groups;
    for (int index = 0; index < groupCount; ++index)
    {
        const auto& group = occupancy[static_cast<std::size_t> (index)];
        // Here the index counts from 0, so index 2 is "C"; the joined group below counts from 1.
        groups.add (answerObject ({{"group", juce::String::charToString (static_cast<juce::juce_wchar> ('A' + index))},
                                   {"peerCount", static_cast<int> (group.liveHolders)},
                                   {"hasWaiting", group.waiting != 0},
                                   {"isCurrent", group.current}}));
    }
    return groups;
}

juce::var BridgeNatives::setIpcGroup (WebViewBridge& bridge, const juce::String& group)
{
    if (! isGroupText (group))
        return failure ("invalidGroup");
    if (bridge.setGroup == nullptr)
        return failure ("missingIpcHandler");
    bridge.setGroup (group.isEmpty() || group == "None" ? std::uint8_t{0} : parseIpcGroup (group));
    // Refreshes the connection status at once, so the page need not wait for the next poll to hear
    // of the change.
    bridge.pollConnection();
    // Read back from the state, so the answer tells the group that is stored there, not the one
    // asked for: 3 gives "C" and 0 gives empty text.
    const auto joined = parseIpcGroup (bridge.parameterState.state.getProperty ("ipcGroup").toString());
    const auto letter =
        joined > 0 ? juce::String::charToString (static_cast<juce::juce_wchar> ('A' + joined - 1)) : juce::String();
    return answerObject ({{"ok", true}, {"group", letter}});
}

juce::var BridgeNatives::disableContextMenu (WebViewBridge& bridge)
{
    return bridge.disableContextMenu != nullptr && bridge.disableContextMenu();
}

juce::var BridgeNatives::sendDawUndo (WebViewBridge& bridge, bool redo)
{
    const auto& hook = redo ? bridge.sendDawRedo : bridge.sendDawUndo;
    return hook != nullptr && hook();
}

juce::var BridgeNatives::pluginUndo (WebViewBridge& bridge, bool redo)
{
    if (const auto& hook = redo ? bridge.pluginRedo : bridge.pluginUndo; hook != nullptr)
    {
        // The hook reports nothing back, so true means only that it was called; the fallback below
        // answers whether a step was taken.
        hook();
        return true;
    }
    auto* owner = bridge.processor();
    if (owner == nullptr)
        return false;
    auto& history = owner->historyController();
    return redo ? history.redo() : history.undo();
}

}
