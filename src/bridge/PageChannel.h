#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace Brennick
{

/** The road from the bridge to the page: scripts go in, each comes back as success or an error text. The editor's
    web view is one channel; the test harness and the tests provide others, so the real bridge runs without a window.
    [message] Every function and every result callback. */
class PageChannel
{
public:
    using EvaluationResult = std::function<void (bool success, const juce::String& errorText)>;

    virtual ~PageChannel() = default;

    /** Hands the script to the page without waiting. `onResult` may run later, or never when the page goes away. */
    virtual void evaluate (const juce::String& script, EvaluationResult onResult) = 0;
};

/** One native function the page can call: the page's argument list and a one-shot completion. */
using NativeCompletion = juce::WebBrowserComponent::NativeFunctionCompletion;
using NativeFunction = std::function<void (const juce::Array<juce::var>& arguments, NativeCompletion completion)>;

struct NativeEntry
{
    juce::String name;
    NativeFunction function;
};

/** The framework's web view as a page channel. Holds the view without owning it. */
class WebViewPageChannel final : public PageChannel
{
public:
    explicit WebViewPageChannel (juce::WebBrowserComponent& view) noexcept
        : webView (view)
    {
    }

    void evaluate (const juce::String& script, EvaluationResult onResult) override;
    bool carries (const juce::WebBrowserComponent* view) const noexcept { return view == &webView; }

private:
    juce::WebBrowserComponent& webView;
};

}
