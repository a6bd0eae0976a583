/*
 * Lets several writers and readers share a flag slot without a lock, using one atomic word that
 * holds the value, a change counter and a writer-inside bit. A writer enters by setting the bit,
 * stores the landing and generation, and leaves with a new word; a reader accepts those fields
 * only if the word was the same before and after. The due test compares that word with the last
 * one the caller took, so a change is delivered once. All loops are bounded, so a busy slot yields
 * failure instead of a wait.
 */
#include "link/realtime/FlagSlotAccess.h"

namespace Brennick::FlagSlots
{

namespace
{
constexpr std::uint32_t writerInside = BypassFlagSlot::writerInsideBit;

// The counter moves on even when the value stays the same, so writing `true` over `true` still
// gives a word that readers see as new.
std::uint32_t wordAfterChange (std::uint32_t found, bool value) noexcept
{
    return ((found & ~(BypassFlagSlot::valueBit | writerInside)) + BypassFlagSlot::counterStep) |
           (value ? BypassFlagSlot::valueBit : 0u);
}
}

std::optional<Entered> enter (BypassFlagSlot& slot) noexcept
{
    std::uint32_t word = slot.word.load (std::memory_order_acquire);
    for (int attempt = 0; attempt < enterAttempts; ++attempt)
    {
        if ((word & writerInside) != 0)
        {
            word = slot.word.load (std::memory_order_acquire);
            continue;
        }
        // A failed exchange reloads `word`, so the next attempt tests the current state.
        if (slot.word.compare_exchange_strong (word, word | writerInside, std::memory_order_acq_rel,
                                               std::memory_order_acquire))
            return Entered{slot, word};
    }
    return std::nullopt;
}

// The release store clears the writer bit and publishes the fields stored since `enter`.
void leave (const Entered& entered, bool value) noexcept
{
    entered.slot.word.store (wordAfterChange (entered.found, value), std::memory_order_release);
}

// Restores the very word found, so readers see no change; this holds only while landing and
// generation are untouched.
void backOut (const Entered& entered) noexcept
{
    entered.slot.word.store (entered.found, std::memory_order_release);
}

std::optional<Reading> read (const BypassFlagSlot& slot) noexcept
{
    for (int attempt = 0; attempt < readAttempts; ++attempt)
    {
        const std::uint32_t before = slot.word.load (std::memory_order_acquire);
        // A word of 0 marks a slot that has never been written, so it gives no reading.
        if (before == 0 || (before & writerInside) != 0)
            continue;
        Reading reading;
        reading.landing = slot.landing.load (std::memory_order_acquire);
        reading.generation = slot.generation.load (std::memory_order_acquire);
        // Keeps the field loads ahead of the second load of the word; otherwise a write in between
        // could go unnoticed.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (slot.word.load (std::memory_order_relaxed) != before)
            continue;
        reading.word = before;
        return reading;
    }
    return std::nullopt;
}

bool write (BypassFlagSlot& slot, bool value, std::int64_t landing) noexcept
{
    const auto entered = enter (slot);
    if (! entered)
        return false;
    slot.landing.store (landing, std::memory_order_relaxed);
    // Generation 0 marks an ordinary change, which belongs to no recall.
    slot.generation.store (0, std::memory_order_relaxed);
    leave (*entered, value);
    return true;
}

bool clear (BypassFlagSlot& slot) noexcept
{
    return write (slot, false, SharedBlock::noLanding);
}

std::optional<DueBypassChange> readDueAfterMove (const BypassFlagSlot& slot, std::uint32_t& lastSeen,
                                                 std::int64_t position, int numSamples, std::uint32_t expected) noexcept
{
    if (numSamples <= 0)
        return std::nullopt;
    const auto reading = read (slot);
    if (! reading || reading->word == lastSeen)
        return std::nullopt;
    // Not marked as seen, so the change can still be taken once its recall is the expected one.
    if (reading->generation != 0 && static_cast<std::uint32_t> (reading->generation) != expected)
        return std::nullopt;

    if (reading->landing == SharedBlock::landsAnyTime)
    {
        // An ordinary change without a set landing is used up here; one from a recall stays
        // unseen.
        if (reading->generation == 0)
            lastSeen = reading->word;
        return std::nullopt;
    }
    if (reading->landing < 0)
    {
        lastSeen = reading->word;
        return std::nullopt;
    }
    // The landing is the peer's and may be anything: measure it from the block start without overflow.
    const std::uint64_t ahead = reading->landing > position ? static_cast<std::uint64_t> (reading->landing) -
                                                                  static_cast<std::uint64_t> (position)
                                                            : 0;
    // For a block at 1000 of 256 samples, landing 1100 gives offset 100 and a late 900 gives 0.
    // Landing 1256 is 256 ahead, so it stays unseen for the next block.
    if (ahead >= static_cast<std::uint64_t> (numSamples))
        return std::nullopt;

    DueBypassChange due;
    due.offset = static_cast<std::int32_t> (ahead);
    due.value = reading->value() ? 1 : 0;
    due.generation = reading->generation;
    lastSeen = reading->word;
    return due;
}

}
