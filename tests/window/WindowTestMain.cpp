#include "rig/IpcNamespace.h"
#include "rig/ScratchHome.h"

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstring>

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
/** Never run: its presence tells the framework to start this program again as the web view's browser. */
class BrowserHost final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "brnnck_window_tests"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
};

juce::JUCEApplicationBase* createBrowserHost()
{
    return new BrowserHost();
}
}

// The editors' web views need a display (the suite runs them under Xvfb) and a browser process, which the framework
// starts from this same program.
int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain (argc, argv);
    juce::JUCEApplicationBase::createInstance = &createBrowserHost;
    testing::InitGoogleTest (&argc, argv);
    const ScratchHome home;
    const ScopedIpcNamespace groups;
    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
