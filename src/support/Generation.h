#pragma once

#include <atomic>
#include <cstdint>

/** Generations: 32-bit stamps that order changes across the two instances of a pair.

    0 means "none". Counters skip 0 and wrap from 0xFFFFFFFF to 1, so order is a signed 32-bit difference: a is
    newer than b when a - b, read as signed, is above 0. Between equal generations the value of the role 2
    instance wins. [any] Everything here is wait-free or lock-free as stated. */
namespace Brennick::Generation
{

using Value = std::uint32_t;

inline constexpr Value none = 0;

/** The value a counter at `current` moves to. */
constexpr Value after (Value current) noexcept
{
    return current + 1u == none ? 1u : current + 1u;
}

constexpr bool isNewer (Value a, Value b) noexcept
{
    return static_cast<std::int32_t> (a - b) > 0;
}

/** a is a real generation and either b is none or a is newer than b. */
constexpr bool strictlyNewer (Value a, Value b) noexcept
{
    if (a == none)
        return false;
    return b == none || (a != b && isNewer (a, b));
}

/** Whether a peer value under `peer` carries authority over the local one under `local`, on an instance that
    plays role 1 (`localIsRoleOne`) or role 2. Ties, and the one pair whose difference is exactly 2^31, go to the
    role 2 value: role 1 accepts it, role 2 keeps its own. A peer that never changed the value wins only over a
    local one that never changed either. */
constexpr bool peerGenerationWins (Value peer, Value local, bool localIsRoleOne) noexcept
{
    if (peer == none)
        return local == none;
    if (local == none)
        return true;
    if (isNewer (peer, local))
        return true;
    if (isNewer (local, peer))
        return false;
    return localIsRoleOne;
}

/** [any] Lock-free. Takes the next generation of `counter`; concurrent takers get distinct values. */
inline Value next (std::atomic<Value>& counter) noexcept
{
    auto current = counter.load (std::memory_order_relaxed);
    while (! counter.compare_exchange_weak (current, after (current), std::memory_order_acq_rel,
                                            std::memory_order_relaxed))
    {
    }
    return after (current);
}

/** [any] Lock-free. Raises `word` to `generation` when the word is none or `generation` is newer; true when it
    holds `generation` afterwards because of this call. */
inline bool raise (std::atomic<Value>& word, Value generation) noexcept
{
    if (generation == none)
        return false;
    auto current = word.load (std::memory_order_relaxed);
    while (current == none || isNewer (generation, current))
        if (word.compare_exchange_weak (current, generation, std::memory_order_acq_rel, std::memory_order_relaxed))
            return true;
    return false;
}

}
