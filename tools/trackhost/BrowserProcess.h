#pragma once

#include <juce_events/juce_events.h>

#include <optional>

namespace Brennick::TrackHost
{

/** [message] The first call in a program's main that may open a web view.

    On Linux a web view runs its browser in a second process started from this same executable with
    "--juce-gtkwebkitfork-child". When this process is that browser, this runs it and returns its exit code.
    Otherwise it registers `createApplication`, which makes the framework treat the program as an application of
    its own (and so re-launch this executable as the browser), and returns nothing. */
std::optional<int> runBrowserProcessIfAsked (int argc, const char* argv[],
                                             juce::JUCEApplicationBase::CreateInstanceFunction createApplication);

}
