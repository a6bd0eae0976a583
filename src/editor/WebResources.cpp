#include "editor/WebResources.h"

#include "EmbeddedResources.h"

#include <cmath>

namespace Brennick::UI::WebResources
{
namespace
{
constexpr const char* html = "text/html; charset=utf-8";
constexpr const char* woff2 = "font/woff2";
constexpr const char* png = "image/png";

constexpr WebResourceEntry pathTable[]{
    {"/", "brnnck_html", html},
    {"/brnnck.html", "brnnck_html", html},
    {"/fonts/InterVariable.woff2", "InterVariable_woff2", woff2},
    {"/fonts/JetBrainsMonoVariable.woff2", "JetBrainsMonoVariable_woff2", woff2},
    {"/assets/3d/button_square_off_20x20@2x.png", "button_square_off_20x202x_png", png},
    {"/assets/3d/button_square_on_20x20@2x.png", "button_square_on_20x202x_png", png},
    {"/assets/3d/fader_rail_84x6@2x.png", "fader_rail_84x62x_png", png},
    {"/assets/3d/fader_thumb_4x14@2x.png", "fader_thumb_4x142x_png", png},
    {"/assets/3d/power_knob_integrated_cap_only_bottom_127frames@2x.png",
     "power_knob_integrated_cap_only_bottom_127frames2x_png", png},
    {"/assets/3d/power_knob_integrated_cap_only_top_127frames@2x.png",
     "power_knob_integrated_cap_only_top_127frames2x_png", png},
};

juce::String cutBefore (const juce::String& text, juce::juce_wchar mark)
{
    const auto at = text.indexOfChar (mark);
    return at < 0 ? text : text.substring (0, at);
}
}

juce::String normalisePath (const juce::String& path)
{
    const auto cut = cutBefore (cutBefore (path, '?'), '#');
    return cut.isEmpty() ? juce::String ("/") : cut;
}

std::optional<juce::WebBrowserComponent::Resource> getResource (const juce::String& path)
{
    const auto wanted = normalisePath (path);
    for (const auto& row : pathTable)
    {
        if (wanted != row.path)
            continue;
        // The first matching row answers, also when its resource is missing.
        int size = 0;
        const auto* data = EmbeddedResources::getNamedResource (row.resourceName, size);
        if (data == nullptr || size <= 0)
            return std::nullopt;
        const auto* bytes = reinterpret_cast<const std::byte*> (data);
        return juce::WebBrowserComponent::Resource{{bytes, bytes + size}, row.mimeType};
    }
    return std::nullopt;
}

double getHostScale()
{
    double scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    if (const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        scale = main->scale;
    return std::isfinite (scale) && scale >= 1.0 ? scale : 1.0;
}

juce::String getStartUrl()
{
    const auto root = juce::WebBrowserComponent::getResourceProviderRoot();
    return root + (root.containsChar ('?') ? "&" : "?") + "dpr=" + juce::String (getHostScale(), 2);
}

}
