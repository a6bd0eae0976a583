#pragma once

#include "support/Clock.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <thread>

namespace juce::detail
{
// The framework's own one-message step of its dispatch loop; the modal loop that would wrap it is compiled out.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace Brennick::Testing
{

/** [message] Delivers messages and timer callbacks on the calling (message) thread until `done` holds or `limit` has
    passed. Answers `done()`. */
template <typename Condition>
bool pumpMessagesUntil (Condition done, std::chrono::milliseconds limit = std::chrono::seconds (5))
{
    const auto until = Clock::system().now() + limit;
    while (! done() && Clock::system().now() < until)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::yield();
    return done();
}

}
