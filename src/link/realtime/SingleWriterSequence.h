#pragma once

#include <atomic>
#include <cstdint>

namespace Brennick
{

/** The sequence word of a record that only its owning role writes (the meter records): no compare-and-swap.

    The writer makes the word odd, writes the fields and makes it even again. A word left odd by a writer that died
    is moved on to the next even value first, and the count wraps to 0 before it could reach 0xFFFFFFFF, so 0 keeps
    meaning "never written" only until the first write. A reader takes a copy between two equal, even, non-zero
    readings of the word.
    [any] One writer per record (wait-free); any number of readers, each lock-free within its attempts. */
class SingleWriterSequence
{
public:
    static constexpr std::uint32_t wrapFrom = 0xFFFFFFFEu;

    /** Opens the write: the word is odd until the guard ends. */
    explicit SingleWriterSequence (std::atomic<std::uint32_t>& sequenceWord) noexcept
        : word (sequenceWord)
        , entry (evenEntry (sequenceWord.load (std::memory_order_relaxed)))
    {
        word.store (entry + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
    }

    ~SingleWriterSequence() { word.store (entry + 2, std::memory_order_release); }

    SingleWriterSequence (const SingleWriterSequence&) = delete;
    SingleWriterSequence& operator= (const SingleWriterSequence&) = delete;

    /** The even word a write starts from, given the word it finds. */
    static constexpr std::uint32_t evenEntry (std::uint32_t found) noexcept
    {
        const std::uint32_t even = (found & 1u) != 0 ? found + 1 : found;
        return even >= wrapFrom ? 0u : even;
    }

    /** Reads a record with `copy` until two equal, even, non-zero words enclose it and `stillValid` holds, at most
        `attempts` times. Returns the word the copy belongs to, 0 when no attempt succeeded. */
    template <typename Copy, typename StillValid>
    static std::uint32_t read (const std::atomic<std::uint32_t>& word, int attempts, Copy&& copy,
                               StillValid&& stillValid) noexcept
    {
        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            const auto before = word.load (std::memory_order_acquire);
            if (before == 0 || (before & 1u) != 0)
                continue;
            copy();
            std::atomic_thread_fence (std::memory_order_acquire);
            if (word.load (std::memory_order_relaxed) == before && stillValid())
                return before;
        }
        return 0;
    }

private:
    std::atomic<std::uint32_t>& word;
    const std::uint32_t entry;
};

}
