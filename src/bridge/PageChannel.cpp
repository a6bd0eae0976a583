/*
 * Runs a script in the web view and translates the framework's result into the success flag and
 * error text that PageChannel callers expect.
 */
#include "bridge/PageChannel.h"

namespace Brennick
{

void WebViewPageChannel::evaluate (const juce::String& script, EvaluationResult onResult)
{
    webView.evaluateJavascript (script,
                                [onResult = std::move (onResult)] (juce::WebBrowserComponent::EvaluationResult result)
                                {
                                    // Callers may pass an empty callback, and calling an empty
                                    // std::function would throw.
                                    if (onResult == nullptr)
                                        return;
                                    if (const auto* error = result.getError())
                                        onResult (false, error->message);
                                    else
                                        onResult (true, {});
                                });
}

}
