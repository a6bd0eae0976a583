#pragma once

#include "plugin/SavedProcessorState.h"
#include "state/CallbackLifetimeGate.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

namespace Brennick
{

/** The host's save and restore as they arrive, on whatever thread the host makes them. The parameter state's tree
    and all its listeners belong to the message thread, so a restore made elsewhere is kept as bytes and applied
    there; until then a save returns these bytes. Both hold the group lock, which the tick only takes when it is
    free, and neither lets anything escape: a save that fails leaves the destination empty, a restore that fails
    leaves the instance as it was.
    [any] Every function. */
class DeferredRestore
{
public:
    DeferredRestore (SavedProcessorState& state, std::mutex& groupLock) noexcept
        : savedState (state)
        , groupMutex (groupLock)
    {
    }

    /** Fills `destination` (replacing its content) with the waiting restore, else the saved state. */
    void save (juce::MemoryBlock& destination) noexcept;
    /** Restores at once on the message thread; elsewhere posts the apply to it. */
    void restore (const void* data, int sizeInBytes) noexcept;
    /** From here on a posted restore does nothing; waits while one is being applied, so never call it from inside
        that apply. For the destructor, which a host may run on a thread of its own. */
    void withdraw() noexcept { gate->closeAndDrain(); }

private:
    void defer (const void* data, int sizeInBytes);
    void applyDeferred() noexcept;

    SavedProcessorState& savedState;
    std::mutex& groupMutex;

    /** Guarded by the group lock. */
    juce::MemoryBlock waiting;
    bool posted = false;
    std::shared_ptr<CallbackLifetimeGate> gate = std::make_shared<CallbackLifetimeGate>();
};

}
