/*
 * Keeps the page in step with the plug-in by evaluating scripts on the attached `PageChannel`.
 * Timers drive the periodic work: link status, dirty parameter bits, delayed patches and meters.
 * Each script's result comes back to `handleEvaluationResult`, where a success marks the page
 * ready and repeated failures lead to a full resend. The lock covers the channel pointer, the
 * ready flag and the value maps, and is released before a script is evaluated.
 */
#include "bridge/WebViewBridge.h"

#include "bridge/BridgeNatives.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "support/Clock.h"
#include "support/RetirableTimer.h"

#include <cmath>

namespace Brennick
{
namespace
{
constexpr int connectionPollMs = 100;
constexpr int meterPollMs = 16;
constexpr std::int64_t applyGuardMs = 120;
constexpr std::uint32_t failuresBeforeResync = 3;

/** One display frame, rounded up: the dirty-bit poll and the longest patch delay. */
const int framePeriodMs = std::max (1, static_cast<int> (std::ceil (1000.0 / 60.0)));

juce::String toJson (const juce::var& value)
{
    return juce::JSON::toString (value, false, 15);
}
}

WebViewBridge::WebViewBridge (juce::AudioProcessorValueTreeState& state, std::function<std::uint8_t()> connectionHook,
                              AbAccess* ab, std::function<bool()> contextMenuHook,
                              std::function<void (std::uint8_t)> groupHook, std::function<std::uint8_t()> roleHook,
                              std::function<Occupancy()> occupancyHook, std::function<bool()> dawUndoHook,
                              std::function<bool()> dawRedoHook, std::function<void()> pluginUndoHook,
                              std::function<void()> pluginRedoHook)
    : parameterState (state)
    , getConnectionState (std::move (connectionHook))
    , getRole (std::move (roleHook))
    , getGroupOccupancy (std::move (occupancyHook))
    , disableContextMenu (std::move (contextMenuHook))
    , setGroup (std::move (groupHook))
    , sendDawUndo (std::move (dawUndoHook))
    , sendDawRedo (std::move (dawRedoHook))
    , pluginUndo (std::move (pluginUndoHook))
    , pluginRedo (std::move (pluginRedoHook))
    , abState (ab)
{
    // Ids that the parameter tree does not know are skipped.
    for (const auto& id : bridgeParameterIds())
        if (parameterState.getParameter (id) != nullptr)
            parameterState.addParameterListener (id, this);
    if (abState != nullptr)
        abState->addListener (this);
    natives = BridgeNatives::table (*this);
    // The callbacks hold a plain `this`, so the destructor has to retire each timer. The patch
    // timer is created here but not started.
    for (const auto id : {patchTimer, connectionTimer, dirtyBitTimer, meterTimer})
        timers[id] = RetirableTimer::create ([this, id] { timerCallback (id); });
    startBridgeTimer (connectionTimer, connectionPollMs);
    startBridgeTimer (dirtyBitTimer, framePeriodMs);
    startBridgeTimer (meterTimer, meterPollMs);
}

WebViewBridge::~WebViewBridge()
{
    for (auto& [id, timer] : timers)
    {
        // Timers go first, because their callbacks use members that are torn down below.
        timer->retire();
        RetirableTimer::disposeOnMessageThread (std::move (timer));
    }
    cancelPendingUpdate();
    endAllGestures();
    if (abState != nullptr)
        abState->removeListener (this);
    for (const auto& id : bridgeParameterIds())
        parameterState.removeParameterListener (id, this);
    // From here on, weak references held by late script results or posted calls read as null.
    masterReference.clear();
}

juce::WebBrowserComponent::Options
WebViewBridge::configureWebViewOptions (const juce::WebBrowserComponent::Options& options)
{
    // Each `with...` call returns a new options object, so the result is assigned back; the
    // caller's options stay unchanged.
    auto configured = juce::WebBrowserComponent::Options (options).withWebViewLifetimeListener (this);
    for (const auto& entry : natives)
        configured = configured.withNativeFunction (entry.name, entry.function);
    return configured;
}

void WebViewBridge::attachChannel (PageChannel& newChannel)
{
    const juce::ScopedLock scoped (lock);
    channel = &newChannel;
}

void WebViewBridge::detachChannel (PageChannel& oldChannel)
{
    endAllGestures();
    {
        const juce::ScopedLock scoped (lock);
        // A channel attached in the meantime stays in place.
        if (channel == &oldChannel)
            channel = nullptr;
    }
    forgetPage();
}

/** Whatever the page was told or was doing is gone with it: its gestures end and nothing waits to be sent. */
void WebViewBridge::forgetPage()
{
    endAllGestures();
    {
        const juce::ScopedLock scoped (lock);
        pageReady = false;
        dirtyBits = 0;
        pendingChanges.clear();
        echoValues.clear();
        lastSentValues.clear();
    }
    stopBridgeTimer (patchTimer);
    stopBridgeTimer (dirtyBitTimer);
    cancelPendingUpdate();
}

void WebViewBridge::webViewConstructed (juce::WebBrowserComponent* view)
{
    if (view == nullptr)
        return;
    // The bridge owns this wrapper, while `channel` only points to it.
    webViewChannel = std::make_unique<WebViewPageChannel> (*view);
    attachChannel (*webViewChannel);
}

void WebViewBridge::webViewDestructed (juce::WebBrowserComponent* view)
{
    // The wrapper is detached before it is destroyed, so `channel` is not left pointing at a
    // deleted object.
    if (webViewChannel != nullptr && webViewChannel->carries (view))
    {
        detachChannel (*webViewChannel);
        webViewChannel.reset();
        return;
    }
    forgetPage();
}

bool WebViewBridge::isReady() const
{
    const juce::ScopedLock scoped (lock);
    return pageReady && channel != nullptr;
}

void WebViewBridge::evaluateScript (const juce::String& script)
{
    PageChannel* target = nullptr;
    {
        const juce::ScopedLock scoped (lock);
        // Only the pointer is read under the lock; the evaluation runs without it.
        target = channel;
    }
    if (target == nullptr)
        return;
    // The result may arrive after the bridge has gone; it then finds the weak reference empty.
    target->evaluate (script,
                      [weak = juce::WeakReference<WebViewBridge> (this)] (bool success, const juce::String& error)
                      {
                          if (auto* bridge = weak.get())
                              bridge->handleEvaluationResult (success, error);
                      });
}

// The payload is turned into JSON twice: first into text, then into a quoted script string, so
// {"a": 1} arrives as "{\"a\": 1}". `eventId` is inserted as it stands and must contain no quote
// or backslash.
void WebViewBridge::emitEvent (const juce::String& eventId, const juce::var& payload)
{
    const auto text = juce::JSON::toString (payload, false, 15);
    const auto quoted = juce::JSON::toString (juce::var (text), false, 15);
    evaluateScript ("if (window.__JUCE__ && window.__JUCE__.backend) { window.__JUCE__.backend.emitByBackend('" +
                    eventId + "', " + quoted + "); }");
}

void WebViewBridge::sendFullState (const juce::var& state, bool notifyProcessor)
{
    if (notifyProcessor)
        if (auto* owner = processor())
            owner->notifyProgrammaticStateChange();
    // Opened before the script goes out, so the guard already holds when the page reacts.
    openApplyGuard();
    evaluateScript ("if (window.brnnckOnFullStateChanged) window.brnnckOnFullStateChanged(" + toJson (state) + ");");
}

void WebViewBridge::startBridgeTimer (TimerId id, int intervalMs)
{
    if (const auto timer = timers.find (id); timer != timers.end() && timer->second != nullptr)
        timer->second->startTimer (intervalMs);
    if (id == patchTimer)
        patchTimerIntervalMs = intervalMs;
}

void WebViewBridge::stopBridgeTimer (TimerId id)
{
    if (const auto timer = timers.find (id); timer != timers.end() && timer->second != nullptr)
        timer->second->stopTimer();
    if (id == patchTimer)
        patchTimerIntervalMs = 0;
}

void WebViewBridge::stopPatchFlow()
{
    stopBridgeTimer (patchTimer);
    cancelPendingUpdate();
}

// Does nothing until the page is ready. A full state replaces whatever patches were waiting, so
// those are dropped first.
void WebViewBridge::pushFullState (const juce::String&, bool notifyProcessor)
{
    if (! isReady())
        return;
    stopPatchFlow();
    // Cleared before the state is built: a parameter changed during the build sets its bit again
    // and still goes out as a patch. Clearing afterwards would lose that change.
    dirtyBits = 0;
    {
        const juce::ScopedLock scoped (lock);
        pendingChanges.clear();
        echoValues.clear();
    }
    const auto state = buildFullState();
    snapshotLastSentValues();
    sendFullState (state, notifyProcessor);
}

// `pageReady` has to be set first, or `pushFullState` would return without sending. A new page has
// acknowledged nothing and has not seen the link status, so both records start over.
void WebViewBridge::handleFrontendReady()
{
    {
        const juce::ScopedLock scoped (lock);
        pageReady = true;
    }
    acknowledgedRevision = 0;
    connection.connectionSent = false;
    pushFullState ("frontend-ready", true);
}

void WebViewBridge::handleEvaluationResult (bool success, const juce::String&)
{
    if (success)
    {
        evaluationFailures = 0;
        const juce::ScopedLock scoped (lock);
        pageReady = true;
        return;
    }
    // `fetch_add` returns the old count: the first two failures give 1 and 2 and return, the third
    // gives 3 and goes on. A success in between starts the count again.
    if (evaluationFailures.fetch_add (1) + 1 < failuresBeforeResync)
        return;
    evaluationFailures = 0;
    bool present = false;
    {
        const juce::ScopedLock scoped (lock);
        pageReady = false;
        present = channel != nullptr;
    }
    if (present)
    {
        resyncPage();
        return;
    }
    // With no channel there is nothing to send to now, so the attempt is posted, in case one is
    // attached by then.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<WebViewBridge> (this)]
        {
            if (auto* bridge = weak.get())
                bridge->resyncPage();
        });
}

// Sends the full state although the page counts as not ready, which `pushFullState` would refuse.
// The flag stays false until a script succeeds and `handleEvaluationResult` sets it.
void WebViewBridge::resyncPage()
{
    {
        const juce::ScopedLock scoped (lock);
        pageReady = false;
        echoValues.clear();
    }
    const auto state = buildFullState();
    snapshotLastSentValues();
    sendFullState (state, true);
}

void WebViewBridge::abStateChanged()
{
    if (abState == nullptr || ! isReady())
        return;
    auto* patch = new juce::DynamicObject();
    patch->setProperty ("stateRevision", takeStateRevision());
    patch->setProperty ("source", pageSourceName (State::currentChangeSource()));
    patch->setProperty ("ab", abState->pageObject());
    // The `var` takes over the reference-counted patch object, so nothing deletes it by hand.
    emitEvent ("brnnckStatePatch", juce::var (patch));
}

void WebViewBridge::timerCallback (int timerID)
{
    switch (timerID)
    {
    case patchTimer:
        // Makes the patch timer fire once per start; stopping it before the flush lets the flush
        // start it again.
        stopBridgeTimer (patchTimer);
        flushPendingPatches();
        break;
    case connectionTimer:
        pollConnection();
        break;
    case dirtyBitTimer:
        if (consumeDirtyBits())
            handleAsyncUpdate();
        break;
    case meterTimer:
        sendMeters();
        break;
    default:
        break;
    }
}

bool WebViewBridge::isApplyGuardActive() const noexcept
{
    const auto deadline = applyGuardDeadlineMs.load();
    // Zero means the guard was never opened.
    return deadline > 0 && deadline > Clock::system().nowMs();
}

void WebViewBridge::openApplyGuard() noexcept
{
    // A new opening replaces the deadline and does not add to it: opened at 1000 ms and again at
    // 1050, the guard ends at 1170.
    applyGuardDeadlineMs = Clock::system().nowMs() + applyGuardMs;
}

// Null when the parameter tree belongs to another kind of processor, so callers check the result.
BrennickWrapperAudioProcessor* WebViewBridge::processor() const
{
    return dynamic_cast<BrennickWrapperAudioProcessor*> (&parameterState.processor);
}

}
