/*
 * Passes bypass changes to the reader through two sets of flag slots, one held by this object and
 * one in the shared block, and keeps a value the shared slot did not take until a later flush. A
 * shared write is refused while the slot holds an entry of the staged recall; the value then waits
 * in a pending record, one per kind, which the flush writes, keeps or drops by epoch and recall
 * generation. Each pending record is guarded by its sequence word, odd while held, so whoever
 * enters one must store an even word on every way out.
 */
#include "link/realtime/BypassFlags.h"

#include "link/realtime/LaneRecord.h"
#include "support/Generation.h"

namespace Brennick
{

namespace
{
constexpr int pendingEnterAttempts = 64;
// Emptying tries far longer than the other users, because a record it cannot enter is skipped and
// keeps its old value and stamp.
constexpr int pendingEmptyAttempts = 4096;

/** The slot carries an entry of the recall the block stages: the pair's, not one end's to clear, and with its lanes
    still staged the recall could never land without it. */
bool holdsStagedRecall (const BypassFlagSlot& slot, std::int32_t staged) noexcept
{
    // The zero test matters: a plain change also carries generation 0 and would otherwise match
    // when no recall is staged.
    return staged != 0 && slot.generation.load (std::memory_order_acquire) == staged;
}

/** Enters a pending record's sequence word (even to odd); the even word it found, or none. */
std::optional<std::uint32_t> enterPending (PendingBypassChange& record, int attempts) noexcept
{
    std::uint32_t word = record.sequence.load (std::memory_order_acquire);
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if ((word & 1u) != 0)
        {
            word = record.sequence.load (std::memory_order_acquire);
            continue;
        }
        // A failed exchange reloads `word` itself, so only the odd branch above has to load again.
        // A word of 6 becomes 7 here, and the holder later stores 8, or 6 if it changed nothing.
        if (record.sequence.compare_exchange_strong (word, word + 1, std::memory_order_acq_rel,
                                                     std::memory_order_acquire))
            return word;
    }
    return std::nullopt;
}

// A zero stamp is what marks a record empty; value and epoch may stay behind because the flush
// tests the stamp first. Call only while the record is entered.
void emptyRecord (PendingBypassChange& record) noexcept
{
    record.stamp.store (0, std::memory_order_relaxed);
    record.blockingGeneration.store (0, std::memory_order_relaxed);
}

// Generation 0 belongs to no recall and counts for every caller. A recall's entry counts on an
// exact match or, with `acceptOlder`, when the caller's generation is the newer one.
bool countsForGeneration (std::int32_t slotGeneration, std::uint32_t generation, bool acceptOlder) noexcept
{
    const auto slot = static_cast<std::uint32_t> (slotGeneration);
    return slot == 0 || slot == generation ||
           (acceptOlder && generation != 0 && Generation::isNewer (generation, slot));
}

bool isPendingIn (const BypassFlagSlot& slot, std::uint32_t lastSeen, std::uint32_t generation,
                  const BypassFlags::PendingWindow& window) noexcept
{
    const auto reading = FlagSlots::read (slot);
    if (! reading || reading->word == lastSeen ||
        ! countsForGeneration (reading->generation, generation, window.acceptOlder))
        return false;
    // An entry that may land any time is pending only if a recall wrote it; a plain one is not
    // reported.
    if (reading->landing == SharedBlock::landsAnyTime)
        return reading->generation != 0;
    // Landings already passed still count. With position 1000 and a lead of 256, the last landing
    // that counts is 2024.
    return reading->landing >= 0 && reading->landing <= window.currentPosition + 4 * window.flagLead;
}
}

// Enters the slot before reading the recall generation, so the check of the held entry and the
// write happen under one entry. A refusal by a staged recall returns that recall's generation; a
// busy slot or an unreadable generation returns the empty result.
GuardedFlagWrite writeBypassFlagSlotGuarded (const IpcSharedBlock& block, BypassFlagSlot& slot, bool value,
                                             std::int64_t landing, std::uint32_t writerGeneration) noexcept
{
    const auto entered = FlagSlots::enter (slot);
    if (! entered)
        return {};
    const auto recall = readRecallGeneration (block);
    if (! recall)
    {
        FlagSlots::backOut (*entered);
        return {};
    }
    const auto held = slot.generation.load (std::memory_order_relaxed);
    const auto heldGeneration = static_cast<std::uint32_t> (held);
    // With recall 7 staged and 7 in the slot, writer 0 is refused and writer 7 passes. Were recall
    // 8 staged, the slot's 7 would be stale and anyone could overwrite it.
    if (held != 0 && heldGeneration == static_cast<std::uint32_t> (*recall) && heldGeneration != writerGeneration)
    {
        FlagSlots::backOut (*entered);
        return {false, held};
    }
    slot.landing.store (landing, std::memory_order_relaxed);
    // The new entry is a plain change even where it replaces a recall's, so `holdsStagedRecall` no
    // longer spares the slot.
    slot.generation.store (0, std::memory_order_relaxed);
    FlagSlots::leave (*entered, value);
    return {true, 0};
}

BypassFlags::BypassFlags (PendingCounters& pendingCounters) noexcept
    : epochs (pendingCounters)
{
    for (auto& slot : local)
        slot.landing.store (SharedBlock::noLanding, std::memory_order_relaxed);
}

void BypassFlags::publishShared (IpcSharedBlock& block, BypassFlagKind kind, bool value, std::int64_t landing) noexcept
{
    const auto index = flagIndexOf (kind);
    // Writer generation 0 can never equal a held recall's, so this path always yields to a staged
    // recall. Only the value is deferred; the landing is chosen anew by the flush.
    const auto written = writeBypassFlagSlotGuarded (block, block.bypassFlags[index], value, landing, 0);
    if (! written.written)
        deferChange (index, value, written.refusingGeneration);
}

void BypassFlags::publishLocal (BypassFlagKind kind, bool value, std::int64_t landing) noexcept
{
    FlagSlots::write (local[flagIndexOf (kind)], value, landing);
}

void BypassFlags::deferChange (std::size_t kind, bool value, std::int32_t blockingGeneration) noexcept
{
    // There is one record per kind, so a later deferral replaces an earlier one that has not been
    // flushed.
    auto& record = pending[kind];
    const auto entered = enterPending (record, pendingEnterAttempts);
    if (! entered)
        return;
    record.stamp.store (epochs.nextStamp(), std::memory_order_relaxed);
    record.value.store (value ? 1 : 0, std::memory_order_relaxed);
    record.epoch.store (epochs.epoch(), std::memory_order_relaxed);
    record.blockingGeneration.store (blockingGeneration, std::memory_order_relaxed);
    record.sequence.store (*entered + 2, std::memory_order_release);
}

std::optional<DueBypassChange> BypassFlags::readChange (const IpcSharedBlock* block, BypassFlagKind kind,
                                                        std::int64_t position, int numSamples,
                                                        std::uint32_t expected) noexcept
{
    const auto index = flagIndexOf (kind);
    auto seen = lastSeenLocal[index].load (std::memory_order_relaxed);
    auto due = FlagSlots::readDue (local[index], seen, position, numSamples, expected);
    lastSeenLocal[index].store (seen, std::memory_order_relaxed);
    // A due local change returns before the shared slot is looked at; its last seen word stays
    // put, so a shared change is left for a later call.
    if (due || block == nullptr)
        return due;

    seen = lastSeenShared[index].load (std::memory_order_relaxed);
    due = FlagSlots::readDue (block->bypassFlags[index], seen, position, numSamples, expected);
    lastSeenShared[index].store (seen, std::memory_order_relaxed);
    return due;
}

bool BypassFlags::hasPending (const IpcSharedBlock* block, BypassFlagKind kind, std::uint32_t generation,
                              const PendingWindow& window) const noexcept
{
    const auto index = flagIndexOf (kind);
    if (isPendingIn (local[index], lastSeenLocal[index].load (std::memory_order_relaxed), generation, window))
        return true;
    return block != nullptr && isPendingIn (block->bypassFlags[index],
                                            lastSeenShared[index].load (std::memory_order_relaxed), generation, window);
}

void BypassFlags::clearSlots (IpcSharedBlock* block) noexcept
{
    // With no block or an unreadable generation this is 0, and then no slot is spared.
    const auto staged = block != nullptr ? readRecallGeneration (*block).value_or (0) : 0;
    for (std::size_t kind = 0; kind < bypassFlagKinds; ++kind)
    {
        FlagSlots::clear (local[kind]);
        if (block != nullptr && ! holdsStagedRecall (block->bypassFlags[kind], staged))
            FlagSlots::clear (block->bypassFlags[kind]);
        // Taken after the clear, so that the word the clear leaves behind is not met as a new
        // change.
        lastSeenLocal[kind].store (local[kind].word.load (std::memory_order_acquire), std::memory_order_relaxed);
        lastSeenShared[kind].store (block != nullptr ? block->bypassFlags[kind].word.load (std::memory_order_acquire)
                                                     : 0u,
                                    std::memory_order_relaxed);
    }
}

void BypassFlags::clearLocalSlots() noexcept
{
    for (std::size_t kind = 0; kind < bypassFlagKinds; ++kind)
    {
        FlagSlots::clear (local[kind]);
        lastSeenLocal[kind].store (local[kind].word.load (std::memory_order_acquire), std::memory_order_relaxed);
    }
}

void BypassFlags::flushPending (IpcSharedBlock& block, std::uint32_t recallGeneration, std::int64_t landing,
                                bool recallLanded) noexcept
{
    for (std::size_t kind = 0; kind < bypassFlagKinds; ++kind)
        flushRecord (block, kind, recallGeneration, landing, recallLanded);
}

void BypassFlags::flushRecord (IpcSharedBlock& block, std::size_t kind, std::uint32_t recallGeneration,
                               std::int64_t landing, bool recallLanded) noexcept
{
    auto& record = pending[kind];
    const auto entered = enterPending (record, pendingEnterAttempts);
    if (! entered)
        return;
    // Every return after entering must go through this, or the word stays odd and nobody can enter
    // the record again.
    const auto release = [&] (bool changed)
    { record.sequence.store (changed ? *entered + 2 : *entered, std::memory_order_release); };

    if (record.stamp.load (std::memory_order_relaxed) == 0)
        return release (false);
    if (record.epoch.load (std::memory_order_relaxed) != epochs.epoch())
    {
        emptyRecord (record);
        return release (true);
    }

    const auto blocking = record.blockingGeneration.load (std::memory_order_relaxed);
    const auto v = static_cast<std::uint32_t> (blocking);
    // A change blocked by recall 7 is dropped when the flush is for 8, kept while 7 has not
    // landed, and written once it has. One with no blocker skips both tests.
    if (v != 0 && v != recallGeneration)
    {
        emptyRecord (record);
        return release (true);
    }
    if (v != 0 && ! recallLanded)
        return release (false);

    const bool value = record.value.load (std::memory_order_relaxed) != 0;
    // Passing the blocker as writer generation lets the write replace the entry of the very recall
    // it waited for.
    const auto written = writeBypassFlagSlotGuarded (block, block.bypassFlags[kind], value, landing, v);
    if (written.written)
        emptyRecord (record);
    else if (written.refusingGeneration != 0 && written.refusingGeneration != blocking)
    {
        // A change waits for one recall at most: without a blocker it takes the refusing one,
        // otherwise it is dropped. A failure that names no generation leaves it for the next
        // flush.
        if (v != 0)
            emptyRecord (record);
        else
            record.blockingGeneration.store (written.refusingGeneration, std::memory_order_relaxed);
    }
    release (true);
}

void BypassFlags::emptyPending (std::uint64_t newEpoch) noexcept
{
    for (auto& record : pending)
    {
        const auto entered = enterPending (record, pendingEmptyAttempts);
        if (! entered)
            continue;
        emptyRecord (record);
        record.epoch.store (newEpoch, std::memory_order_relaxed);
        record.sequence.store (*entered + 2, std::memory_order_release);
    }
}

void BypassFlags::clearRecallGeneration (std::uint32_t generation) noexcept
{
    auto expected = generation;
    armedRecallGeneration.compare_exchange_strong (expected, 0, std::memory_order_acq_rel);
    // The failed exchange above overwrites `expected` with the value it found, so it must be set
    // again. Each word is cleared only if it still holds `generation`; another recall's value
    // survives.
    expected = generation;
    localRecallGeneration.compare_exchange_strong (expected, 0, std::memory_order_acq_rel);
}

}
