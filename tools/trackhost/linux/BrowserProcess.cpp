/*
 * Diverts a launch flagged as a web view child into JUCE's WebKit entry point; any other launch
 * registers the application factory.
 */
#include "BrowserProcess.h"

#include <cstring>

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace Brennick::TrackHost
{

namespace
{
// Must match the flag JUCE passes when it launches the child.
constexpr const char* browserProcessFlag = "--juce-gtkwebkitfork-child";
}

std::optional<int> runBrowserProcessIfAsked (int argc, const char* argv[],
                                             juce::JUCEApplicationBase::CreateInstanceFunction createApplication)
{
    // Without arguments argv[1] is null, so argc is tested first.
    if (argc >= 2 && std::strcmp (argv[1], browserProcessFlag) == 0)
        return juce_gtkWebkitMain (argc, argv);

    juce::JUCEApplicationBase::createInstance = createApplication;
    return std::nullopt;
}

}
