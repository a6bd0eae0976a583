/*
 * Moves the sequence word from even to odd for one writer and back again. Both ways of leaving,
 * and the destructor, end in one store that happens at most once per entry.
 */
#include "support/MainSequenceLock.h"

#include <utility>

namespace Brennick::MainSequence
{
std::optional<SeqlockWriteGuard> SeqlockWriteGuard::enter (std::atomic<std::uint32_t>& word, int attempts) noexcept
{
    std::uint32_t seen = word.load (std::memory_order_relaxed);
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if ((seen & 1u) != 0)
        {
            seen = word.load (std::memory_order_relaxed);
            continue;
        }
        // A failed exchange leaves the word's current value in `seen`, so the next attempt tests
        // that value without loading again.
        if (word.compare_exchange_strong (seen, seen + 1, std::memory_order_acquire, std::memory_order_relaxed))
        {
            // Readers that see any field written from here on must also see the word odd.
            std::atomic_thread_fence (std::memory_order_release);
            return SeqlockWriteGuard (word, seen + 1);
        }
    }
    return std::nullopt;
}

SeqlockWriteGuard::SeqlockWriteGuard (std::atomic<std::uint32_t>& sequenceWord, std::uint32_t oddValue) noexcept
    : word (&sequenceWord)
    , entered (oddValue)
{
}

// Disarms the source, so that handing the guard on does not end the write early.
SeqlockWriteGuard::SeqlockWriteGuard (SeqlockWriteGuard&& other) noexcept
    : word (other.word)
    , entered (other.entered)
    , armed (std::exchange (other.armed, false))
{
}

SeqlockWriteGuard::~SeqlockWriteGuard()
{
    if (armed)
        release();
}

void SeqlockWriteGuard::release() noexcept
{
    leaveWith (entered + 1);
}

void SeqlockWriteGuard::backOut() noexcept
{
    leaveWith (entered - 1);
}

void SeqlockWriteGuard::leaveWith (std::uint32_t value) noexcept
{
    if (! armed)
        return;
    // A writer that entered at 6 holds 7: release stores 8, backing out stores 6.
    word->store (value, std::memory_order_release);
    armed = false;
}
}
