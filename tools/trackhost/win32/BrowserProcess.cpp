#include "BrowserProcess.h"

namespace Brennick::TrackHost
{

// A Windows web view runs its browser in processes of its own making, never in this executable.
std::optional<int> runBrowserProcessIfAsked (int, const char*[],
                                             juce::JUCEApplicationBase::CreateInstanceFunction createApplication)
{
    juce::JUCEApplicationBase::createInstance = createApplication;
    return std::nullopt;
}

}
