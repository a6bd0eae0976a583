#include "rig/IpcNamespace.h"
#include "rig/ScratchHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The whole run lives in a scratch home and a group namespace of its own, so that no test writes into the user's
// own folders or meets the user's groups, and the framework's
// message manager lives on the test thread, as a host's would.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const ScratchHome home;
    const ScopedIpcNamespace groups;
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
