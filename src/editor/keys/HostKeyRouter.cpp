/*
 * Routes keys in two directions. Page natives lead to completeHostShortcutCycle(), which runs the
 * plug-in's history or posts the key to the host frame, or to forwardKeyToHost(), which injects
 * key strokes. In the other direction the browser's accelerator events drive a cycle for one Y or
 * Z chord: down, up, then release or cancel, each posted to the page as a message. The text focus
 * and capture flags set by the page decide whether either path may act, and a page load or
 * teardown clears them. Posted and delayed work holds a weak reference, because nothing here
 * cancels it.
 */
#include "editor/keys/HostKeyRouter.h"

#include "platform/SpaceClaim.h"
#include "support/Clock.h"
#include "support/SupportLog.h"

namespace Brennick::UI
{
namespace
{
using Platform::HostKeyModifiers;
using Platform::HostVirtualKey;
namespace VirtualKeys = Platform::VirtualKeys;

const juce::String logPrefix ("hostkey: ");

juce::String bit (bool value)
{
    return value ? "1" : "0";
}

bool isControlKey (std::uint32_t key)
{
    return key == 17 || key == 162 || key == 163;
}
bool isAltKey (std::uint32_t key)
{
    return key == 18 || key == 164 || key == 165;
}

// A missing argument reads as false, so the page may leave out trailing flags.
bool argumentFlag (const juce::Array<juce::var>& arguments, int index)
{
    return index < arguments.size() && static_cast<bool> (arguments.getReference (index));
}

std::optional<HostVirtualKey> virtualKeyOf (const juce::String& code)
{
    return Platform::keyCodeToVirtualKey (code.toStdString());
}

// The key a forwarding request would deliver, for telling it from the echo of one delivered before.
std::optional<HostVirtualKey> deliveredKeyOf (const juce::String& code, bool flagSet)
{
    // Mirrors forwardKeyToHost(), where both unflagged codes become the Space key. Without this a
    // "Space-up" would be looked up under its own name and not compared as Space.
    if (! flagSet && (code == "Space" || code == "Space-up"))
        return HostVirtualKey{VirtualKeys::space, false};
    return virtualKeyOf (code);
}

// Lets one completion run at a time: the first guard swaps 0 for 1, and a second one made while it
// lives tests false.
class CompletionGuard
{
public:
    explicit CompletionGuard (std::atomic<std::uint8_t>& inFlight)
        : flag (inFlight)
    {
        std::uint8_t expected = 0;
        taken = flag.compare_exchange_strong (expected, 1);
    }
    ~CompletionGuard()
    {
        // A guard that was refused must leave the flag alone, or it would open the door while the
        // first completion is still running.
        if (taken)
            flag.store (0);
    }
    CompletionGuard (const CompletionGuard&) = delete;
    CompletionGuard& operator= (const CompletionGuard&) = delete;
    explicit operator bool() const { return taken; }

private:
    std::atomic<std::uint8_t>& flag;
    bool taken = false;
};
}

// Searches depth first and returns the first match. The pointer is carried as a 64-bit integer in
// the property, so a value of another type is passed over.
void* browserControllerOf (juce::Component& webView)
{
    static const juce::Identifier property ("webView2Controller");
    if (const auto* value = webView.getProperties().getVarPointer (property); value != nullptr && value->isInt64())
        return reinterpret_cast<void*> (static_cast<juce::pointer_sized_int> (static_cast<juce::int64> (*value)));
    for (auto* child : webView.getChildren())
        if (auto* controller = browserControllerOf (*child))
            return controller;
    return nullptr;
}

HostKeyRouter::HostKeyRouter (std::unique_ptr<Platform::HostKeyboard> keyboardToUse, Hooks hooksToUse,
                              Scheduler schedulerToUse)
    : keyboard (std::move (keyboardToUse))
    , hooks (std::move (hooksToUse))
    , scheduler (std::move (schedulerToUse))
{
    jassert (keyboard != nullptr);
}

HostKeyRouter::~HostKeyRouter()
{
    teardown();
}

void HostKeyRouter::setInputFocusNative (const juce::Array<juce::var>& arguments, Completion completion)
{
    textInputFocus = argumentFlag (arguments, 0);
    completion (true);
}

void HostKeyRouter::setKeyboardCaptureNative (const juce::Array<juce::var>& arguments, Completion completion)
{
    keyboardCapture = argumentFlag (arguments, 0);
    completion (true);
}

void HostKeyRouter::forwardKeyToHostNative (const juce::Array<juce::var>& arguments, Completion completion)
{
    if (arguments.isEmpty())
    {
        completion (false);
        return;
    }
    // The arguments are code, flag, control, shift and alt, in that order: ("KeyY", true, true,
    // false, false) asks for Ctrl+Y.
    const HostKeyModifiers modifiers{argumentFlag (arguments, 2), argumentFlag (arguments, 3),
                                     argumentFlag (arguments, 4)};
    completion (forwardKeyToHost (arguments.getReference (0).toString(), argumentFlag (arguments, 1), modifiers));
}

void HostKeyRouter::completeHostShortcutCycleNative (const juce::Array<juce::var>& arguments, Completion completion)
{
    // Here the modifiers follow the code directly, with no flag between them, and all four
    // arguments are required.
    if (arguments.size() < 4)
    {
        log (logPrefix + "dom->native bad args");
        completion (false);
        return;
    }
    const auto code = arguments.getReference (0).toString();
    const HostKeyModifiers modifiers{argumentFlag (arguments, 1), argumentFlag (arguments, 2),
                                     argumentFlag (arguments, 3)};
    log (logPrefix + "dom->native " + code + " ctrl=" + bit (modifiers.control) + " shift=" + bit (modifiers.shift));
    completion (completeHostShortcutCycle (code, modifiers));
}

void HostKeyRouter::pageFinishedLoading (void* browserController)
{
    // A newly loaded page has not reported its focus or capture yet, so what the previous page
    // said must not block or swallow its keys.
    resetKeyboardState();
    installAcceleratorKeyHandler (browserController);
}

void HostKeyRouter::teardown()
{
    resetKeyboardState();
    removeAcceleratorKeyHandler();
}

// The cycle counter keeps counting so that ids stay distinct: a release check still waiting from
// before the reset cannot match a cycle started after it.
void HostKeyRouter::resetKeyboardState()
{
    textInputFocus = false;
    keyboardCapture = false;
    completionInFlight.store (0);
    ctrlDown = false;
    altDown = false;
    hostShortcutCycle = {};
}

void HostKeyRouter::installAcceleratorKeyHandler (void* browserController)
{
    if (browserController == nullptr)
        return;
    // The same controller keeps its hook, so repeated page loads do not register a second one. For
    // another controller the old hook goes before the new one is made.
    if (acceleratorHook != nullptr && acceleratorHook->controller() == browserController)
        return;
    removeAcceleratorKeyHandler();
    juce::WeakReference<HostKeyRouter> weak (this);
    acceleratorHook = Platform::hookAcceleratorKeys (browserController,
                                                     [weak] (Platform::AcceleratorKeyEvent& event)
                                                     {
                                                         if (auto* router = weak.get())
                                                             router->handleAcceleratorKey (event);
                                                     });
}

void HostKeyRouter::removeAcceleratorKeyHandler()
{
    acceleratorHook.reset();
}

// Returning false leaves the event to the browser. The order of the checks matters: own input
// first, then modifier tracking, then text focus and capture, and the cycle last.
bool HostKeyRouter::handleAcceleratorKey (Platform::AcceleratorKeyEvent& event)
{
    // Strokes this router injected can come back through the browser. They are swallowed before
    // they can change the modifier flags or start a cycle.
    if (keyboard->isOwnSyntheticInput())
    {
        event.markHandled();
        return true;
    }
    const auto reading = event.read();
    if (! reading)
        return false;
    const auto key = reading->virtualKey;
    // Modifier keys are only noted and still reach the browser.
    if (isControlKey (key))
    {
        ctrlDown = reading->down;
        return false;
    }
    if (isAltKey (key))
    {
        altDown = reading->down;
        return false;
    }
    if (key != VirtualKeys::y && key != VirtualKeys::z)
        return false;

    const auto now = keyboard->modifiersOfCurrentEvent();
    // Control and Alt count as down if either the tracked key events or the current event says so;
    // Shift is not tracked and comes from the current event alone.
    const bool control = ctrlDown || now.control;
    const bool shift = now.shift;
    const bool alt = altDown || now.alt;
    // Alt rules the chord out, which also leaves AltGr combinations alone, as Windows reports
    // AltGr as Ctrl+Alt.
    const bool chord = control && ! alt;
    // Keeps the key's later events in the cycle even when the modifiers have changed: if Ctrl is
    // let go before Z, the Z release is no chord but still has to send "up".
    const bool sameCycle = hostShortcutCycle.active && hostShortcutCycle.virtualKey == std::int32_t (key);

    if (reading->down)
        log (logPrefix + "accel vk=" + juce::String (key) + " ctrl=" + bit (control) + " shift=" + bit (shift) +
             " alt=" + bit (alt) + " chord=" + bit (chord) + " text=" + bit (textInputFocus) +
             " capture=" + bit (keyboardCapture));

    // While a text field has the focus, the browser's own text undo should get the key, so the
    // event stays unhandled and a running cycle is called off.
    if (textInputFocus)
    {
        if (sameCycle)
            endCycleWith ("cancel");
        return false;
    }
    // Capture is tested before the chord, so a plain Y or Z is withheld from the browser too.
    if (keyboardCapture)
    {
        event.markHandled();
        if (sameCycle)
            endCycleWith ("cancel");
        return true;
    }
    // The event is marked only for a chord or the running cycle. If marking fails the browser
    // still acts on the key, so no phase is sent.
    if ((! chord && ! sameCycle) || ! event.markHandled())
        return false;

    auto& cycle = hostShortcutCycle;
    if (reading->down && ! cycle.active)
    {
        // A repeat without a cycle means the key was already down, for example Z held before Ctrl
        // was pressed. It is swallowed but starts nothing.
        if (reading->wasKeyDown)
            return true;
        // The modifiers are fixed at the first press; every phase reports them and the release
        // check compares against them. A press at 10000 ms gets a deadline of 15000 ms.
        cycle = {true,  false, std::int32_t (key), key == VirtualKeys::y ? "KeyY" : "KeyZ",       control,
                 shift, alt,   ++cycleCounter,     Clock::system().nowMsHiRes() + cycleDeadlineMs};
        sendHostShortcutPhase ("down", cycle, false);
    }
    else if (reading->down && sameCycle)
    {
        sendHostShortcutPhase ("down", cycle, reading->wasKeyDown);
    }
    else if (reading->down && chord)
    {
        // The other key was pressed while a cycle was running: Y during a Ctrl+Z cycle cancels the
        // cycle for Z, and this press opens none of its own.
        endCycleWith ("cancel");
    }
    else if (! reading->down && sameCycle)
    {
        // Letting the key go does not end the cycle. It stays active until its modifiers are up
        // too, which is polled from here on.
        cycle.keyReleased = true;
        sendHostShortcutPhase ("up", cycle, false);
        watchShortcutRelease (cycle.cycleId);
    }
    return true;
}

void HostKeyRouter::endCycleWith (const juce::String& phase)
{
    // Only the active mark is cleared; code, modifiers and id stay, because the closing message is
    // built from them.
    hostShortcutCycle.active = false;
    sendHostShortcutPhase (phase, hostShortcutCycle, false);
}

// The payload is filled now and emitted later, so changes to the cycle in between do not alter a
// message already on its way.
void HostKeyRouter::sendHostShortcutPhase (const juce::String& phase, const Cycle& of, bool repeat)
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("phase", phase);
    payload->setProperty ("code", of.code);
    payload->setProperty ("control", of.control);
    payload->setProperty ("shift", of.shift);
    payload->setProperty ("alt", of.alt);
    payload->setProperty ("repeat", repeat);
    payload->setProperty ("cycleId", juce::var (static_cast<juce::int64> (of.cycleId)));
    juce::var message (payload);

    juce::WeakReference<HostKeyRouter> weak (this);
    const auto code = of.code;
    // Copied so that a dropped message can still be logged after the router is gone.
    auto logLine = hooks.log;
    post (
        [weak, message, phase, code, logLine]
        {
            auto* router = weak.get();
            // Empty both when the router is gone and when there is no web view. A hidden web view
            // is still sent the message; its visibility only goes into the log.
            const auto visible = router != nullptr && router->hooks.webViewVisibility
                                     ? router->hooks.webViewVisibility()
                                     : std::optional<bool>{};
            if (! visible)
            {
                const auto line = logPrefix + "phase->dom dropped (no webview) " + phase + " " + code;
                logLine ? logLine (line) : logSupportLine (line);
                return;
            }
            router->log (logPrefix + "phase->dom " + phase + " " + code + " visible=" + bit (*visible));
            if (router->hooks.emitHostShortcut)
                router->hooks.emitHostShortcut (message);
        });
}

void HostKeyRouter::watchShortcutRelease (std::uint64_t cycleId)
{
    juce::WeakReference<HostKeyRouter> weak (this);
    callAfter (releaseCheckMs,
               [weak, cycleId]
               {
                   if (auto* router = weak.get())
                       router->checkShortcutRelease (cycleId);
               });
}

void HostKeyRouter::checkShortcutRelease (std::uint64_t cycleId)
{
    const auto& cycle = hostShortcutCycle;
    // Drops a check whose cycle has ended or been replaced by a newer one.
    if (! cycle.active || cycle.cycleId != cycleId || ! cycle.keyReleased)
        return;
    const auto held = keyboard->modifiersHeldNow();
    // Only modifiers the cycle began with can keep it open; a Shift pressed afterwards does not.
    const bool stillHeld = (cycle.control && held.control) || (cycle.shift && held.shift) || (cycle.alt && held.alt);
    if (! stillHeld)
    {
        // A modifier's key-up may have gone to another window. Clearing the flags keeps a later
        // plain Z from being read as Ctrl+Z.
        ctrlDown = false;
        altDown = false;
        endCycleWith ("release");
    }
    else if (Clock::system().nowMsHiRes() < cycle.deadline)
        watchShortcutRelease (cycleId);
    else
        endCycleWith ("cancel");
}

bool HostKeyRouter::completeHostShortcutCycle (const juce::String& code, HostKeyModifiers modifiers)
{
    CompletionGuard guard (completionInFlight);
    if (! guard)
    {
        log (logPrefix + "complete rejected (in flight) " + code);
        return false;
    }
    return completeChecked (code, modifiers);
}

bool HostKeyRouter::completeChecked (const juce::String& code, HostKeyModifiers modifiers)
{
    if (textInputFocus || keyboardCapture)
    {
        log (logPrefix + "complete rejected (text/capture) " + code);
        return false;
    }
    const auto key = virtualKeyOf (code);
    if (! key)
    {
        log (logPrefix + "complete rejected (unknown code) " + code);
        return false;
    }
    // Handled before the echo and Space checks, as nothing is sent to the host: Ctrl+Z undoes,
    // Ctrl+Shift+Z and Ctrl+Y redo. The answer is true even if no history hook is set.
    if (modifiers.control && ! modifiers.alt &&
        (key->virtualKey == VirtualKeys::z || key->virtualKey == VirtualKeys::y))
    {
        undoOrRedo (key->virtualKey == VirtualKeys::y || modifiers.shift);
        return true;
    }
    // A key delivered to the host can show up in the page again; posting it once more would make
    // it go round in circles.
    if (keyboard->isEchoOfDeliveredKey (*key))
    {
        log (logPrefix + "complete rejected (own delivery) " + code);
        return false;
    }
    // The claim comes after the other checks, so a Space refused for another reason does not use
    // it up.
    if (key->virtualKey == VirtualKeys::space && ! modifiers.any() && ! claimSpace())
    {
        log (logPrefix + "complete rejected (global Space duplicate)");
        return false;
    }
    return postKeyToHostFrame (*key, modifiers);
}

bool HostKeyRouter::claimSpace() const
{
    return hooks.claimSpace ? hooks.claimSpace() : Platform::claimGlobalSpace();
}

void HostKeyRouter::undoOrRedo (bool redo)
{
    log (logPrefix + "plugin-history " + (redo ? "redo" : "undo"));
    const auto& run = redo ? hooks.redoPluginHistory : hooks.undoPluginHistory;
    if (run)
        run();
}

bool HostKeyRouter::postKeyToHostFrame (HostVirtualKey key, HostKeyModifiers modifiers)
{
    const auto posted = keyboard->postToHostFrame (key, modifiers);
    // No window to post to and a post that failed both answer false, but they are logged
    // differently.
    if (! posted.targetFound)
    {
        log (logPrefix + "post failed - no host frame");
        return false;
    }
    log (logPrefix + "posted vk=" + juce::String (key.virtualKey) + " ctrl=" + bit (modifiers.control) + " shift=" +
         bit (modifiers.shift) + " alt=" + bit (modifiers.alt) + " bracket=" + juce::String (modifiers.count()) +
         " target=" + juce::String (posted.targetClass) + " ok=" + bit (posted.ok));
    return posted.ok;
}

bool HostKeyRouter::forwardKeyToHost (const juce::String& code, bool flagSet, HostKeyModifiers modifiers)
{
    if (keyboard->isOwnSyntheticInput())
        return false;
    if (const auto delivered = deliveredKeyOf (code, flagSet); delivered && keyboard->isEchoOfDeliveredKey (*delivered))
        return false;
    const HostVirtualKey space{VirtualKeys::space, false};
    // Press and release of Space are injected separately, each when the page reports it, so the
    // host sees how long the key is held. The keys below go out as complete taps or chords.
    if (! flagSet && code == "Space")
        return keyboard->inject ({{space, true}});
    if (! flagSet && code == "Space-up")
        return keyboard->inject ({{space, false}});
    if (flagSet && code == "KeyY" && modifiers.control && ! modifiers.shift && ! modifiers.alt)
        return keyboard->inject (Platform::chordStrokes ({VirtualKeys::y, false}, modifiers));
    const auto key = virtualKeyOf (code);
    if (! key)
        return false;
    return keyboard->inject (modifiers.any() ? Platform::chordStrokes (*key, modifiers) : Platform::tapStrokes (*key));
}

bool HostKeyRouter::sendUndoRedoChord (bool redo)
{
    return keyboard->inject (Platform::chordStrokes ({VirtualKeys::z, false}, {true, redo, false}));
}

void HostKeyRouter::log (const juce::String& line) const
{
    if (hooks.log)
        hooks.log (line);
    else
        logSupportLine (line);
}

// The work may run after this router is destroyed, so callers capture a weak reference and not
// `this`.
void HostKeyRouter::post (std::function<void()> work) const
{
    if (scheduler.post)
        scheduler.post (std::move (work));
    else
        juce::MessageManager::callAsync (std::move (work));
}

void HostKeyRouter::callAfter (int delayMs, std::function<void()> work) const
{
    if (scheduler.callAfter)
        scheduler.callAfter (delayMs, std::move (work));
    else
        juce::Timer::callAfterDelay (delayMs, std::move (work));
}
}
