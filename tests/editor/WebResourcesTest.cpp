/*
 * Checks how a request path becomes an embedded resource: the query and fragment are cut off, and
 * what is left is looked up with its exact case and leading slash. Some of the served answers are
 * compared with the byte arrays built into the program or with their opening bytes. The start
 * address and the by-name lookup, which goes round the paths, are tested too.
 */
#include "editor/WebResources.h"

#include "EmbeddedResources.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Brennick::UI::WebResources;

// The cut falls at whichever of ? and # comes first, so "/a#b?c" gives "/a". A path with nothing
// left becomes "/", which serves the document.
TEST (WebResources, CutsTheQueryAndFragmentOffThePath)
{
    const struct
    {
        const char* path;
        const char* normalised;
    } cases[] = {
        {"", "/"},          {"/", "/"},    {"/?dpr=1.50", "/"},
        {"?dpr=2.00", "/"}, {"#top", "/"}, {"/brnnck.html?dpr=1.00#x", "/brnnck.html"},
        {"/a#b?c", "/a"},
    };
    for (const auto& [path, normalised] : cases)
        EXPECT_EQ (normalisePath (path), normalised) << path;
}

TEST (WebResources, AnswersOnlyTheTablesPathsWithTheirTypesAndBytes)
{
    const auto bottomKnob = juce::String ("/assets/3d/power_knob_integrated_cap_only_bottom_127frames@2x.png");
    const auto answer = getResource (bottomKnob + "?v=2");
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->mimeType, "image/png");
    // The size has to match before the memcmp, which reads that many bytes from both arrays.
    ASSERT_EQ ((int)answer->data.size(), EmbeddedResources::power_knob_integrated_cap_only_bottom_127frames2x_pngSize);
    EXPECT_EQ (std::memcmp (answer->data.data(),
                            EmbeddedResources::power_knob_integrated_cap_only_bottom_127frames2x_png,
                            answer->data.size()),
               0);

    // A missing path yields a default Resource with an empty type, so it fails its own row and the
    // loop goes on.
    for (const auto* path : {"/assets/3d/button_square_off_20x20@2x.png", "/assets/3d/button_square_on_20x20@2x.png",
                             "/assets/3d/fader_rail_84x6@2x.png", "/assets/3d/fader_thumb_4x14@2x.png",
                             "/assets/3d/power_knob_integrated_cap_only_top_127frames@2x.png"})
        EXPECT_EQ (getResource (path).value_or (juce::WebBrowserComponent::Resource{}).mimeType, "image/png") << path;

    // "/init_patch_brennick" spells the preset's own resource name: being embedded does not make a
    // thing reachable by path.
    for (const auto* path : {"/ASSETS/3d/fader_rail_84x6@2x.png", "assets/3d/fader_rail_84x6@2x.png", "/assets/3d/",
                             "/assets/3d", "/fonts/", "/presets/init_patch.brennick", "/init_patch.brennick",
                             "/init_patch_brennick", "/fonts/InterVariable.ttf", "/../brnnck.html"})
        EXPECT_FALSE (getResource (path).has_value()) << path;
}

TEST (WebResources, EmbedsTheFactoryPresetsByNameWithoutAPath)
{
    int size = -1;
    const auto* init = EmbeddedResources::getNamedResource ("init_patch_brennick", size);
    ASSERT_NE (init, nullptr);
    EXPECT_EQ (size, 1283);
    EXPECT_TRUE (juce::String::fromUTF8 (init, size).contains ("factoryId=\"init\""));

    for (const auto* name : {"", "init_patch.brennick", "no_such_thing"})
    {
        // Starting from -1 shows that a failed lookup writes the 0 itself.
        size = -1;
        EXPECT_EQ (EmbeddedResources::getNamedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0);
    }
    size = -1;
    EXPECT_EQ (EmbeddedResources::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (WebResources, ServesTheBundledDocumentAndBothFonts)
{
    // An empty path and a bare query end up as "/", so they serve the document, while brnnck.html
    // without its slash is refused below.
    for (const auto* path : {"/", "/brnnck.html", "/?dpr=1.50", "/brnnck.html#top", "", "?x"})
    {
        const auto page = getResource (path);
        ASSERT_TRUE (page.has_value()) << path;
        EXPECT_EQ (page->mimeType, "text/html; charset=utf-8");
        EXPECT_TRUE (juce::String::fromUTF8 (reinterpret_cast<const char*> (page->data.data()),
                                             static_cast<int> (page->data.size()))
                         .startsWith ("<!doctype html>\r\n"));
    }
    for (const auto* path : {"/fonts/InterVariable.woff2?v=4", "/fonts/JetBrainsMonoVariable.woff2"})
    {
        const auto font = getResource (path);
        ASSERT_TRUE (font.has_value()) << path;
        EXPECT_EQ (font->mimeType, "font/woff2");
        EXPECT_EQ (std::memcmp (font->data.data(), "wOF2", 4), 0) << path;
    }
    EXPECT_FALSE (getResource ("/BRNNCK.HTML").has_value());
    EXPECT_FALSE (getResource ("brnnck.html").has_value());
}

TEST (WebResources, StartsAtTheProviderRootWithTheHostScale)
{
    const auto url = getStartUrl();
    EXPECT_TRUE (url.startsWith (juce::WebBrowserComponent::getResourceProviderRoot() + "?dpr="));
    // The scale is written with two decimals, so 1.5 gives "dpr=1.50".
    EXPECT_EQ (url.fromFirstOccurrenceOf ("dpr=", false, false), juce::String (getHostScale(), 2));
    EXPECT_GE (getHostScale(), 1.0);
}
