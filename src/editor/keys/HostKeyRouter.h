#pragma once

#include "platform/AcceleratorKeys.h"
#include "platform/HostKeyboard.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Brennick::UI
{
/** [message] The browser controller the framework's Windows backend publishes on the web view component (property
    "webView2Controller"), searched on the component and its children; null where there is none (other backends,
    or before the browser is up). Not owned. */
void* browserControllerOf (juce::Component& webView);

/** The editor's half of the keyboard routing. The page hands over the keys the host should see; Ctrl+Z and Ctrl+Y
    become the plug-in's own undo and redo, a plain Space is claimed against every other open editor first, and any
    other key is delivered to the host's window. Where the browser reports its accelerator keys (Windows), Ctrl+Z
    and Ctrl+Y pressed in the page are kept from the browser and run through a host-shortcut cycle whose phases the
    page is told.

    One per editor, owned by it. [message] Everything, including the posted and delayed work, which does nothing
    once the router is gone. */
class HostKeyRouter
{
public:
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

    struct Hooks
    {
        std::function<void()> undoPluginHistory;
        std::function<void()> redoPluginHistory;
        /** None while the editor has no web view; else whether the web view is visible. */
        std::function<std::optional<bool>()> webViewVisibility;
        /** Emits "brnnckNativeHostShortcut" with the payload through the web view. */
        std::function<void (const juce::var& payload)> emitHostShortcut;
        /** Empty: the shared Space claim of the user's session. */
        std::function<bool()> claimSpace;
        /** Empty: the support log. */
        std::function<void (const juce::String& line)> log;
    };

    /** How later work is run; empty members use the message manager and the framework's one-shot timer. */
    struct Scheduler
    {
        std::function<void (std::function<void()>)> post;
        std::function<void (int delayMs, std::function<void()>)> callAfter;
    };

    struct Cycle
    {
        bool active = false;
        bool keyReleased = false;
        std::int32_t virtualKey = 0;
        juce::String code;
        bool control = false;
        bool shift = false;
        bool alt = false;
        std::uint64_t cycleId = 0;
        double deadline = 0.0; ///< milliseconds on the system clock
    };

    static constexpr double cycleDeadlineMs = 5000.0;
    static constexpr int releaseCheckMs = 5;

    HostKeyRouter (std::unique_ptr<Platform::HostKeyboard> keyboard, Hooks hooks, Scheduler scheduler = {});
    ~HostKeyRouter();
    HostKeyRouter (const HostKeyRouter&) = delete;
    HostKeyRouter& operator= (const HostKeyRouter&) = delete;

    // The page's natives, each answering exactly once.
    void setInputFocusNative (const juce::Array<juce::var>& arguments, Completion completion);
    void setKeyboardCaptureNative (const juce::Array<juce::var>& arguments, Completion completion);
    void forwardKeyToHostNative (const juce::Array<juce::var>& arguments, Completion completion);
    void completeHostShortcutCycleNative (const juce::Array<juce::var>& arguments, Completion completion);

    /** The page finished loading: all keyboard state back to rest (the cycle counter excepted), then the
        accelerator handler (re)registered on `browserController` (may be null). */
    void pageFinishedLoading (void* browserController);

    /** The editor closes: keyboard state cleared and the accelerator handler removed. */
    void teardown();

    bool forwardKeyToHost (const juce::String& code, bool flag, Platform::HostKeyModifiers modifiers);
    bool completeHostShortcutCycle (const juce::String& code, Platform::HostKeyModifiers modifiers);
    /** Ctrl+Z, or with `redo` Ctrl+Shift+Z, injected into the host's window. */
    bool sendUndoRedoChord (bool redo);

    /** One accelerator-key event of the browser; true when it acted on it. */
    bool handleAcceleratorKey (Platform::AcceleratorKeyEvent& event);

    bool hasAcceleratorHandler() const { return acceleratorHook != nullptr; }
    const Cycle& cycle() const { return hostShortcutCycle; }
    std::uint64_t cycles() const { return cycleCounter; }
    bool textFocus() const { return textInputFocus; }
    bool capture() const { return keyboardCapture; }

private:
    void installAcceleratorKeyHandler (void* browserController);
    void removeAcceleratorKeyHandler();
    void resetKeyboardState();
    void sendHostShortcutPhase (const juce::String& phase, const Cycle& of, bool repeat);
    void endCycleWith (const juce::String& phase);
    void watchShortcutRelease (std::uint64_t cycleId);
    void checkShortcutRelease (std::uint64_t cycleId);
    bool postKeyToHostFrame (Platform::HostVirtualKey key, Platform::HostKeyModifiers modifiers);
    bool completeChecked (const juce::String& code, Platform::HostKeyModifiers modifiers);
    bool claimSpace() const;
    void undoOrRedo (bool redo);
    void log (const juce::String& line) const;
    void post (std::function<void()> work) const;
    void callAfter (int delayMs, std::function<void()> work) const;

    std::unique_ptr<Platform::HostKeyboard> keyboard;
    Hooks hooks;
    Scheduler scheduler;

    bool keyboardCapture = false;
    bool textInputFocus = false;
    bool ctrlDown = false;
    bool altDown = false;
    std::atomic<std::uint8_t> completionInFlight{0};
    Cycle hostShortcutCycle;
    std::uint64_t cycleCounter = 0;
    std::unique_ptr<Platform::AcceleratorKeyHook> acceleratorHook;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HostKeyRouter)
};
}
