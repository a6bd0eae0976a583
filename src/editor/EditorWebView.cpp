#include "editor/EditorWebView.h"

namespace Brennick::UI
{

EditorWebView::EditorWebView (const Options& options)
    : juce::WebBrowserComponent (options)
{
}

EditorWebView::~EditorWebView()
{
    onPageFinishedLoading = nullptr;
    onPageLoadError = nullptr;
}

bool EditorWebView::isEmbeddedPage (const juce::String& url)
{
    return url.startsWith (getResourceProviderRoot());
}

bool EditorWebView::isAllowedAddress (const juce::String& url)
{
    return isEmbeddedPage (url) || url == "about:blank";
}

bool EditorWebView::pageAboutToLoad (const juce::String& newURL)
{
    return isAllowedAddress (newURL);
}

void EditorWebView::pageFinishedLoading (const juce::String& url)
{
    if (onPageFinishedLoading != nullptr)
        onPageFinishedLoading (url);
}

bool EditorWebView::pageLoadHadNetworkError (const juce::String& errorInfo)
{
    if (onPageLoadError != nullptr)
        onPageLoadError (errorInfo);
    return false;
}

}
