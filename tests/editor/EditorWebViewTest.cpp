/*
 * Checks a table of addresses against the web view's two static predicates: the provider root,
 * alone or with a query, page or fragment added, is both allowed and embedded.
 */
#include "editor/EditorWebView.h"

#include <gtest/gtest.h>

using Brennick::UI::EditorWebView;

TEST (EditorWebView, GoesToTheEmbeddedPageAndNowhereElse)
{
    const auto root = juce::WebBrowserComponent::getResourceProviderRoot();
    const struct
    {
        juce::String url;
        // about:blank is the one row that is allowed but not embedded, and only in that exact
        // form.
        bool allowed, embedded;
    } cases[] = {
        {root, true, true},
        {root + "?dpr=1.00", true, true},
        {root + "brnnck.html#x", true, true},
        {"about:blank", true, false},
        {"https://brnnck.example/", false, false},
        {"file:///etc/passwd", false, false},
        {"about:blank#x", false, false},
        {"", false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (EditorWebView::isAllowedAddress (c.url), c.allowed) << c.url;
        EXPECT_EQ (EditorWebView::isEmbeddedPage (c.url), c.embedded) << c.url;
    }
}
