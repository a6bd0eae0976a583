#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace Brennick
{
class RetirableTimer;
}

namespace Brennick::UI
{

/** The editor window's UI scale: follows host resizes (saved 180 ms after the last one), page requests (kept for the
    editor's life, never saved by themselves) and the page's save-as-default (saved at once).
    [message] Every function. */
class WindowScale final
{
public:
    struct Hooks
    {
        /** Sets the window's size directly. */
        std::function<void (int width, int height)> setSize;
        /** Sets the window's size through its constrainer (limits and aspect ratio). */
        std::function<void (juce::Rectangle<int> bounds)> setBoundsConstrained;
        std::function<juce::Rectangle<int>()> getBounds;
        /** Tells the page the scale, when it can hear. */
        std::function<void (float scale)> pushToPage;
    };

    explicit WindowScale (Hooks hooks);
    ~WindowScale();

    WindowScale (const WindowScale&) = delete;
    WindowScale& operator= (const WindowScale&) = delete;

    /** Reads the saved scale and sizes the window for it. */
    void applySavedScale();
    /** The window's resized(): a host or user resize changes and (later) saves the scale. */
    void handleResized (int width, int height);
    /** The setUiScale native. */
    juce::var handleSetUiScaleRequest (const juce::var& argument);
    /** The saveUiScaleAsDefault native. */
    juce::var saveUiScaleAsDefault();
    juce::var getUiScaleState (bool savedAsDefault) const;
    /** Teardown: a scale still waiting for its save is saved now. */
    void saveIfDirty();

    float currentScale() const noexcept { return scale; }
    bool isDirty() const noexcept { return scaleDirty; }

private:
    void saveDelayElapsed();
    juce::Rectangle<int> boundsForScale (float newScale) const;

    Hooks hooks;
    float scale = 1.0f;
    juce::Point<int> lastSize;
    bool applyingScale = false;
    bool scaleDirty = false;
    /** The sizes around the last page request (before and after it). A host that reports either back later, after
        the request has finished, is answering the request and has not resized anything. */
    std::optional<std::pair<juce::Point<int>, juce::Point<int>>> pageRequestSizes;
    /** The save delay, on a timer a test can step. */
    std::shared_ptr<RetirableTimer> saveTimer;
};

}
