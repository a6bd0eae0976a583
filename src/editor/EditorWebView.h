#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace Brennick::UI
{

/** The editor's web view. It goes to the embedded page and nowhere else: the page's native functions must never be
    offered to a document from outside the module. [message] */
class EditorWebView final : public juce::WebBrowserComponent
{
public:
    explicit EditorWebView (const Options& options);
    ~EditorWebView() override;

    std::function<void (const juce::String& url)> onPageFinishedLoading;
    std::function<void (const juce::String& errorText)> onPageLoadError;

    /** The provider root and what lies under it, and the empty page a fresh view may show first. */
    static bool isAllowedAddress (const juce::String& url);
    /** The embedded page itself, not the empty page a fresh view shows first. */
    static bool isEmbeddedPage (const juce::String& url);

    bool pageAboutToLoad (const juce::String& newURL) override;
    void pageFinishedLoading (const juce::String& url) override;
    bool pageLoadHadNetworkError (const juce::String& errorInfo) override;
    void newWindowAttemptingToLoad (const juce::String&) override {}
};

}
