#include "editor/BrennickWrapperAudioProcessorEditor.h"

#include "MakerLinks.h"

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

/** The update page object of a checker that has nothing to say. */
juce::var idleUpdateState()
{
    auto* state = new juce::DynamicObject();
    state->setProperty ("status", "idle");
    state->setProperty ("installedVersion", juce::String());
    state->setProperty ("latestVersion", juce::String());
    state->setProperty ("updateAvailable", false);
    state->setProperty ("checking", false);
    state->setProperty ("notificationEnabled", false);
    state->setProperty ("fromCache", false);
    state->setProperty ("checkedAtUtcMs", juce::int64{0});
    return juce::var (state);
}
}

juce::WebBrowserComponent::Options
BrennickWrapperAudioProcessorEditor::addEditorNatives (juce::WebBrowserComponent::Options options)
{
    using Arguments = const juce::Array<juce::var>&;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    const auto immediate = [] (std::function<juce::var (Arguments)> handler)
    { return [handler = std::move (handler)] (Arguments arguments, Completion done) { done (handler (arguments)); }; };

    return options
        .withNativeFunction ("getUiScaleInfo", immediate ([this] (Arguments) { return scale.getUiScaleState (false); }))
        .withNativeFunction ("setUiScale", immediate ([this] (Arguments a)
                                                      { return scale.handleSetUiScaleRequest (firstArgument (a)); }))
        .withNativeFunction ("saveUiScaleAsDefault",
                             immediate ([this] (Arguments) { return scale.saveUiScaleAsDefault(); }))
        .withNativeFunction ("brnnckCheckForUpdate", immediate ([this] (Arguments) { return getUpdateState(); }))
        .withNativeFunction ("brnnckOpenUpdatePage",
                             immediate ([this] (Arguments) { return juce::var (openUpdatePage()); }))
        .withNativeFunction ("brnnckGetHistoryState", immediate ([this] (Arguments) { return getHistoryState(); }))
        .withNativeFunction ("brnnckSetInputFocus", immediate (
                                                        [this] (Arguments a)
                                                        {
                                                            textInputFocus = firstFlag (a);
                                                            return juce::var (true);
                                                        }))
        .withNativeFunction ("brnnckSetKeyboardCapture", immediate (
                                                             [this] (Arguments a)
                                                             {
                                                                 keyboardCapture = firstFlag (a);
                                                                 return juce::var (true);
                                                             }))
        .withNativeFunction ("forwardKeyToHost",
                             immediate ([this] (Arguments a) { return juce::var (forwardKeyToHost (a)); }))
        .withNativeFunction ("brnnckCompleteHostShortcutCycle",
                             immediate ([this] (Arguments a) { return juce::var (completeHostShortcutCycle (a)); }));
}

juce::var BrennickWrapperAudioProcessorEditor::getUpdateState() const
{
    return idleUpdateState();
}

void BrennickWrapperAudioProcessorEditor::pushUpdateState (const juce::var& state)
{
    evaluate ("if (window.brnnckOnUpdateState) window.brnnckOnUpdateState(" + juce::JSON::toString (state, false, 15) +
              ");");
}

bool BrennickWrapperAudioProcessorEditor::openUpdatePage()
{
    return juce::URL (Brennick::MakerLinks::updatePage).launchInDefaultBrowser();
}
