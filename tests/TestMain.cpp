#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The framework's message manager lives for the whole run, on the test thread, as a host's would.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
