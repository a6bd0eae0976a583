/*
 * Host saves and restores meet under one lock here. A restore made off the message thread parks
 * its bytes and posts a single callback; the callback takes the bytes out and restores them. A
 * save in between hands back the parked bytes, so the host reads what it last wrote.
 */
#include "plugin/DeferredRestore.h"

#include "parameters/MessageThread.h"

#include <utility>

namespace Brennick
{

void DeferredRestore::save (juce::MemoryBlock& destination) noexcept
{
    try
    {
        const std::lock_guard lock (groupMutex);
        if (! waiting.isEmpty())
            destination = waiting;
        else if (State::isOffMessageThread())
            savedState.saveElsewhere (destination);
        else
            savedState.save (destination);
    }
    catch (...)
    {
        destination.reset();
    }
}

void DeferredRestore::restore (const void* data, int sizeInBytes) noexcept
{
    try
    {
        if (State::isOffMessageThread())
        {
            defer (data, sizeInBytes);
            return;
        }
        const std::lock_guard lock (groupMutex);
        // A restore made here is newer than the parked bytes, so they are dropped; a callback
        // already posted then finds nothing to apply.
        waiting.reset();
        savedState.restore (data, sizeInBytes);
        savedState.keepSaveCopyCurrent();
    }
    catch (...)
    {
    }
}

/** Bytes that the restore would refuse change nothing, here as on the message thread. A newer restore replaces one
    still waiting. */
void DeferredRestore::defer (const void* data, int sizeInBytes)
{
    if (! savedState.accepts (data, sizeInBytes))
        return;
    const std::lock_guard lock (groupMutex);
    waiting.replaceAll (data, static_cast<std::size_t> (sizeInBytes));
    // One callback serves all restores parked before it runs: after two calls it applies the
    // second's bytes.
    if (posted)
        return;
    posted = juce::MessageManager::callAsync (
        [this, entry = gate]
        {
            // The lambda shares ownership of the gate, so the gate can be asked before `this` is
            // touched.
            const CallbackLifetimeGate::Pass pass (*entry);
            if (pass)
                applyDeferred();
        });
}

void DeferredRestore::applyDeferred() noexcept
{
    try
    {
        const std::lock_guard lock (groupMutex);
        posted = false;
        const auto state = std::exchange (waiting, {});
        if (! state.isEmpty())
            savedState.restore (state.getData(), static_cast<int> (state.getSize()));
    }
    catch (...)
    {
    }
}

}
