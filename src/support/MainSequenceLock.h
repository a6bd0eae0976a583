#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

/** The discipline of the shared block's main sequence word. The word is even while the data it guards is
    consistent and odd while a writer is inside; each completed write advances it by 2. Any number of writers and
    readers, in any number of processes. [any] Lock-free and bounded: a writer that cannot enter gives up after a
    fixed number of attempts, a reader after a fixed number of copies; nothing waits or sleeps. Data under the word
    is stored and loaded with relaxed atomics; the word orders them. */
namespace Brennick::MainSequence
{
inline constexpr int writerAttempts = 4096;

/** A writer inside the word. Leaving it armed (an exception between entry and release) still releases it, so the
    word never stays odd. */
class SeqlockWriteGuard
{
public:
    /** Enters `word`: each attempt re-reads an odd word, or moves an even value v to v + 1 by compare-and-swap.
        Empty after `attempts` failures, and then nothing may be written. */
    [[nodiscard]] static std::optional<SeqlockWriteGuard> enter (std::atomic<std::uint32_t>& word,
                                                                 int attempts = writerAttempts) noexcept;

    SeqlockWriteGuard (SeqlockWriteGuard&& other) noexcept;
    SeqlockWriteGuard& operator= (SeqlockWriteGuard&&) = delete;
    ~SeqlockWriteGuard();

    /** Publishes the write: stores the entered value + 1 (v + 2), with release order. */
    void release() noexcept;

    /** Leaves without a write: restores v, so readers see no change. */
    void backOut() noexcept;

    /** The odd value this writer entered with. */
    std::uint32_t enteredValue() const noexcept { return entered; }

private:
    SeqlockWriteGuard (std::atomic<std::uint32_t>& word, std::uint32_t oddValue) noexcept;
    void leaveWith (std::uint32_t value) noexcept;

    std::atomic<std::uint32_t>* word;
    std::uint32_t entered;
    bool armed = true;
};

/** How long a reader keeps trying. */
struct ReadLimits
{
    int attempts;             ///< copies taken before the read fails
    int oddLoadsPerAttempt;   ///< loads of an odd word before the attempt ends
    bool stuckOddEndsTheRead; ///< whether a word still odd after those loads fails the whole read at once
};

/** The state-area reader: 10 copies, each after at most 100000 loads of an odd word; a word stuck odd fails it. */
inline constexpr ReadLimits stateAreaRead{10, 100000, true};

/** Calls `copy` between two loads of an even, unchanged word; true once a copy was consistent. `copy` may run on
    torn data in a failed attempt and must only load. */
template <typename Copy>
bool readConsistent (const std::atomic<std::uint32_t>& word, Copy&& copy, ReadLimits limits = stateAreaRead)
{
    for (int attempt = 0; attempt < limits.attempts; ++attempt)
    {
        std::uint32_t before = word.load (std::memory_order_acquire);
        for (int load = 1; (before & 1u) != 0 && load < limits.oddLoadsPerAttempt; ++load)
            before = word.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
        {
            if (limits.stuckOddEndsTheRead)
                return false;
            continue;
        }
        copy();
        std::atomic_thread_fence (std::memory_order_acquire);
        if (word.load (std::memory_order_relaxed) == before)
            return true;
    }
    return false;
}
}
