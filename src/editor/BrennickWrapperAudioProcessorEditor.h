#pragma once

#include "bridge/AbStateAccess.h"
#include "bridge/WebViewBridge.h"
#include "editor/EditorWebView.h"
#include "editor/WindowScale.h"
#include "editor/keys/HostKeyRouter.h"
#include "editor/look/CustomLookAndFeel.h"
#include "editor/update/UpdateChecker.h"
#include "platform/ContextMenuSuppression.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class BrennickWrapperAudioProcessor;

/** The plug-in window: a native shell around one web view that shows the embedded page, with the bridge that speaks
    the page protocol and the editor's own natives (scale, history, updates, keyboard flags).
    [message] Everything. */
class BrennickWrapperAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                                  public juce::ChangeListener,
                                                  private juce::Timer
{
public:
    explicit BrennickWrapperAudioProcessorEditor (BrennickWrapperAudioProcessor& processor);
    ~BrennickWrapperAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress&) override { return false; }
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The history header's state: {"canUndo", "canRedo", "undoDesc", "redoDesc"}. Undo and redo count the
        pair's history; the descriptions name this instance's own steps only. */
    juce::var getHistoryState() const;
    juce::String getHistoryStateJson() const;
    void sendHistoryState (bool force);
    void pushHistoryUpdate (bool delayed);
    void scheduleHistoryRefresh();

    juce::var getUpdateState() const;
    void pushUpdateState (const juce::var& state);
    bool openUpdatePage();

    /** The plug-in's own undo and redo across the pair, with the refresh of page and history. */
    void undoPluginHistory();
    void redoPluginHistory();

    /** The host's own undo (Ctrl+Z) or redo (Ctrl+Shift+Z), injected into the host's window. */
    bool sendUndoRedoChord (bool redo);

    bool suppressContextMenu();
    void onPageFinishedLoading (const juce::String& url);

    Brennick::WebViewBridge* getBridge() noexcept { return bridge.get(); }
    Brennick::UI::EditorWebView* getWebView() noexcept { return webView.get(); }
    const Brennick::UI::WindowScale& getScale() const noexcept { return scale; }

private:
    /** A listener's place on a broadcaster: set moves it, reset removes it. */
    class ChangeListenerRegistration
    {
    public:
        ~ChangeListenerRegistration() { reset(); }
        void set (juce::ChangeBroadcaster* newBroadcaster, juce::ChangeListener* newListener);
        void reset();

    private:
        juce::ChangeBroadcaster* broadcaster = nullptr;
        juce::ChangeListener* listener = nullptr;
    };

    /** The version this build reports to the update checker. */
    static constexpr const char* installedVersion = "1.0.0";

    void timerCallback() override {}
    juce::WebBrowserComponent::Options buildBrowserOptions();
    juce::WebBrowserComponent::Options addEditorNatives (juce::WebBrowserComponent::Options options);
    void handlePageLoadedEvent (const juce::var& payload);
    void pushUiScaleToPage();
    void evaluate (const juce::String& script);
    Brennick::Platform::NativeWindow nativeWindow() const;
    std::unique_ptr<Brennick::UI::HostKeyRouter> makeKeyRouter();

    /** The keyboard state back to rest and the browser's accelerator keys watched (where it reports them). */
    void installAcceleratorKeyHandler();
    void removeAcceleratorKeyHandler();

    BrennickWrapperAudioProcessor& processor;
    std::shared_ptr<Brennick::UI::UpdateChecker> updateChecker;
    ChangeListenerRegistration historyListenerRegistration;
    ChangeListenerRegistration updateListenerRegistration;
    Brennick::CustomLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow{this, 700};
    Brennick::UI::WindowScale scale;
    /** The bridge's A/B seat; it goes after the bridge that listens to it. */
    std::unique_ptr<Brennick::AbStateAccess> abAccess;
    std::unique_ptr<Brennick::WebViewBridge> bridge;
    std::unique_ptr<Brennick::UI::EditorWebView> webView;
    juce::String startUrl;
    bool pageLoaded = false;
    Brennick::Platform::ContextMenuSuppression contextMenus;
    std::unique_ptr<Brennick::UI::HostKeyRouter> keys;
    std::uint64_t historySendSequence = 0;
    juce::String lastDeliveredHistoryJson;
    juce::String pendingHistoryJson;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BrennickWrapperAudioProcessorEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrennickWrapperAudioProcessorEditor)
};
