#pragma once

#include "link/block/IpcSharedBlock.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace Brennick
{

/** The thirteen slots a synced recall fills at once: the three bypass flag slots and the ten gain lanes, of the
    shared block or of an instance's own tables. */
struct RecallTables
{
    std::span<BypassFlagSlot, SharedBlock::bypassFlagCount> flags;
    std::span<LaneChange, SharedBlock::laneCount> lanes;

    static RecallTables of (IpcSharedBlock& block) noexcept { return {block.bypassFlags, block.lanes}; }
};

/** The words at which a writer entered each of the thirteen slots. */
struct HeldRecallSlots
{
    std::array<std::uint32_t, SharedBlock::bypassFlagCount> flags{};
    std::array<std::uint32_t, SharedBlock::laneCount> lanes{};
};

/** Enters the three flag slots in kind order, then the ten lanes in lane order (64 attempts each); none, with
    every slot released as it was, when one cannot be entered. [any] Lock-free. */
std::optional<HeldRecallSlots> holdRecallSlots (const RecallTables& tables) noexcept;
/** Leaves every slot as it was found. */
void releaseRecallSlots (const RecallTables& tables, const HeldRecallSlots& held) noexcept;
/** Leaves after a write: every lane word and flag counter raised, the flags taking `flagValues`. */
void releaseRewrittenRecallSlots (const RecallTables& tables, const HeldRecallSlots& held,
                                  const std::array<bool, SharedBlock::bypassFlagCount>& flagValues) noexcept;
/** The value bits the held flag slots had. */
std::array<bool, SharedBlock::bypassFlagCount> heldFlagValues (const HeldRecallSlots& held) noexcept;

/** The one landing every slot of `tables` carries under the recall `generation`: none when a slot cannot be
    read, carries another generation, or lands elsewhere. [any] Lock-free, bounded reads. */
std::optional<std::int64_t> commonRecallLanding (const RecallTables& tables, std::uint32_t generation) noexcept;

/** Re-lands the staged recall `generation` at `landing`, holding all thirteen slots while it checks and writes
    them. False when a slot cannot be entered, they disagree, or their landing is neither a position nor "any
    time"; every slot is then left as it was. [any] Lock-free: 64 attempts per slot. */
bool relandRecall (const RecallTables& tables, std::uint32_t generation, std::int64_t landing) noexcept;

}
