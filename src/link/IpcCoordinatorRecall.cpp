/*
 * Finds where a recall generation lands on the timeline, decides whether a position has passed
 * that landing, and moves the landing when a recall is armed or disarmed. A generation equal to
 * the local one is served from local tables, others from the shared block under its main sequence
 * word. Landing answers are cached per generation and epoch, so a new epoch forces a fresh lookup.
 * Generation 0 means no recall and is refused throughout.
 */
#include "link/IpcCoordinator.h"

#include "link/realtime/RecallGeneration.h"
#include "support/EnvToggles.h"

using namespace Brennick;

namespace
{
constexpr int recallLandingAttempts = 2;

bool speaksThisLayout (const IpcSharedBlock& block) noexcept
{
    return block.header.layoutVersion.load (std::memory_order_acquire) == SharedBlock::layoutVersion;
}
}

std::optional<std::int64_t> IpcCoordinator::getRecallLanding (std::uint32_t generation) noexcept
{
    if (generation == 0)
        return std::nullopt;
    if (generation == bypassFlags.localRecallGeneration.load (std::memory_order_acquire))
    {
        for (int attempt = 0; attempt < recallLandingAttempts; ++attempt)
            if (const auto landing = commonRecallLanding (localRecallTables(), generation))
                if (generation == bypassFlags.localRecallGeneration.load (std::memory_order_acquire))
                    return landing;
        return std::nullopt;
    }

    const BlockLease lease (blocks);
    if (! lease || role() == LinkRole::unassigned || ! speaksThisLayout (*lease))
        return std::nullopt;
    const auto& main = lease->header.mainSequence;
    for (int attempt = 0; attempt < recallLandingAttempts; ++attempt)
    {
        const auto before = main.load (std::memory_order_acquire);
        // An odd word means a write is under way. It uses up one of the two attempts instead of
        // being waited on, which keeps the call short.
        if ((before & 1u) != 0)
            continue;
        if (recallGenerationFields (lease->header) != generation)
            return std::nullopt;
        const auto landing = commonRecallLanding (RecallTables::of (*lease), generation);
        // The landing counts when the word is unchanged since before the tables were read.
        // Otherwise the read may mix two states and is repeated.
        if (landing && main.load (std::memory_order_acquire) == before)
            return landing;
    }
    return std::nullopt;
}

/** Reads the landing of the block's recall afresh, so that a re-landed recall is seen at its new landing. */
void IpcCoordinator::refreshRecallLanding (std::uint32_t blockRecall) noexcept
{
    if (blockRecall == 0)
        return;
    const auto epoch = laneTable.pendingCounters().epoch();
    const auto landing = getRecallLanding (blockRecall);
    // The epoch is compared again so that a landing read across a change of epoch is not stored.
    // The landed marks are carried over, so a refresh does not undo a recall already seen as
    // landed.
    if (landing && *landing >= 0 && laneTable.pendingCounters().epoch() == epoch)
        recallCache = {blockRecall, *landing, epoch, recallCache.landedGeneration, recallCache.landedEpoch};
}

bool IpcCoordinator::isRecallLanded (std::uint32_t generation, std::uint32_t blockRecall, std::uint32_t expected,
                                     std::int64_t position) noexcept
{
    if (generation == 0 || generation != blockRecall || generation != expected)
        return false;
    const auto epoch = laneTable.pendingCounters().epoch();
    // Once landed, a generation stays landed for the rest of the epoch, even if the position jumps
    // back before the landing.
    if (recallCache.landedGeneration == generation && recallCache.landedEpoch == epoch)
        return true;

    std::int64_t landing = recallCache.landing;
    if (recallCache.generation != generation || recallCache.epoch != epoch || landing < 0)
    {
        const auto read = getRecallLanding (generation);
        if (! read || *read < 0 || laneTable.pendingCounters().epoch() != epoch)
            return false;
        landing = *read;
        recallCache.generation = generation;
        recallCache.landing = landing;
        recallCache.epoch = epoch;
    }
    // The landing must lie at least leadSamples (0) behind the position. With landing 1000 and a
    // lead of 256, position 1255 is too early and 1256 has landed.
    if (position < landing || position - landing < leadSamples (0))
        return false;
    recallCache.landedGeneration = generation;
    recallCache.landedEpoch = epoch;
    return true;
}

bool IpcCoordinator::commitBarrierShared (std::uint32_t generation, std::int64_t landing) noexcept
{
    if (generation == 0)
        return false;
    const BlockLease lease (blocks);
    if (! lease)
        return false;
    auto& main = lease->header.mainSequence;
    auto saved = main.load (std::memory_order_acquire);
    // One attempt to take the word by making it odd. If it is already odd or another writer gets
    // in first, the call fails without waiting and changes nothing.
    if ((saved & 1u) != 0 || ! main.compare_exchange_strong (saved, saved + 1, std::memory_order_acq_rel))
        return false;

    // The generation is compared while the word is held, so no other writer that honours the word
    // can replace the recall between this test and the new landing.
    const auto before = recallGenerationFields (lease->header) == generation
                            ? commonRecallLanding (RecallTables::of (*lease), generation)
                            : std::optional<std::int64_t>{};
    const bool relanded = before && relandRecall (RecallTables::of (*lease), generation, landing);
    // The word moves on when the landing really changed, so 6 goes to 7 and then 8. If nothing
    // moved it returns to 6, and a reader that loaded 6 earlier need not discard its copy.
    main.store (relanded && *before != landing ? saved + 2 : saved, std::memory_order_release);
    return relanded;
}

bool IpcCoordinator::commitBarrierLocal (std::uint32_t generation, std::int64_t landing) noexcept
{
    if (generation == 0 || generation != bypassFlags.localRecallGeneration.load (std::memory_order_acquire))
        return false;
    return relandRecall (localRecallTables(), generation, landing);
}

bool IpcCoordinator::armRecall (std::uint32_t generation, std::int64_t position) noexcept
{
    if (generation == 0)
        return false;
    // The local recall is tried first because it needs no shared block.
    if (generation == bypassFlags.localRecallGeneration.load (std::memory_order_acquire))
        return commitBarrierLocal (generation, position + leadSamples (0));
    if (blocks.published() == nullptr)
        return false;
    if (generation != bypassFlags.armedRecallGeneration.load (std::memory_order_acquire))
    {
        const auto staged = EnvToggles::t245Symarm() ? getRecallLanding (generation) : std::nullopt;
        // A generation that is not the armed one may be armed only if the toggle is on and its
        // landing still reads landsAnyTime. A missing landing or a fixed position is refused.
        if (! staged || *staged != SharedBlock::landsAnyTime)
            return false;
    }
    return commitBarrierShared (generation, position + leadSamples (0));
}

bool IpcCoordinator::disarmRecall (std::uint32_t generation) noexcept
{
    if (generation == 0)
        return false;
    // Disarming puts the landing back to landsAnyTime, the state in which armRecall accepts a
    // staged generation.
    if (generation == bypassFlags.localRecallGeneration.load (std::memory_order_acquire))
        return commitBarrierLocal (generation, SharedBlock::landsAnyTime);
    return blocks.published() != nullptr && commitBarrierShared (generation, SharedBlock::landsAnyTime);
}
