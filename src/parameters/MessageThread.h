#pragma once

#include <juce_events/juce_events.h>

namespace Brennick::State
{

/** [any] True when a message manager exists and the calling thread is not its message thread. */
inline bool isOffMessageThread() noexcept
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && ! messageManager->isThisTheMessageThread();
}

}
