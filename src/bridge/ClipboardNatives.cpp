/*
 * Carries the plug-in's settings through the clipboard as a JSON object with the preset tree
 * inside it as XML text. Copying builds the tree from the live parameters and wraps it. Pasting
 * unwraps in the opposite order, each layer with its own error, and hands the tree to the preset
 * manager; after a successful load the bridge pushes the new state to the page.
 */
#include "bridge/BridgeNatives.h"

#include "plugin/BrennickWrapperAudioProcessor.h"
#include "state/PresetDocument.h"
#include "state/PresetManager.h"
#include "support/BoundedJson.h"
#include "support/BoundedXml.h"

namespace Brennick
{
namespace
{
// Written by a copy and compared on a paste, so the two must stay equal; changing it makes
// settings copied earlier unreadable.
const juce::String clipboardFormat = "brnnck-settings-json";
const juce::String clipboardPresetName = "Clipboard Settings";
}

juce::var BridgeNatives::copySettings (WebViewBridge& bridge)
{
    auto* owner = bridge.processor();
    if (owner == nullptr)
        return failure ("missingProcessor");
    const auto tree = State::buildPresetTree (bridge.parameterState, clipboardPresetName, {});
    const auto xml = tree.createXml();
    if (xml == nullptr)
        return failure ("stateSerialiseFailed");
    // The flag puts the JSON on one line, and 15 limits the decimal places.
    const auto text = juce::JSON::toString (
        answerObject (
            {{"format", clipboardFormat}, {"version", 1}, {"pluginVersion", "1.0.0"}, {"stateXml", xml->toString()}}),
        true, 15);
    bridge.clipboard.copy (text);
    return answerObject ({{"ok", true}, {"format", clipboardFormat}});
}

juce::var BridgeNatives::pasteSettings (WebViewBridge& bridge)
{
    auto* owner = bridge.processor();
    if (owner == nullptr || owner->presetManager() == nullptr)
        return failure ("missingProcessor");
    // The guard and the notice come before the clipboard is read, so they also take place for a
    // paste that is then refused.
    bridge.openApplyGuard();
    owner->notifyProgrammaticStateChange();

    const auto parsed = parseBoundedJson (bridge.clipboard.read());
    if (! parsed.has_value())
        return failure ("invalidClipboardJson");
    if (! parsed->isObject() || (*parsed)["format"].toString() != clipboardFormat)
        return failure ("unsupportedClipboardFormat");
    // A missing property reads as empty text and ends in the same error as XML that does not
    // parse.
    const auto stateXml = (*parsed)["stateXml"].toString();
    const auto element = stateXml.isEmpty() ? nullptr : parseBoundedXml (stateXml);
    if (element == nullptr)
        return failure ("invalidClipboardState");

    auto& presets = *owner->presetManager();
    const bool ok = presets.pasteSettings (juce::ValueTree::fromXml (*element), clipboardPresetName);
    // The preset list is in the answer whether or not the paste worked.
    auto answer = answerObject ({{"ok", ok}, {"preset", presets.getPresetListJson()}});
    if (! ok)
    {
        answer.getDynamicObject()->setProperty ("error", "pasteSettingsFailed");
        return answer;
    }
    return bridge.pushStateAfterLoad (answer);
}

}
