/*
 * Keeps the number of callbacks in flight and the closed flag in one atomic, so that entering and
 * closing cannot miss each other.
 */
#include "state/CallbackLifetimeGate.h"

namespace Brennick
{

bool CallbackLifetimeGate::enter() noexcept
{
    auto seen = count.load (std::memory_order_acquire);
    while (seen >= 0 && seen < std::numeric_limits<std::int32_t>::max())
        if (count.compare_exchange_weak (seen, seen + 1, std::memory_order_acq_rel))
            return true;
    return false;
}

void CallbackLifetimeGate::leave() noexcept
{
    // The old value equals closedBit | 1 just when the last callback leaves a closed gate.
    if (count.fetch_sub (1, std::memory_order_acq_rel) == (closedBit | 1))
        drained.signal();
}

void CallbackLifetimeGate::closeAndDrain() noexcept
{
    const auto before = count.fetch_or (closedBit, std::memory_order_acq_rel);
    if ((before & ~closedBit) != 0)
        drained.wait (-1);
}

}
