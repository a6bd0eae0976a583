#pragma once

#include "link/block/BypassFlagSlot.h"
#include "link/realtime/DueBypassChange.h"

#include <cstdint>
#include <optional>

/** Reading and writing one `BypassFlagSlot`, in the shared block or in an instance's own table.

    A writer enters the slot by swapping its `word` for the same word with the writer-inside bit set, and leaves
    with the change counter raised and the new value; a writer that backs out stores the word it found. Readers
    copy the fields between two loads of the word. Every loop is bounded, so no call ever waits for a writer that
    died inside the slot: such a slot refuses writers and readers until the block is made anew.
    [any] Lock-free: writers and readers give up after `enterAttempts` and `readAttempts`. */
namespace Brennick::FlagSlots
{

inline constexpr int enterAttempts = 64;
inline constexpr int readAttempts = 8;

/** A slot a writer is inside: the word it found there. */
struct Entered
{
    BypassFlagSlot& slot;
    std::uint32_t found;
};

std::optional<Entered> enter (BypassFlagSlot& slot) noexcept;
/** Leaves after a change: counter raised, writer bit cleared, value set. */
void leave (const Entered& entered, bool value) noexcept;
/** Leaves with the word as it was found. */
void backOut (const Entered& entered) noexcept;

/** The slot's fields as one consistent reading. */
struct Reading
{
    std::uint32_t word = 0;
    std::int64_t landing = SharedBlock::noLanding;
    std::int32_t generation = 0;

    bool value() const noexcept { return (word & BypassFlagSlot::valueBit) != 0; }
};

/** A reading of a slot that has been written and is not being written. */
std::optional<Reading> read (const BypassFlagSlot& slot) noexcept;

/** An ordinary change landing at `landing`. False when the slot could not be entered. */
bool write (BypassFlagSlot& slot, bool value, std::int64_t landing) noexcept;

/** No landing, generation 0 and value off, with the counter raised. False when the slot could not be entered. */
bool clear (BypassFlagSlot& slot) noexcept;

/** `readDue` of a slot whose word was seen to differ from `lastSeen`. */
std::optional<DueBypassChange> readDueAfterMove (const BypassFlagSlot& slot, std::uint32_t& lastSeen,
                                                 std::int64_t position, int numSamples,
                                                 std::uint32_t expected) noexcept;

/** The change in `slot` when it lands in the block [position, position + numSamples) or has landed before it,
    under the recall generation `expected`; `lastSeen` is the word last taken or dropped and moves on as the
    slot is taken or dropped. A change whose landing lies before the block lands at its first sample. */
inline std::optional<DueBypassChange> readDue (const BypassFlagSlot& slot, std::uint32_t& lastSeen,
                                               std::int64_t position, int numSamples, std::uint32_t expected) noexcept
{
    // A slot whose word has not moved holds what was taken or dropped last: the one load answers most blocks.
    if (numSamples <= 0 || slot.word.load (std::memory_order_acquire) == lastSeen)
        return std::nullopt;
    return readDueAfterMove (slot, lastSeen, position, numSamples, expected);
}

}
