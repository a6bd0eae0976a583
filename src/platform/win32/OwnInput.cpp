/*
 * Recognises key input that this process injected itself, by the marker on the message or by one
 * atomic flag held while an injection runs.
 */
#include "platform/win32/OwnInput.h"

#include <windows.h>

#include <atomic>

namespace Brennick::Platform
{
namespace
{
std::atomic<bool> syntheticInputInFlight{false};
}

bool takeSyntheticInputFlag()
{
    bool expected = false;
    // A failed exchange leaves the flag set for its holder, so a caller that gets false must not
    // release it.
    return syntheticInputInFlight.compare_exchange_strong (expected, true, std::memory_order_acq_rel);
}

void releaseSyntheticInputFlag()
{
    syntheticInputInFlight.store (false, std::memory_order_release);
}

bool isOwnInputNow()
{
    return static_cast<std::uintptr_t> (GetMessageExtraInfo()) == ownInputMarker ||
           syntheticInputInFlight.load (std::memory_order_acquire);
}
}
