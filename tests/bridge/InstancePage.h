#pragma once

#include "bridge/AbStateAccess.h"
#include "bridge/PageRecorder.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/PairRig.h"

#include <chrono>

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

/** From `end`'s page the user keeps the settings in slot A, turns the in end's left gain up, and swaps back: the pair
    lands a recall. */
inline void swapAbSlotsOnThePage (Rig::PairRig& rig, int end)
{
    using namespace std::chrono_literals;
    InstancePage page (rig.processor (end));
    page.call ("performAbAction", {"copy", ""});
    rig.step (200ms);
    rig.set (0, Param::gainInL, 3.0f);
    rig.step (200ms);
    page.call ("performAbAction", {"swap", ""});
    rig.step (500ms);
}

}
