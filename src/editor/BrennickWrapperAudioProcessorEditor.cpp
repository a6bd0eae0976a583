#include "editor/BrennickWrapperAudioProcessorEditor.h"

#include "editor/UiScale.h"
#include "editor/WebResources.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "support/SupportLog.h"

namespace
{
using Brennick::UI::EditorWebView;
namespace UiScale = Brennick::UI::UiScale;

constexpr juce::uint32 backgroundColour = 0xff0a0a0a;

/** Cancels the page's context menu, and tells the editor that the page has loaded. */
const char* const startUpScript =
    "document.addEventListener('contextmenu', function (event) { event.preventDefault(); }, true);\n"
    "window.addEventListener('load', function () {\n"
    "  window.__JUCE__.backend.emitEvent('brnnckPageLoaded', window.location.href);\n"
    "});\n";

juce::File webViewDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brnnck-webview2-data");
}

IpcCoordinator* linkOf (BrennickWrapperAudioProcessor& processor)
{
    return processor.ipcLink();
}
}

void BrennickWrapperAudioProcessorEditor::ChangeListenerRegistration::set (juce::ChangeBroadcaster* newBroadcaster,
                                                                           juce::ChangeListener* newListener)
{
    reset();
    broadcaster = newBroadcaster;
    listener = newListener;
    if (broadcaster != nullptr && listener != nullptr)
        broadcaster->addChangeListener (listener);
}

void BrennickWrapperAudioProcessorEditor::ChangeListenerRegistration::reset()
{
    if (broadcaster != nullptr && listener != nullptr)
        broadcaster->removeChangeListener (listener);
    broadcaster = nullptr;
    listener = nullptr;
}

BrennickWrapperAudioProcessorEditor::BrennickWrapperAudioProcessorEditor (BrennickWrapperAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner)
    , processor (owner)
    , scale ({[this] (int width, int height) { setSize (width, height); },
              [this] (juce::Rectangle<int> bounds) { setBoundsConstrained (bounds); }, [this] { return getBounds(); },
              [this] (float) { pushUiScaleToPage(); }})
{
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    historyListenerRegistration.set (&processor.historyController().getUndoManager(), this);
    updateChecker = Brennick::UI::UpdateChecker::getSharedInstance();
    updateListenerRegistration.set (updateChecker.get(), this);
    setResizable (true, false);
    setResizeLimits (UiScale::minWidth, UiScale::minHeight, UiScale::maxWidth, UiScale::maxHeight);
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio (UiScale::aspectRatio);
    scale.applySavedScale();

    auto* link = linkOf (processor);
    if (auto* ab = processor.getOrCreateAbState())
        abAccess = std::make_unique<Brennick::AbStateAccess> (*ab, processor.historyController());
    bridge = std::make_unique<Brennick::WebViewBridge> (
        processor.parameterState(),
        [link] { return link != nullptr ? static_cast<std::uint8_t> (link->connectionState()) : std::uint8_t{0}; },
        abAccess.get(), [this] { return suppressContextMenu(); },
        [this] (std::uint8_t group) { processor.applyIpcGroup (group, false); },
        [link] { return link != nullptr ? static_cast<std::uint8_t> (link->role()) : std::uint8_t{0}; },
        [link] { return link != nullptr ? link->getGroupOccupancy() : Brennick::WebViewBridge::Occupancy{}; },
        [this] { return sendUndoRedoChord (false); }, [this] { return sendUndoRedoChord (true); },
        [this] { undoPluginHistory(); }, [this] { redoPluginHistory(); });

    keys = makeKeyRouter();
    const auto options = addEditorNatives (bridge->configureWebViewOptions (buildBrowserOptions()));
    webView = std::make_unique<EditorWebView> (options);
    webView->onPageFinishedLoading = [this] (const juce::String& url) { onPageFinishedLoading (url); };
    webView->onPageLoadError = [] (const juce::String& error)
    { Brennick::logSupportLine ("WebView2 page load error: " + error); };
    addAndMakeVisible (*webView);
    webView->setBounds (getLocalBounds());

    startUrl = Brennick::UI::WebResources::getStartUrl();
    webView->goToURL (startUrl);
    processor.openEditors().fetch_add (1);
}

BrennickWrapperAudioProcessorEditor::~BrennickWrapperAudioProcessorEditor()
{
    updateListenerRegistration.reset();
    historyListenerRegistration.reset();
    auto& count = processor.openEditors();
    for (auto current = count.load(); current > 0 && ! count.compare_exchange_weak (current, current - 1);)
    {
    }
    scale.saveIfDirty();
    stopTimer();
    removeAcceleratorKeyHandler();
    contextMenus.removeAll();
    webView.reset();
    bridge.reset();
    updateChecker.reset();
    setLookAndFeel (nullptr);
}

juce::WebBrowserComponent::Options BrennickWrapperAudioProcessorEditor::buildBrowserOptions()
{
    return juce::WebBrowserComponent::Options{}
        .withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
        .withNativeIntegrationEnabled()
        .withEventListener ("brnnckPageLoaded", [this] (const juce::var& payload) { handlePageLoadedEvent (payload); })
        .withEventListener ("brnnckStateApplied",
                            [this] (const juce::var& revision)
                            {
                                if (bridge != nullptr)
                                    bridge->acknowledgeStateRevision (revision);
                            })
        .withResourceProvider ([] (const juce::String& path) { return Brennick::UI::WebResources::getResource (path); },
                               juce::URL (juce::WebBrowserComponent::getResourceProviderRoot()).getOrigin())
        .withUserScript (startUpScript)
        .withWinWebView2Options (juce::WebBrowserComponent::Options::WinWebView2{}
                                     .withStatusBarDisabled()
                                     .withBuiltInErrorPageDisabled()
                                     .withUserDataFolder (webViewDataFolder()));
}

void BrennickWrapperAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void BrennickWrapperAudioProcessorEditor::resized()
{
    // The view takes its new size first; the page then hears of the scale that goes with it.
    if (webView != nullptr)
        webView->setBounds (0, 0, getWidth(), getHeight());
    scale.handleResized (getWidth(), getHeight());
}

void BrennickWrapperAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != nullptr && source == updateChecker.get())
    {
        pushUpdateState (getUpdateState());
        return;
    }
    if (source != &processor.historyController().getUndoManager())
        return;
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        sendHistoryState (false);
        return;
    }
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<BrennickWrapperAudioProcessorEditor> (this)]
        {
            if (auto* editor = weak.get())
                editor->sendHistoryState (false);
        });
}

void BrennickWrapperAudioProcessorEditor::handlePageLoadedEvent (const juce::var& payload)
{
    // A fresh view reports its empty first page too; only the embedded page is ready for the bridge.
    if (! EditorWebView::isEmbeddedPage (payload.toString()))
        return;
    pageLoaded = true;
    if (bridge != nullptr)
        bridge->handleFrontendReady();
}

void BrennickWrapperAudioProcessorEditor::onPageFinishedLoading (const juce::String& url)
{
    if (! EditorWebView::isEmbeddedPage (url))
        return;
    pageLoaded = true;
    pendingHistoryJson.clear();
    suppressContextMenu();
    installAcceleratorKeyHandler();
    if (webView == nullptr)
        return;
    if (bridge != nullptr)
        bridge->handleFrontendReady();
    pushUiScaleToPage();
    sendHistoryState (true);
    if (updateChecker != nullptr)
        updateChecker->requestCheck (installedVersion, false);
    pushUpdateState (getUpdateState());
}

Brennick::Platform::NativeWindow BrennickWrapperAudioProcessorEditor::nativeWindow() const
{
    // The editor's own window when the host made it a desktop window, else the window of the host's that holds it.
    const auto* peer = getPeer();
    return peer != nullptr ? peer->getNativeHandle() : nullptr;
}

bool BrennickWrapperAudioProcessorEditor::suppressContextMenu()
{
    // The start-up script cancels every context-menu event of the page; the native windows lose theirs here, where
    // the system has such a message: the editor's own and the one inside it that holds the browser.
    if (webView == nullptr)
        return false;
    const auto window = nativeWindow();
    return window != nullptr && contextMenus.suppressWithChildren (window);
}

std::unique_ptr<Brennick::UI::HostKeyRouter> BrennickWrapperAudioProcessorEditor::makeKeyRouter()
{
    using Brennick::UI::HostKeyRouter;
    HostKeyRouter::Hooks hooks;
    hooks.undoPluginHistory = [this] { undoPluginHistory(); };
    hooks.redoPluginHistory = [this] { redoPluginHistory(); };
    hooks.webViewVisibility = [this]
    { return webView != nullptr ? std::optional<bool> (webView->isVisible()) : std::optional<bool>{}; };
    hooks.emitHostShortcut = [this] (const juce::var& payload)
    {
        if (webView != nullptr)
            webView->emitEventIfBrowserIsVisible ("brnnckNativeHostShortcut", payload);
    };
    return std::make_unique<HostKeyRouter> (Brennick::Platform::makeHostKeyboard ([this] { return nativeWindow(); }),
                                            std::move (hooks));
}

void BrennickWrapperAudioProcessorEditor::installAcceleratorKeyHandler()
{
    if (keys != nullptr)
        keys->pageFinishedLoading (webView != nullptr ? Brennick::UI::browserControllerOf (*webView) : nullptr);
}

void BrennickWrapperAudioProcessorEditor::removeAcceleratorKeyHandler()
{
    if (keys != nullptr)
        keys->teardown();
}

void BrennickWrapperAudioProcessorEditor::evaluate (const juce::String& script)
{
    if (webView != nullptr && pageLoaded)
        webView->evaluateJavascript (script);
}

void BrennickWrapperAudioProcessorEditor::pushUiScaleToPage()
{
    evaluate ("if (window.bridgeApplyUiScaleState) window.bridgeApplyUiScaleState({ currentScale: " +
              juce::String (scale.currentScale(), 6) +
              " }); else if (window.brnnckRecomputeDpr) window.brnnckRecomputeDpr(true);");
}

bool BrennickWrapperAudioProcessorEditor::sendUndoRedoChord (bool redo)
{
    return keys != nullptr && keys->sendUndoRedoChord (redo);
}
