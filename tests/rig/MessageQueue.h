#pragma once

#include <juce_events/juce_events.h>

namespace juce::detail
{
// The framework's own step of its message loop; modal loops are off in our build, so tests drive it directly.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** [message] Runs everything that has been posted to the message thread so far, and what that posts in turn. */
inline void dispatchPendingMessages()
{
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
