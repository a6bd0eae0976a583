#pragma once

#include "link/block/IpcSharedBlock.h"
#include "link/realtime/DueBypassChange.h"
#include "link/realtime/FlagSlotAccess.h"
#include "link/realtime/PendingPublications.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

namespace Brennick
{

/** What a guarded write of a shared flag slot did: written, or refused by a staged recall (its generation, 0 when
    the slot or the recall generation could not be read). */
struct GuardedFlagWrite
{
    bool written = false;
    std::int32_t refusingGeneration = 0;
};

/** Writes an ordinary change into a shared flag slot unless the block's staged recall holds it: a slot that
    carries the block's recall generation refuses every writer but that recall's, for as long as the block names
    it. [any] Lock-free, bounded. */
GuardedFlagWrite writeBypassFlagSlotGuarded (const IpcSharedBlock& block, BypassFlagSlot& slot, bool value,
                                             std::int64_t landing, std::uint32_t writerGeneration) noexcept;

/** A switch change the shared slot refused, waiting for the per-block flush. Guarded by `sequence` (odd while
    written); `stamp` 0 means empty. */
struct PendingBypassChange
{
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::uint64_t> stamp{0};
    std::atomic<std::uint64_t> epoch{0};
    std::atomic<std::int32_t> blockingGeneration{0};
    std::atomic<std::uint8_t> value{0};
};

/** One instance's side of the three bypass flag slots: its own slots (used while not linked, and by the local
    side of a synced recall), what it last took from its own and the shared slots, the changes the shared slots
    refused, and the generations of the synced recalls it staged.

    [message] publications and resets; [audio] the fetch, the pending test and the flush. Lock-free: every slot
    and pending record is entered by compare-and-swap within a bounded number of attempts. */
class BypassFlags
{
public:
    explicit BypassFlags (PendingCounters& pendingCounters) noexcept;

    /** [any] A linked change into the shared slot at `landing`; a refused one waits in the pending record. */
    void publishShared (IpcSharedBlock& block, BypassFlagKind kind, bool value, std::int64_t landing) noexcept;
    /** [any] An unlinked change into the own slot at `landing`. */
    void publishLocal (BypassFlagKind kind, bool value, std::int64_t landing) noexcept;

    /** [audio] The change of `kind` due in [position, position + numSamples) under recall generation `expected`:
        the own slot first, then the shared slot of `block` (when given). */
    std::optional<DueBypassChange> readChange (const IpcSharedBlock* block, BypassFlagKind kind, std::int64_t position,
                                               int numSamples, std::uint32_t expected) noexcept;

    /** What the pending test measures from. */
    struct PendingWindow
    {
        std::int64_t currentPosition = 0;
        std::int64_t flagLead = 0; ///< the bypass flags' lead in samples
        bool acceptOlder = false;  ///< a recall older than the expected one still counts
    };

    /** [audio] A change of `kind` not taken yet that lands within four leads of the current position, or waits
        for its recall to be armed. */
    bool hasPending (const IpcSharedBlock* block, BypassFlagKind kind, std::uint32_t generation,
                     const PendingWindow& window) const noexcept;

    /** [any] Clears the own slots and, with a block, the shared ones but those of the recall the block stages, and
        takes what they now hold as seen. */
    void clearSlots (IpcSharedBlock* block) noexcept;
    /** [message] Clears the own slots and forgets what they held. */
    void clearLocalSlots() noexcept;

    /** [audio] Retries the pending changes at `landing`. `recallGeneration` is the block's; `recallLanded` tells
        whether that recall has landed on this instance (a change it refused may then follow it). */
    void flushPending (IpcSharedBlock& block, std::uint32_t recallGeneration, std::int64_t landing,
                       bool recallLanded) noexcept;

    /** [any] Empties every pending record into `newEpoch` (a lane reset began it). */
    void emptyPending (std::uint64_t newEpoch) noexcept;

    /** Generations of the synced recalls: the last one staged in the shared block by this instance, and the last
        one staged in the own tables. 0 none. [any] */
    std::atomic<std::uint32_t> armedRecallGeneration{0};
    std::atomic<std::uint32_t> localRecallGeneration{0};

    /** [audio] The recall `generation` has landed: neither field names it any more. */
    void clearRecallGeneration (std::uint32_t generation) noexcept;

    BypassFlagSlot& localSlot (BypassFlagKind kind) noexcept { return local[flagIndexOf (kind)]; }
    std::span<BypassFlagSlot, bypassFlagKinds> localSlots() noexcept { return local; }
    bool hasPendingRecord (BypassFlagKind kind) const noexcept
    {
        return pending[flagIndexOf (kind)].stamp.load (std::memory_order_acquire) != 0;
    }
    /** [any] A change of any kind waits for the flush; without one `flushPending` has nothing to do. */
    bool hasPendingRecords() const noexcept
    {
        bool any = false;
        for (const auto& record : pending)
            any = any || record.stamp.load (std::memory_order_acquire) != 0;
        return any;
    }

private:
    void flushRecord (IpcSharedBlock& block, std::size_t kind, std::uint32_t recallGeneration, std::int64_t landing,
                      bool recallLanded) noexcept;
    void deferChange (std::size_t kind, bool value, std::int32_t blockingGeneration) noexcept;

    PendingCounters& epochs;
    std::array<BypassFlagSlot, bypassFlagKinds> local{};
    std::array<std::atomic<std::uint32_t>, bypassFlagKinds> lastSeenLocal{};
    std::array<std::atomic<std::uint32_t>, bypassFlagKinds> lastSeenShared{};
    std::array<PendingBypassChange, bypassFlagKinds> pending{};
};

}
