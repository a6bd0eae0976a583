#include "editor/BrennickWrapperAudioProcessorEditor.h"

#include "MakerLinks.h"
#include "editor/update/UpdateStatus.h"

namespace
{
juce::var firstArgument (const juce::Array<juce::var>& arguments)
{
    return arguments.isEmpty() ? juce::var() : arguments.getReference (0);
}

bool firstFlag (const juce::Array<juce::var>& arguments)
{
    return ! arguments.isEmpty() && static_cast<bool> (arguments.getReference (0));
}
}

juce::WebBrowserComponent::Options
BrennickWrapperAudioProcessorEditor::addEditorNatives (juce::WebBrowserComponent::Options options)
{
    using Arguments = const juce::Array<juce::var>&;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    const auto immediate = [] (std::function<juce::var (Arguments)> handler)
    { return [handler = std::move (handler)] (Arguments arguments, Completion done) { done (handler (arguments)); }; };
    using Router = Brennick::UI::HostKeyRouter;
    const auto toKeys = [this] (void (Router::*native) (Arguments, Completion)) {
        return [this, native] (Arguments arguments, Completion done)
        { ((*keys).*native) (arguments, std::move (done)); };
    };

    return options
        .withNativeFunction ("getUiScaleInfo", immediate ([this] (Arguments) { return scale.getUiScaleState (false); }))
        .withNativeFunction ("setUiScale", immediate ([this] (Arguments a)
                                                      { return scale.handleSetUiScaleRequest (firstArgument (a)); }))
        .withNativeFunction ("saveUiScaleAsDefault",
                             immediate ([this] (Arguments) { return scale.saveUiScaleAsDefault(); }))
        .withNativeFunction ("brnnckCheckForUpdate", immediate (
                                                         [this] (Arguments a)
                                                         {
                                                             if (updateChecker != nullptr)
                                                                 updateChecker->requestCheck (installedVersion,
                                                                                              firstFlag (a));
                                                             return getUpdateState();
                                                         }))
        .withNativeFunction ("brnnckOpenUpdatePage",
                             immediate ([this] (Arguments) { return juce::var (openUpdatePage()); }))
        .withNativeFunction ("brnnckGetHistoryState", immediate ([this] (Arguments) { return getHistoryState(); }))
        .withNativeFunction ("brnnckSetInputFocus", toKeys (&Router::setInputFocusNative))
        .withNativeFunction ("brnnckSetKeyboardCapture", toKeys (&Router::setKeyboardCaptureNative))
        .withNativeFunction ("forwardKeyToHost", toKeys (&Router::forwardKeyToHostNative))
        .withNativeFunction ("brnnckCompleteHostShortcutCycle", toKeys (&Router::completeHostShortcutCycleNative));
}

juce::var BrennickWrapperAudioProcessorEditor::getUpdateState() const
{
    using namespace Brennick::UI;
    return toPageObject (updateChecker != nullptr ? updateChecker->getStatusSnapshot (installedVersion)
                                                  : UpdateStatus{});
}

void BrennickWrapperAudioProcessorEditor::pushUpdateState (const juce::var& state)
{
    evaluate (Brennick::UI::updateStateScript (state));
}

bool BrennickWrapperAudioProcessorEditor::openUpdatePage()
{
    return juce::URL (Brennick::MakerLinks::updatePage).launchInDefaultBrowser();
}
