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

std::optional<LaneStamp> readLaneStamp (const LaneChange& lane) noexcept
{
    for (int attempt = 0; attempt < laneReadAttempts; ++attempt)
    {
        const auto before = lane.sequence.load (std::memory_order_acquire);
        if (before == 0 || (before & 1u) != 0)
            continue;
        const LaneStamp stamp{lane.landing.load (std::memory_order_acquire),
                              lane.generation.load (std::memory_order_acquire)};
        std::atomic_thread_fence (std::memory_order_acquire);
        if (lane.sequence.load (std::memory_order_relaxed) == before)
            return stamp;
    }
    return std::nullopt;
}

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
        if (lane.sequence.compare_exchange_strong (word, word + 1, std::memory_order_acq_rel,
                                                   std::memory_order_acquire))
            return word;
    }
    return std::nullopt;
}

/** Every slot held, in kind order and then lane order, with the words they were entered at. */
class HeldRecall
{
public:
    explicit HeldRecall (const RecallTables& recallTables) noexcept
        : tables (recallTables)
    {
        for (; flagsHeld < tables.flags.size(); ++flagsHeld)
        {
            auto entered = FlagSlots::enter (tables.flags[flagsHeld]);
            if (! entered)
                return;
            flagWords[flagsHeld] = entered->found;
        }
        for (; lanesHeld < tables.lanes.size(); ++lanesHeld)
        {
            const auto entered = enterLane (tables.lanes[lanesHeld]);
            if (! entered)
                return;
            laneWords[lanesHeld] = *entered;
        }
    }

    ~HeldRecall()
    {
        for (std::size_t i = 0; i < flagsHeld; ++i)
        {
            const bool value = (flagWords[i] & BypassFlagSlot::valueBit) != 0;
            tables.flags[i].word.store (changed ? ((flagWords[i] & ~3u) + BypassFlagSlot::counterStep) |
                                                      (value ? BypassFlagSlot::valueBit : 0u)
                                                : flagWords[i],
                                        std::memory_order_release);
        }
        for (std::size_t i = 0; i < lanesHeld; ++i)
            tables.lanes[i].sequence.store (changed ? laneWords[i] + 2 : laneWords[i], std::memory_order_release);
    }

    HeldRecall (const HeldRecall&) = delete;
    HeldRecall& operator= (const HeldRecall&) = delete;

    bool holdsAll() const noexcept { return flagsHeld == tables.flags.size() && lanesHeld == tables.lanes.size(); }
    void markChanged() noexcept { changed = true; }

private:
    const RecallTables& tables;
    std::array<std::uint32_t, SharedBlock::bypassFlagCount> flagWords{};
    std::array<std::uint32_t, SharedBlock::laneCount> laneWords{};
    std::size_t flagsHeld = 0;
    std::size_t lanesHeld = 0;
    bool changed = false;
};

bool isRecallLanding (std::int64_t landing) noexcept
{
    return landing >= 0 || landing == SharedBlock::landsAnyTime;
}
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
    HeldRecall held (tables);
    if (! held.holdsAll())
        return false;

    std::optional<std::int64_t> common;
    const auto agrees = [&] (std::int64_t slotLanding, std::int32_t slotGeneration)
    {
        if (static_cast<std::uint32_t> (slotGeneration) != generation || (common && *common != slotLanding))
            return false;
        common = slotLanding;
        return true;
    };
    for (const auto& flag : tables.flags)
        if (! agrees (flag.landing.load (std::memory_order_relaxed), flag.generation.load (std::memory_order_relaxed)))
            return false;
    for (const auto& lane : tables.lanes)
        if (! agrees (lane.landing.load (std::memory_order_relaxed), lane.generation.load (std::memory_order_relaxed)))
            return false;
    if (! common || ! isRecallLanding (*common))
        return false;
    if (*common == landing)
        return true;

    for (auto& flag : tables.flags)
        flag.landing.store (landing, std::memory_order_relaxed);
    for (auto& lane : tables.lanes)
        lane.landing.store (landing, std::memory_order_relaxed);
    held.markChanged();
    return true;
}

}
