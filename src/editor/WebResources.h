#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

/** What the editor's web view loads: every answer comes out of the module's embedded resources, through a fixed
    table of request paths. The factory presets are embedded too but have no path, so the page can never fetch them.
    [any] Constant data only; callable from whatever thread the web view asks on. */
namespace Brennick::UI::WebResources
{

struct WebResourceEntry
{
    const char* path;
    const char* resourceName;
    const char* mimeType;
};

/** The request path without its query and fragment; "/" for an empty one. */
juce::String normalisePath (const juce::String& path);

/** The embedded bytes and MIME type of the first row whose path equals the normalised path exactly (case matters);
    nothing for any other path, or when that row's resource is missing or empty. Never throws on a bad path. */
std::optional<juce::WebBrowserComponent::Resource> getResource (const juce::String& path);

/** The main display's scale (the desktop's global scale when none is flagged main), at least 1.0.
    [message] */
double getHostScale();

/** The provider root with "dpr=" and the host scale written with two decimals, after "?" or "&". [message] */
juce::String getStartUrl();

}
