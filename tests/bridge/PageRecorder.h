#pragma once

#include "bridge/WebViewBridge.h"

#include <gtest/gtest.h>

#include <vector>

namespace Brennick::Testing
{

/** A page that takes every script: it records what the bridge sent, decoded into the messages the page would see,
    and answers each evaluation with success, or with an error while `failing` is set. Results can also be held back
    and delivered later, as a slow page does. */
class PageRecorder final : public PageChannel
{
public:
    struct Message
    {
        juce::String kind; ///< "brnnckStatePatch", "brnnckConnection", "brnnckMeters", "fullState", or "script"
        juce::var payload;
    };

    void evaluate (const juce::String& script, EvaluationResult onResult) override
    {
        messages.push_back (decode (script));
        if (holdResults)
            held.push_back (std::move (onResult));
        else if (onResult != nullptr)
            onResult (! failing, failing ? "page gone" : "");
    }

    std::vector<Message> of (const juce::String& kind) const
    {
        std::vector<Message> found;
        for (const auto& message : messages)
            if (message.kind == kind)
                found.push_back (message);
        return found;
    }

    juce::var last (const juce::String& kind) const
    {
        const auto found = of (kind);
        return found.empty() ? juce::var() : found.back().payload;
    }

    std::vector<Message> messages;
    bool failing = false;
    bool holdResults = false;
    std::vector<EvaluationResult> held;

private:
    static Message decode (const juce::String& script)
    {
        static const juce::String emit = "emitByBackend('";
        static const juce::String full = "window.brnnckOnFullStateChanged(";
        if (script.contains (emit))
        {
            const auto id = script.fromFirstOccurrenceOf (emit, false, false).upToFirstOccurrenceOf ("'", false, false);
            const auto quoted =
                script.fromFirstOccurrenceOf ("', ", false, false).upToLastOccurrenceOf (");", false, false);
            return {id, juce::JSON::parse (juce::JSON::fromString (quoted).toString())};
        }
        if (script.contains (full))
            return {"fullState",
                    juce::JSON::parse (
                        script.fromFirstOccurrenceOf (full, false, false).upToLastOccurrenceOf (");", false, false))};
        return {"script", script};
    }
};

/** Calls one of the bridge's natives as the page would, and answers what it completed with. */
inline juce::var callNative (WebViewBridge& bridge, const juce::String& name, juce::Array<juce::var> arguments = {})
{
    for (const auto& entry : bridge.nativeFunctions())
        if (entry.name == name)
        {
            juce::var answer;
            int completions = 0;
            entry.function (arguments,
                            [&] (const juce::var& result)
                            {
                                answer = result;
                                ++completions;
                            });
            EXPECT_EQ (completions, 1) << name;
            return answer;
        }
    ADD_FAILURE() << "no native " << name;
    return {};
}

/** A bridge with no hooks on an instance's parameter state, on a recorder that the page has announced itself on. */
inline std::unique_ptr<WebViewBridge> makeBridge (juce::AudioProcessorValueTreeState& state, PageRecorder& page)
{
    auto bridge = std::make_unique<WebViewBridge> (state, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
    bridge->attachChannel (page);
    bridge->handleFrontendReady();
    return bridge;
}

}
