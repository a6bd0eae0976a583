#pragma once

#include "bridge/WebViewBridge.h"

namespace Brennick
{

/** The page's argument list, read with the defaults of the native table: a missing position takes its default, a
    present one is converted the framework's way. */
class NativeArguments
{
public:
    explicit NativeArguments (const juce::Array<juce::var>& values) noexcept
        : arguments (values)
    {
    }

    juce::String text (int index, const juce::String& fallback = {}) const;
    int integer (int index, int fallback = 0) const;
    bool flag (int index) const;
    juce::var value (int index) const;

private:
    const juce::Array<juce::var>& arguments;
};

/** The bridge's native functions, grouped by subject (one source file each), and the table that registers them in
    the page's order. [message] Every handler. */
class BridgeNatives
{
public:
    static std::vector<NativeEntry> table (WebViewBridge& bridge);

    // Parameters.
    static juce::var setParameterValue (WebViewBridge&, const juce::String& id, const juce::var& value,
                                        const juce::String& source);
    static juce::var resetParameterToZero (WebViewBridge&, const juce::String& id);
    static juce::var beginNewUndoTransaction (WebViewBridge&, const juce::String& name);
    static juce::var beginGesture (WebViewBridge&, const juce::String& id, const juce::String& source);
    static juce::var endGesture (WebViewBridge&, const juce::String& id, const juce::String& source);
    static juce::var buildParameterResult (WebViewBridge&, const juce::String& id, double normalised, double requested,
                                           const juce::String& source);
    static juce::var buildParameterError (const juce::String& id, bool ok, const juce::String& source,
                                          const juce::String& error);

    // Page state.
    static juce::var requestInitialState (WebViewBridge&);

    // Groups and the context menu.
    static juce::var requestGroupOccupancy (WebViewBridge&);
    static juce::var setIpcGroup (WebViewBridge&, const juce::String& group);
    static juce::var disableContextMenu (WebViewBridge&);

    // Undo and redo.
    static juce::var sendDawUndo (WebViewBridge&, bool redo);
    static juce::var pluginUndo (WebViewBridge&, bool redo);

    // Presets.
    static juce::var getPresetState (WebViewBridge&);
    static juce::var loadPresetByIndex (WebViewBridge&, int index);
    static juce::var loadPresetRelative (WebViewBridge&, int step);
    static juce::var loadInitPreset (WebViewBridge&);
    static void savePresetAs (WebViewBridge&, NativeCompletion completion);
    static void loadPresetFromDisk (WebViewBridge&, NativeCompletion completion);
    /** Asks before a save replaces a file the chooser did not ask about. */
    static void confirmReplace (WebViewBridge&, const juce::File& file, NativeCompletion done);
    /** The answer to that question: saves over `file` when `replace`, else answers cancelled; answers
        "missingProcessor" when the preset manager is gone, and nothing when the bridge is (`live` null). */
    static void answerReplace (WebViewBridge* live, const juce::File& file, bool replace, NativeCompletion done);
    /** Answers a chooser still open as cancelled and deletes it. */
    static void cancelFileChooser (WebViewBridge&);

    // The settings clipboard.
    static juce::var copySettings (WebViewBridge&);
    static juce::var pasteSettings (WebViewBridge&);

    // The application menu.
    static juce::var getSettingsState (WebViewBridge&);
    static juce::var setDebugCaptureEnabled (bool enabled);
    static juce::var setHostUndoEchoSuppress (WebViewBridge&, bool enabled);
    static juce::var getAboutInfo();
    static juce::var openOfficialLink (const juce::String& linkId);

    // A/B.
    static juce::var performAbAction (WebViewBridge&, const juce::String& action, const juce::String& argument);

    static BrennickWrapperAudioProcessor* processorOf (WebViewBridge& bridge) { return bridge.processor(); }
};

/** An answer object: properties keep the order they are first set in. */
juce::var answerObject (std::initializer_list<std::pair<const char*, juce::var>> properties);
juce::var failure (const char* error);

}
