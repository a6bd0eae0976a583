#pragma once

#include "bridge/AbAccess.h"
#include "bridge/BridgeParameters.h"
#include "bridge/PageChannel.h"
#include "link/control/GroupOccupancy.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class BrennickWrapperAudioProcessor;

namespace Brennick
{
class RetirableTimer;
}

namespace Brennick
{

/** The native end of the page protocol for one editor: watches the instance's parameters and A/B slots, tells the
    page what changed (full states, coalesced patches, the link's status, meter frames), and offers the page its 31
    native functions. It owns nothing of the plug-in's state and talks to the page only through a `PageChannel`.

    Its timers are `RetirableTimer`s, so that a test drives them with its own clock.

    [message] Everything, except `parameterChanged`, which the host may call on any thread; there it sets one dirty
    bit with one atomic OR and touches nothing else. */
class WebViewBridge final : private juce::AudioProcessorValueTreeState::Listener,
                            private juce::AsyncUpdater,
                            public juce::WebViewLifetimeListener,
                            private AbAccess::Listener
{
public:
    using Occupancy = std::array<GroupOccupancy, groupCount>;

    WebViewBridge (juce::AudioProcessorValueTreeState& parameterState, std::function<std::uint8_t()> getConnectionState,
                   AbAccess* abState, std::function<bool()> disableContextMenu,
                   std::function<void (std::uint8_t)> setGroup, std::function<std::uint8_t()> getRole,
                   std::function<Occupancy()> getGroupOccupancy, std::function<bool()> sendDawUndo,
                   std::function<bool()> sendDawRedo, std::function<void()> pluginUndo,
                   std::function<void()> pluginRedo);
    ~WebViewBridge() override;

    /** The options with the bridge as the web view's lifetime listener and its 31 natives added in table order. */
    juce::WebBrowserComponent::Options configureWebViewOptions (const juce::WebBrowserComponent::Options& options);
    /** The 31 natives in registration order; the web view, the harness and the tests all call through this. */
    const std::vector<NativeEntry>& nativeFunctions() const noexcept { return natives; }

    /** Connects a page channel (the web view's, or a stand-in); `detachChannel` forgets it as a closing view does. */
    void attachChannel (PageChannel& channel);
    void detachChannel (PageChannel& channel);

    /** Where the settings clipboard copies to and pastes from: the system clipboard unless replaced. */
    struct TextClipboard
    {
        std::function<void (const juce::String&)> copy;
        std::function<juce::String()> read;
    };
    void useClipboard (TextClipboard replacement) { clipboard = std::move (replacement); }

    void webViewConstructed (juce::WebBrowserComponent* view) override;
    void webViewDestructed (juce::WebBrowserComponent* view) override;

    bool isReady() const;
    void evaluateScript (const juce::String& script);
    void emitEvent (const juce::String& eventId, const juce::var& payload);
    void sendFullState (const juce::var& state, bool notifyProcessor);
    void pushFullState (const juce::String& reason, bool notifyProcessor);
    void handleFrontendReady();
    void handleEvaluationResult (bool success, const juce::String& errorText);
    void resyncPage();

    juce::var buildFullState();
    juce::var buildConnectionStatus();
    juce::var acknowledgeStateRevision (const juce::var& revision);
    juce::var resetMeterMaxSide (const juce::String& side);
    void pollConnection();
    void sendMeters();

    void queuePendingChange (const juce::String& parameterId, const juce::String& sourceName);
    bool consumeDirtyBits();
    void flushPendingPatches();
    void snapshotLastSentValues();
    juce::int64 takeStateRevision() noexcept { return nextStateRevision.fetch_add (1); }
    bool isApplyGuardActive() const noexcept;
    void openApplyGuard() noexcept;

    int getUiGestureDepth (const juce::String& parameterId) const;
    void endAllGestures();
    juce::var pushStateAfterLoad (juce::var answer);

    juce::int64 getAcknowledgedRevision() const noexcept { return acknowledgedRevision.load(); }

private:
    friend class BridgeNatives;

    struct ConnectionMemory
    {
        juce::String lastSentState, lastSentGroup, lastSentRole;
        bool connectionSent = false;
        juce::String statusGroup;
        std::uint8_t lastRole = 0;
        bool wasConnected = false;
    };

    struct MeterTracking
    {
        std::uint32_t lastLocalCounter = 0, lastInputCounter = 0, lastOutputCounter = 0;
        std::uint32_t lastInputReadoutCounter = 0, lastOutputReadoutCounter = 0;
        std::uint32_t lastInputMaxGeneration = 0, lastOutputMaxGeneration = 0;
        std::array<std::uint32_t, 3> lastEpochs{};
        bool epochsSeen = false;
        int unpairedIdlePolls = 0, inputIdlePolls = 0, outputIdlePolls = 0;

        void resetCounters() noexcept;
    };

    enum TimerId
    {
        patchTimer = 1,
        connectionTimer = 2,
        dirtyBitTimer = 3,
        meterTimer = 5,
    };

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void timerCallback (int timerID);
    void startBridgeTimer (TimerId id, int intervalMs);
    void stopBridgeTimer (TimerId id);
    void abStateChanged() override;

    BrennickWrapperAudioProcessor* processor() const;
    juce::var presetObject() const;
    float normalisedValueOf (const juce::String& parameterId) const;
    std::map<juce::String, double> currentPageValues() const;
    /** The page draws something other than the stored value: forget what it was sent, and send the value again. */
    void resendStoredValue (const juce::String& parameterId, const juce::String& sourceName);
    void writePatchEntry (juce::DynamicObject& patch, const juce::String& parameterId);
    void forgetPage();
    void stopPatchFlow();

    juce::AudioProcessorValueTreeState& parameterState;
    std::function<std::uint8_t()> getConnectionState;
    std::function<std::uint8_t()> getRole;
    std::function<Occupancy()> getGroupOccupancy;
    std::function<bool()> disableContextMenu;
    std::function<void (std::uint8_t)> setGroup;
    std::function<bool()> sendDawUndo, sendDawRedo;
    std::function<void()> pluginUndo, pluginRedo;

    PageChannel* channel = nullptr;
    std::unique_ptr<WebViewPageChannel> webViewChannel;
    std::atomic<std::uint32_t> dirtyBits{0};
    std::atomic<std::int64_t> applyGuardDeadlineMs{0};
    std::atomic<std::uint32_t> evaluationFailures{0};
    bool initialStateInProgress = false;
    std::atomic<juce::int64> nextStateRevision{1};
    std::atomic<juce::int64> acknowledgedRevision{0};
    std::map<juce::String, juce::String> pendingChanges;
    std::map<juce::String, double> lastSentValues;
    std::map<juce::String, double> echoValues;
    mutable juce::CriticalSection lock;
    double lastPatchTimeMs = 0.0;
    bool pageReady = false;
    MeterTracking meterTracking;
    ConnectionMemory connection;
    AbAccess* abState = nullptr;
    std::unique_ptr<juce::FileChooser> fileChooser;
    NativeCompletion fileChooserCompletion;
    /** Counts the choosers opened, so that a late reset knows its own chooser even at a reused address. */
    std::uint64_t fileChooserGeneration = 0;
    std::map<juce::String, int> uiGestureDepths, hostGestureDepths;
    juce::StringArray gestureTouchedIds;
    std::vector<NativeEntry> natives;
    /** The four periodic jobs, on timers a test can step; the patch timer's interval while it runs, else 0. */
    std::map<int, std::shared_ptr<RetirableTimer>> timers;
    int patchTimerIntervalMs = 0;
    TextClipboard clipboard{[] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); },
                            [] { return juce::SystemClipboard::getTextFromClipboard(); }};

    JUCE_DECLARE_WEAK_REFERENCEABLE (WebViewBridge)
    JUCE_DECLARE_NON_COPYABLE (WebViewBridge)
};

}
