#pragma once

#include "bridge/AbStateAccess.h"
#include "bridge/PageRecorder.h"
#include "plugin/BrennickWrapperAudioProcessor.h"

namespace Brennick::Testing
{

/** An instance's bridge as an open editor gives it: its A/B seat, and a recording page that has announced itself. */
struct InstancePage
{
    explicit InstancePage (BrennickWrapperAudioProcessor& processor)
        : seat (*processor.getOrCreateAbState(), processor.historyController())
        , bridge (processor.parameterState(), nullptr, &seat, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr)
    {
        bridge.attachChannel (page);
        bridge.handleFrontendReady();
    }

    juce::var call (const juce::String& name, juce::Array<juce::var> arguments = {})
    {
        return callNative (bridge, name, std::move (arguments));
    }

    AbStateAccess seat;
    PageRecorder page;
    WebViewBridge bridge;
};

}
