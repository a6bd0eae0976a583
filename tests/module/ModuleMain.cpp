#include "BrowserProcess.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <string>

namespace
{
/** Points HOME and the XDG folders at a scratch folder, so that the plug-in's logs and settings never reach the
    user's own (on Windows the run's Wine prefix is the scratch), and its groups at a namespace of this run's own. */
juce::File useScratchHome()
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("brnnck-module-tests", "", false);
    home.createDirectory();
    for (const auto* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        setTestEnvironment (variable, home.getFullPathName().toStdString());
    // The instances the tests load join groups by themselves: give them blocks that no other run can meet.
    setTestEnvironment ("BRENNICK_TEST_IPC_NAMESPACE", "brnnck_module_" + std::to_string (currentTestProcessId()));
    return home;
}

juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}
}

// The framework's message manager lives for the whole run on the test thread, as a host's would. An editor's web
// view starts this executable again as its browser process.
int main (int argc, char** argv)
{
    auto** arguments = const_cast<const char**> (argv);
    if (const auto browserExit = Brennick::TrackHost::runBrowserProcessIfAsked (argc, arguments, &noApplication))
        return *browserExit;

    const auto home = useScratchHome();
    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
