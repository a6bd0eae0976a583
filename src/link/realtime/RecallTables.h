#pragma once

#include "link/block/IpcSharedBlock.h"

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

/** The one landing every slot of `tables` carries under the recall `generation`: none when a slot cannot be
    read, carries another generation, or lands elsewhere. [any] Lock-free, bounded reads. */
std::optional<std::int64_t> commonRecallLanding (const RecallTables& tables, std::uint32_t generation) noexcept;

/** Re-lands the staged recall `generation` at `landing`, holding all thirteen slots while it checks and writes
    them. False when a slot cannot be entered, they disagree, or their landing is neither a position nor "any
    time"; every slot is then left as it was. [any] Lock-free: 64 attempts per slot. */
bool relandRecall (const RecallTables& tables, std::uint32_t generation, std::int64_t landing) noexcept;

}
