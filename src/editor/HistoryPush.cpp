#include "editor/BrennickWrapperAudioProcessorEditor.h"

#include "bridge/HistoryPageState.h"
#include "parameters/StateTreeWrites.h"
#include "plugin/BrennickWrapperAudioProcessor.h"

namespace
{
constexpr int firstLateRefreshMs = 10;
constexpr int secondLateRefreshMs = 40;
}

juce::var BrennickWrapperAudioProcessorEditor::getHistoryState() const
{
    return Brennick::historyPageState (processor.historyController());
}

juce::String BrennickWrapperAudioProcessorEditor::getHistoryStateJson() const
{
    return juce::JSON::toString (getHistoryState(), true, 15);
}

void BrennickWrapperAudioProcessorEditor::sendHistoryState (bool force)
{
    if (webView == nullptr || ! pageLoaded)
        return;
    const auto json = getHistoryStateJson();
    if ((! force && json == lastDeliveredHistoryJson) || json == pendingHistoryJson)
        return;
    const auto sequence = ++historySendSequence;
    pendingHistoryJson = json;
    webView->evaluateJavascript ("if (window.brnnckOnHistoryChanged) window.brnnckOnHistoryChanged(" + json + ");",
                                 [weak = juce::WeakReference<BrennickWrapperAudioProcessorEditor> (this), json,
                                  sequence] (juce::WebBrowserComponent::EvaluationResult result)
                                 {
                                     auto* editor = weak.get();
                                     if (editor == nullptr || editor->historySendSequence != sequence)
                                         return;
                                     if (result.getError() == nullptr)
                                         editor->lastDeliveredHistoryJson = json;
                                     if (editor->pendingHistoryJson == json)
                                         editor->pendingHistoryJson.clear();
                                 });
}

void BrennickWrapperAudioProcessorEditor::pushHistoryUpdate (bool delayed)
{
    Brennick::State::applyStateTree (processor.parameterState(), {});
    if (bridge != nullptr)
        bridge->pushFullState (delayed ? "history_flush_delayed" : "history_flush_immediate", false);
    if (delayed)
        sendHistoryState (true);
}

void BrennickWrapperAudioProcessorEditor::scheduleHistoryRefresh()
{
    pushHistoryUpdate (false);
    const auto late = [weak = juce::WeakReference<BrennickWrapperAudioProcessorEditor> (this)]
    {
        if (auto* editor = weak.get())
            editor->pushHistoryUpdate (true);
    };
    juce::MessageManager::callAsync (late);
    juce::Timer::callAfterDelay (firstLateRefreshMs, late);
    juce::Timer::callAfterDelay (secondLateRefreshMs, late);
}

void BrennickWrapperAudioProcessorEditor::undoPluginHistory()
{
    if (processor.historyController().undo())
        scheduleHistoryRefresh();
    sendHistoryState (true);
}

void BrennickWrapperAudioProcessorEditor::redoPluginHistory()
{
    if (processor.historyController().redo())
        scheduleHistoryRefresh();
    sendHistoryState (true);
}
