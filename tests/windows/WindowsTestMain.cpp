#include "rig/IpcNamespace.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The run lives in the scratch Wine prefix the suite gives it (the roaming folder comes from the shell, not from
// a variable that a test could point elsewhere) and in a group namespace of its own; the framework's message
// manager lives on the test thread, as a host's would.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const ScopedIpcNamespace groups;
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
