/*
 * Holds, checks and rewrites a recall that is spread over flag slots and gain lanes, so that it
 * moves as a whole. Writers enter slot by slot and keep the word found in each; leaving either
 * puts that word back or raises it to show a write. A successful hold must end in one of the two
 * releases, or the slots stay entered. commonRecallLanding only reads and holds nothing.
 */
#include "link/realtime/RecallTables.h"

#include "link/realtime/FlagSlotAccess.h"

#include <array>

namespace Brennick
{

namespace
{
constexpr int laneReadAttempts = 8;
constexpr int laneEnterAttempts = 64;

struct LaneStamp
{
    std::int64_t landing;
    std::int32_t generation;
};

// A copy counts only when the same even word encloses both loads. A word of 0 is refused like an
// odd one, so such a lane uses up its attempts and gives none.
std::optional<LaneStamp> readLaneStamp (const LaneChange& lane) noexcept
{
    for (int attempt = 0; attempt < laneReadAttempts; ++attempt)
    {
        const auto before = lane.sequence.load (std::memory_order_acquire);
        if (before == 0 || (before & 1u) != 0)
            continue;
        const LaneStamp stamp{lane.landing.load (std::memory_order_acquire),
                              lane.generation.load (std::memory_order_acquire)};
        // The acquire loads and this fence keep the second reading of the word behind the field
        // loads; an earlier one could pass a landing and generation from different writes.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (lane.sequence.load (std::memory_order_relaxed) == before)
            return stamp;
    }
    return std::nullopt;
}

// Makes an even word odd, which shuts out readers and other writers, and returns the even word
// that leaving needs. Unlike readLaneStamp, it accepts a word of 0.
std::optional<std::uint32_t> enterLane (LaneChange& lane) noexcept
{
    auto word = lane.sequence.load (std::memory_order_acquire);
    for (int attempt = 0; attempt < laneEnterAttempts; ++attempt)
    {
        if ((word & 1u) != 0)
        {
            word = lane.sequence.load (std::memory_order_acquire);
            continue;
        }
        // A failed exchange reloads `word`, so the next attempt tests the current one.
        if (lane.sequence.compare_exchange_strong (word, word + 1, std::memory_order_acq_rel,
                                                   std::memory_order_acquire))
            return word;
    }
    return std::nullopt;
}

bool isRecallLanding (std::int64_t landing) noexcept
{
    return landing >= 0 || landing == SharedBlock::landsAnyTime;
}

// The old value and the writer's mark are cleared before the counter step is added, so a single
// store publishes the value, ends the hold and shows readers a new word.
std::uint32_t flagWordAfterWrite (std::uint32_t found, bool value) noexcept
{
    return ((found & ~(BypassFlagSlot::valueBit | BypassFlagSlot::writerInsideBit)) + BypassFlagSlot::counterStep) |
           (value ? BypassFlagSlot::valueBit : 0u);
}

// The counts let a hold that failed partway undo just what it entered: failing at lane 4 restores
// all flags and lanes 0 to 3.
void releaseFirst (const RecallTables& tables, const HeldRecallSlots& held, std::size_t flags,
                   std::size_t lanes) noexcept
{
    for (std::size_t i = 0; i < flags; ++i)
        tables.flags[i].word.store (held.flags[i], std::memory_order_release);
    for (std::size_t i = 0; i < lanes; ++i)
        tables.lanes[i].sequence.store (held.lanes[i], std::memory_order_release);
}
}

std::optional<HeldRecallSlots> holdRecallSlots (const RecallTables& tables) noexcept
{
    HeldRecallSlots held;
    for (std::size_t i = 0; i < tables.flags.size(); ++i)
    {
        const auto entered = FlagSlots::enter (tables.flags[i]);
        if (! entered)
        {
            releaseFirst (tables, held, i, 0);
            return std::nullopt;
        }
        held.flags[i] = entered->found;
    }
    for (std::size_t i = 0; i < tables.lanes.size(); ++i)
    {
        const auto entered = enterLane (tables.lanes[i]);
        if (! entered)
        {
            releaseFirst (tables, held, tables.flags.size(), i);
            return std::nullopt;
        }
        held.lanes[i] = *entered;
    }
    return held;
}

void releaseRecallSlots (const RecallTables& tables, const HeldRecallSlots& held) noexcept
{
    releaseFirst (tables, held, tables.flags.size(), tables.lanes.size());
}

void releaseRewrittenRecallSlots (const RecallTables& tables, const HeldRecallSlots& held,
                                  const std::array<bool, SharedBlock::bypassFlagCount>& flagValues) noexcept
{
    for (std::size_t i = 0; i < tables.flags.size(); ++i)
        tables.flags[i].word.store (flagWordAfterWrite (held.flags[i], flagValues[i]), std::memory_order_release);
    // A lane found at 6 stood at 7 while held and leaves at 8, so a reader that began at 6 sees
    // the change and retries.
    for (std::size_t i = 0; i < tables.lanes.size(); ++i)
        tables.lanes[i].sequence.store (held.lanes[i] + 2, std::memory_order_release);
}

std::array<bool, SharedBlock::bypassFlagCount> heldFlagValues (const HeldRecallSlots& held) noexcept
{
    std::array<bool, SharedBlock::bypassFlagCount> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = (held.flags[i] & BypassFlagSlot::valueBit) != 0;
    return values;
}

std::optional<std::int64_t> commonRecallLanding (const RecallTables& tables, std::uint32_t generation) noexcept
{
    std::optional<std::int64_t> common;
    const auto agrees = [&] (std::int64_t landing, std::int32_t slotGeneration)
    {
        if (static_cast<std::uint32_t> (slotGeneration) != generation || (common && *common != landing))
            return false;
        common = landing;
        return true;
    };
    // Slots are read one after another, each consistent only in itself; an earlier one may change
    // meanwhile.
    for (const auto& flag : tables.flags)
    {
        const auto reading = FlagSlots::read (flag);
        if (! reading || ! agrees (reading->landing, reading->generation))
            return std::nullopt;
    }
    for (const auto& lane : tables.lanes)
    {
        const auto stamp = readLaneStamp (lane);
        if (! stamp || ! agrees (stamp->landing, stamp->generation))
            return std::nullopt;
    }
    return common;
}

bool relandRecall (const RecallTables& tables, std::uint32_t generation, std::int64_t landing) noexcept
{
    if (generation == 0)
        return false;
    const auto held = holdRecallSlots (tables);
    if (! held)
        return false;

    // readLaneStamp would refuse these lanes, whose words the hold has made odd, so the fields are
    // loaded directly.
    std::optional<std::int64_t> common;
    const auto agrees = [&] (std::int64_t slotLanding, std::int32_t slotGeneration)
    {
        if (static_cast<std::uint32_t> (slotGeneration) != generation || (common && *common != slotLanding))
            return false;
        common = slotLanding;
        return true;
    };
    bool consistent = true;
    for (const auto& flag : tables.flags)
        consistent = consistent && agrees (flag.landing.load (std::memory_order_relaxed),
                                           flag.generation.load (std::memory_order_relaxed));
    for (const auto& lane : tables.lanes)
        consistent = consistent && agrees (lane.landing.load (std::memory_order_relaxed),
                                           lane.generation.load (std::memory_order_relaxed));
    // A recall already at `landing` counts as success but keeps its words, so readers see no
    // write.
    if (! consistent || ! common || ! isRecallLanding (*common) || *common == landing)
    {
        releaseRecallSlots (tables, *held);
        return consistent && common && isRecallLanding (*common);
    }

    for (auto& flag : tables.flags)
        flag.landing.store (landing, std::memory_order_relaxed);
    for (auto& lane : tables.lanes)
        lane.landing.store (landing, std::memory_order_relaxed);
    // The words rise only after every landing is stored; each flag keeps the value it held.
    releaseRewrittenRecallSlots (tables, *held, heldFlagValues (*held));
    return true;
}

}
