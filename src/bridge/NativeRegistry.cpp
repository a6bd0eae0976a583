/*
 * Turns calls from the page into calls on the bridge. BridgeNatives::table pairs function names
 * with handlers, most of them wrapped by immediate, which puts the raw argument array behind
 * NativeArguments, runs the handler and completes the call with its answer before returning.
 * NativeArguments reads by position and falls back when an argument is missing, so handlers need
 * no length checks of their own. answerObject and failure build the small objects that go back to
 * the page.
 */
#include "bridge/BridgeNatives.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Brennick
{
namespace
{
using Handler = std::function<juce::var (const NativeArguments&)>;

// Adapts a handler that returns its answer to the completion style of NativeEntry. The completion
// runs exactly once, after the handler returns and on the same thread. The NativeArguments is a
// temporary that ends with the call, so a handler must not keep a reference to it.
NativeEntry immediate (const char* name, Handler handler)
{
    return {name, [handler = std::move (handler)] (const juce::Array<juce::var>& values, NativeCompletion done)
            { done (handler (NativeArguments (values))); }};
}
}

juce::String NativeArguments::text (int index, const juce::String& fallback) const
{
    // The check rejects negative indexes as well as those past the end, so getReference never sees
    // an index out of bounds.
    return juce::isPositiveAndBelow (index, arguments.size()) ? arguments.getReference (index).toString() : fallback;
}

int NativeArguments::integer (int index, int fallback) const
{
    if (! juce::isPositiveAndBelow (index, arguments.size()))
        return fallback;
    const auto& value = arguments.getReference (index);
    // Ints, bools, text and void go through the conversion of juce::var itself; the two wider
    // number types need the range handling below.
    if (! value.isDouble() && ! value.isInt64())
        return static_cast<int> (value);
    // A number from the page may lie outside the type: it is held to it, and one that is no number reads as 0.
    if (value.isInt64())
        return static_cast<int> (std::clamp (static_cast<juce::int64> (value),
                                             static_cast<juce::int64> (std::numeric_limits<int>::min()),
                                             static_cast<juce::int64> (std::numeric_limits<int>::max())));
    const auto number = static_cast<double> (value);
    if (! std::isfinite (number))
        return 0;
    // The fraction is dropped before the limits apply, and the limits apply before the cast,
    // because casting a double outside the range of int is undefined. So -2.7 gives -2 and 3.0e10
    // gives 2147483647.
    return static_cast<int> (juce::jlimit (static_cast<double> (std::numeric_limits<int>::min()),
                                           static_cast<double> (std::numeric_limits<int>::max()), std::trunc (number)));
}

bool NativeArguments::flag (int index) const
{
    // A missing argument reads as false.
    return juce::isPositiveAndBelow (index, arguments.size()) && static_cast<bool> (arguments.getReference (index));
}

juce::var NativeArguments::value (int index) const
{
    return juce::isPositiveAndBelow (index, arguments.size()) ? arguments.getReference (index) : juce::var();
}

juce::var answerObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // The object is reference counted: the returned var takes the first reference, so nothing here
    // deletes it.
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        object->setProperty (key, value);
    return juce::var (object);
}

juce::var failure (const char* error)
{
    return answerObject ({{"ok", false}, {"error", error}});
}

std::vector<NativeEntry> BridgeNatives::table (WebViewBridge& bridge)
{
    // The handlers capture this plain pointer, which keeps nothing alive: the bridge has to
    // outlive the returned entries and any call made through them.
    auto* b = &bridge;
    using A = const NativeArguments&;
    // The names are what the page calls, so renaming one breaks the page without a compile error.
    // savePresetAs and loadPresetFromDisk receive the completion itself and can answer after they
    // return; the other entries answer at once. menuLoadInitPreset and menuResetAll share one
    // handler.
    return {
        immediate ("setParameterValue",
                   [b] (A a) { return setParameterValue (*b, a.text (0), a.value (1), a.text (2, "ui")); }),
        immediate ("rapidKnobLog",
                   [] (A) {
                       return answerObject ({{"ok", true}});
                   }),
        immediate ("resetParameterToZero", [b] (A a) { return resetParameterToZero (*b, a.text (0)); }),
        immediate ("brnnckBeginNewUndoTransaction", [b] (A a) { return beginNewUndoTransaction (*b, a.text (0)); }),
        immediate ("beginGesture", [b] (A a) { return beginGesture (*b, a.text (0), a.text (1, "ui")); }),
        immediate ("endGesture", [b] (A a) { return endGesture (*b, a.text (0), a.text (1, "ui")); }),
        immediate ("resetMeterMaxSide", [b] (A a) { return b->resetMeterMaxSide (a.text (0)); }),
        immediate ("requestInitialState", [b] (A) { return requestInitialState (*b); }),
        immediate ("acknowledgeStateRevision", [b] (A a) { return b->acknowledgeStateRevision (a.value (0)); }),
        immediate ("brnnckRequestGroupOccupancy", [b] (A) { return requestGroupOccupancy (*b); }),
        immediate ("brnnckSendDawUndo", [b] (A) { return sendDawUndo (*b, false); }),
        immediate ("brnnckSendDawRedo", [b] (A) { return sendDawUndo (*b, true); }),
        immediate ("brnnckPluginUndo", [b] (A) { return pluginUndo (*b, false); }),
        immediate ("brnnckPluginRedo", [b] (A) { return pluginUndo (*b, true); }),
        immediate ("getPresetState", [b] (A) { return getPresetState (*b); }),
        immediate ("loadPresetByIndex", [b] (A a) { return loadPresetByIndex (*b, a.integer (0)); }),
        immediate ("loadPresetRelative", [b] (A a) { return loadPresetRelative (*b, a.integer (0)); }),
        immediate ("menuLoadInitPreset", [b] (A) { return loadInitPreset (*b); }),
        {"menuSavePresetAs",
         [b] (const juce::Array<juce::var>&, NativeCompletion done) { savePresetAs (*b, std::move (done)); }},
        {"menuLoadPresetFromDisk",
         [b] (const juce::Array<juce::var>&, NativeCompletion done) { loadPresetFromDisk (*b, std::move (done)); }},
        immediate ("menuCopySettings", [b] (A) { return copySettings (*b); }),
        immediate ("menuPasteSettings", [b] (A) { return pasteSettings (*b); }),
        immediate ("menuResetAll", [b] (A) { return loadInitPreset (*b); }),
        immediate ("menuGetSettingsState", [b] (A) { return getSettingsState (*b); }),
        immediate ("menuSetDebugCaptureEnabled", [] (A a) { return setDebugCaptureEnabled (a.flag (0)); }),
        immediate ("menuSetHostUndoEchoSuppress", [b] (A a) { return setHostUndoEchoSuppress (*b, a.flag (0)); }),
        immediate ("menuGetAboutInfo", [] (A) { return getAboutInfo(); }),
        immediate ("menuOpenOfficialLink", [] (A a) { return openOfficialLink (a.text (0)); }),
        immediate ("setIpcGroup", [b] (A a) { return setIpcGroup (*b, a.text (0)); }),
        immediate ("performAbAction", [b] (A a) { return performAbAction (*b, a.text (0), a.text (1)); }),
        immediate ("disableContextMenu", [b] (A) { return disableContextMenu (*b); }),
    };
}

}
