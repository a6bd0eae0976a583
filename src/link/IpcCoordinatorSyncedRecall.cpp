/*
 * Stages a recall, a set of bypass flags and lane gains, so that its entries carry one landing and
 * one generation. With a role in an attached block the changes go into the shared tables while the
 * main sequence word is odd and the recall slots are held; otherwise they go into the instance's
 * own tables. A lane transaction takes that word and those slots early and keeps them in
 * `laneTransaction` until a recall, a commit or an abort gives them back. The main word is entered
 * before the slots, and a failure at the slots restores it unchanged.
 */
#include "link/IpcCoordinator.h"

#include "support/EnvToggles.h"
#include "support/MainSequenceLock.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Brennick;

namespace
{
constexpr std::size_t flagTargets = SharedBlock::bypassFlagCount;

bool holdsRole (LinkRole role) noexcept
{
    return role == LinkRole::in || role == LinkRole::out;
}

bool speaksThisLayout (const IpcSharedBlock& block) noexcept
{
    return block.header.layoutVersion.load (std::memory_order_acquire) == SharedBlock::layoutVersion;
}

/** Enters the main sequence word (even to odd); the even word found, or none. */
std::optional<std::uint32_t> takeMainWord (IpcSharedBlock& block) noexcept
{
    auto& word = block.header.mainSequence;
    auto seen = word.load (std::memory_order_acquire);
    // Bounded, so a writer that stays inside makes the caller fail instead of wait; a look at an
    // odd word costs an attempt too.
    for (int attempt = 0; attempt < MainSequence::writerAttempts; ++attempt)
    {
        if ((seen & 1u) != 0)
        {
            seen = word.load (std::memory_order_acquire);
            continue;
        }
        // A failed exchange refreshes `seen`, so the next round tests the new word without another
        // load.
        if (word.compare_exchange_strong (seen, seen + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            return seen;
    }
    return std::nullopt;
}

/** The pair plays each trim at one end only, and the two trims are set apart: what this end plays on its own trim
    says nothing of where the peer's stands, so a recall lets the peer ramp that one from what it plays. */
bool isPeersTrim (const LaneLink& link, int lane) noexcept
{
    // Two sets of four stage lanes (L R M S) come first, so the trims start at lane 8.
    constexpr int firstTrimLane = 2 * static_cast<int> (SharedBlock::gainChannels);
    return link.hasRole() && lane >= firstTrimLane && ! link.owns (lane);
}

// The stores are relaxed: the caller must already be the entered writer, and its later release
// store of the sequence word is what publishes them together.
void writeLane (LaneChange& lane, float start, float target, std::int32_t ramp, std::int64_t landing,
                std::uint8_t startFromCurrent, std::uint32_t generation) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    lane.start.store (sanitizeLaneGain (start), relaxed);
    lane.target.store (sanitizeLaneGain (target), relaxed);
    lane.rampLength.store (ramp, relaxed);
    lane.startFromCurrent.store (startFromCurrent, relaxed);
    lane.landing.store (landing, relaxed);
    lane.generation.store (static_cast<std::int32_t> (generation), relaxed);
}

/** Writes a lane record of the own table as one entered writer. */
bool writeOwnLane (LaneChange& lane, float start, float target, std::int64_t landing, std::uint32_t generation) noexcept
{
    auto word = lane.sequence.load (std::memory_order_acquire);
    for (int attempt = 0; attempt < FlagSlots::enterAttempts; ++attempt)
    {
        if ((word & 1u) != 0)
        {
            word = lane.sequence.load (std::memory_order_acquire);
            continue;
        }
        if (lane.sequence.compare_exchange_strong (word, word + 1, std::memory_order_acq_rel))
        {
            writeLane (lane, start, target, 0, landing, 0, generation);
            lane.sequence.store (word + 2, std::memory_order_release);
            return true;
        }
    }
    return false;
}
}

// Checks everything before the first write, so a refused recall leaves the tables as they were.
// Transaction 0 means the recall enters the words itself, which is possible only while no
// transaction is open.
bool IpcCoordinator::validateRecallEntries (const RecallEntries& entries, const RecallHeader& header,
                                            std::uint64_t transaction) noexcept
{
    if (! entriesAreWhole (entries) || ! headerFits (header) || ! headerMatches (entries, header))
        return false;
    auto* block = blocks.published();
    if (block != nullptr && ! speaksThisLayout (*block))
        return false;
    if (transaction == 0)
        return laneTransaction.id == 0;
    // A transaction begun for the own tables cannot carry a shared recall, nor the reverse.
    return isLaneTransactionOpen (transaction) && laneTransaction.local == ! (block != nullptr && holdsRole (role()));
}

bool IpcCoordinator::commitSyncedRecall (const RecallEntries& entries, const RecallHeader& header,
                                         std::uint64_t transaction) noexcept
{
    if (! validateRecallEntries (entries, header, transaction))
        return false;
    auto* block = blocks.published();
    if (block != nullptr && holdsRole (role()))
        return stageSharedRecall (*block, entries, header, transaction);

    // A local transaction holds no word and no slot, so clearing its record is all that ends it.
    laneTransaction = {};
    stageLocalRecall (entries);
    return true;
}

// Writes flags, lanes and header as one change. An open transaction hands over the words it
// already holds; without one they are entered here. From then on no path returns early, so what is
// held is released at the end.
bool IpcCoordinator::stageSharedRecall (IpcSharedBlock& block, const RecallEntries& entries, const RecallHeader& header,
                                        std::uint64_t transaction) noexcept
{
    const auto tables = RecallTables::of (block);
    std::uint32_t savedMain = 0;
    HeldRecallSlots held;
    if (transaction != 0)
    {
        if (laneTransaction.local || laneTransaction.block != &block)
            return false;
        savedMain = laneTransaction.savedMainWord;
        held = laneTransaction.saved;
    }
    else
    {
        const auto main = takeMainWord (block);
        if (! main)
            return false;
        const auto slots = holdRecallSlots (tables);
        if (! slots)
        {
            // Nothing was written yet, so the word goes back to the even value found and readers
            // see no change.
            block.header.mainSequence.store (*main, std::memory_order_release);
            return false;
        }
        savedMain = *main;
        held = *slots;
    }

    // Read only after the slots are held, so that no other writer moves a landing while the latest
    // end is sought.
    const auto landing = recallLanding (tables);
    if (entries.generation == 1)
    {
        bypassFlags.clearLocalSlots();
        for (auto& lane : laneTable.localRecords())
            writeOwnLane (lane, 1.0f, 1.0f, SharedBlock::noLanding, 0);
    }

    const bool startFromGain = EnvToggles::t257Start();
    const auto link = laneLinkFor (nullptr);
    const auto ramp = static_cast<std::int32_t> (fiveMsSamples (link.format));
    const auto peerGains = startFromGain ? PeerRecords::readPeerReciprocalGains (block, role())
                                         : std::array<std::optional<float>, SharedBlock::gainChannels>{};
    // A flag's value shares its word with the writer-inside bit, so the values are collected here
    // and go in when the slots are released.
    std::array<bool, flagTargets> flagValues{};
    for (const auto& entry : entries.entries)
    {
        if (entry.target < flagTargets)
        {
            auto& flag = block.bypassFlags[entry.target];
            flag.landing.store (landing, std::memory_order_relaxed);
            flag.generation.store (static_cast<std::int32_t> (entries.generation), std::memory_order_relaxed);
            flagValues[entry.target] = entry.value >= 0.5f;
            continue;
        }
        // Targets 0 to 2 are flags and lanes follow: target 3 is lane 0, target 11 is lane 8, the
        // first trim.
        const int lane = entry.target - static_cast<int> (flagTargets);
        // The condition for the last flag groups as (toggle and not the peer's trim) ? 0 : 1. Only
        // then does the start gain written here count; otherwise the lane ramps from what is being
        // played.
        writeLane (block.lanes[static_cast<std::size_t> (lane)],
                   startFromGain ? recallStartGain (link, lane, peerGains) : 1.0f, entry.value, ramp, landing,
                   startFromGain && ! isPeersTrim (link, lane) ? 0 : 1, entries.generation);
    }
    writeRecallHeader (block, header);

    // Two above the saved even value: a word found at 6 was 7 while written and is now 8, so a
    // reader that began at 6 notices the change.
    block.header.mainSequence.store (savedMain + 2, std::memory_order_release);
    releaseRewrittenRecallSlots (tables, held, flagValues);
    laneTable.forgetPublished();
    // The local generation is cleared before the shared one is armed; a local recall does the
    // reverse, so neither order shows both recalls as current.
    bypassFlags.localRecallGeneration.store (0, std::memory_order_release);
    bypassFlags.armedRecallGeneration.store (entries.generation, std::memory_order_release);
    laneTransaction = {};
    return true;
}

/** Where a shared recall starts `lane`: the gain its end plays now. The peer's stage plays what it last published
    in its block record, which is not the reciprocal of this end's when the stage is ungrouped (each end then follows
    its own value); without that record, the reciprocal is the best guess. */
float IpcCoordinator::recallStartGain (
    const LaneLink& link, int lane,
    const std::array<std::optional<float>, SharedBlock::gainChannels>& peerGains) const noexcept
{
    constexpr int stageLanes = 2 * static_cast<int> (SharedBlock::gainChannels);
    // Lanes 0-3 and 4-7 share the four gains by remainder: lane 6 reads entry 2, the M gain. Own
    // lanes, trims and missing records fall through to the reciprocal.
    if (lane >= 0 && lane < stageLanes && ! link.owns (lane))
        if (const auto played = peerGains[static_cast<std::size_t> (lane) % SharedBlock::gainChannels])
            return *played;
    return reciprocalGainFor (lane);
}

void IpcCoordinator::stageLocalRecall (const RecallEntries& entries) noexcept
{
    bypassFlags.armedRecallGeneration.store (0, std::memory_order_release);
    // Lands at the current position, without the lead a shared recall adds.
    const auto landing = timelinePosition();
    for (const auto& entry : entries.entries)
    {
        if (entry.target < flagTargets)
        {
            auto& slot = bypassFlags.localSlot (static_cast<BypassFlagKind> (entry.target));
            if (const auto entered = FlagSlots::enter (slot))
            {
                slot.landing.store (landing, std::memory_order_relaxed);
                slot.generation.store (static_cast<std::int32_t> (entries.generation), std::memory_order_relaxed);
                FlagSlots::leave (*entered, entry.value >= 0.5f);
            }
            continue;
        }
        const int lane = entry.target - static_cast<int> (flagTargets);
        writeOwnLane (laneTable.localRecord (lane), reciprocalGainFor (lane), entry.value, landing, entries.generation);
    }
    // Raised last with release order, so a reader that acquires this generation also sees the
    // records written above.
    bypassFlags.localRecallGeneration.store (entries.generation, std::memory_order_release);
}

/** After every change already in the held table has finished, but never later than a few leads ahead. The
    table's landings are the peer's too and may be anything: the sums saturate. */
std::int64_t IpcCoordinator::recallLanding (const RecallTables& held) const noexcept
{
    const auto earliest = timelinePosition() + leadSamples (LaneLead::laneChangeMinimum);
    const auto lead = leadSamples (0);
    std::int64_t previousEnd = -1;
    // Negative landings are skipped, and -1 survives as "nothing pending" because a negative flag
    // landing cannot exceed it.
    for (const auto& lane : held.lanes)
        if (const auto landing = lane.landing.load (std::memory_order_relaxed); landing >= 0)
            previousEnd = std::max (
                previousEnd,
                saturatingAdd (landing, static_cast<std::uint32_t> (lane.rampLength.load (std::memory_order_relaxed))));
    for (const auto& flag : held.flags)
        previousEnd = std::max (previousEnd, flag.landing.load (std::memory_order_relaxed));

    auto floor = earliest;
    if (previousEnd >= 0)
        floor = std::max (floor, saturatingAdd (previousEnd, lead));
    // With earliest 1000, lead 100 and a ramp of 240 the limit is 1680: a previous end of 1200
    // gives 1300, one of 5000 gives 1680.
    return std::min (floor, earliest + 2 * (lead + fiveMsSamples (laneLinkFor (nullptr).format)));
}

// Returns 0 on failure. In a shared block the main word stays odd from here until the transaction
// ends, so other writers fail to enter it meanwhile; callers must therefore finish with a commit
// or an abort.
std::uint64_t IpcCoordinator::beginLaneTransaction() noexcept
{
    if (laneTransaction.id != 0)
        return 0;
    // Skips 0 when the counter wraps, since 0 stands for "no transaction".
    const auto id = ++laneTransactionCounter != 0 ? laneTransactionCounter : ++laneTransactionCounter;
    auto* block = blocks.published();
    if (block == nullptr || ! holdsRole (role()))
    {
        laneTransaction = {id, nullptr, 0, {}, true};
        return id;
    }
    if (! speaksThisLayout (*block))
        return 0;
    const auto main = takeMainWord (*block);
    if (! main)
        return 0;
    const auto held = holdRecallSlots (RecallTables::of (*block));
    if (! held)
    {
        block->header.mainSequence.store (*main, std::memory_order_release);
        return 0;
    }
    laneTransaction = {id, block, *main, *held, false};
    return id;
}

// Open means more than a matching id: the destination chosen at the start must still apply.
// Gaining a role closes a local transaction to commits, and losing the role or changing the block
// closes a shared one.
bool IpcCoordinator::isLaneTransactionOpen (std::uint64_t transaction) const noexcept
{
    if (transaction == 0 || transaction != laneTransaction.id)
        return false;
    auto* block = blocks.published();
    if (laneTransaction.local)
        return block == nullptr || ! holdsRole (role());
    return block == laneTransaction.block && holdsRole (role()) && speaksThisLayout (*block);
}

bool IpcCoordinator::canCommitLaneTransaction (std::uint64_t transaction, const RecallHeader& header) const noexcept
{
    return isLaneTransactionOpen (transaction) && headerFits (header);
}

bool IpcCoordinator::commitLaneTransaction (std::uint64_t transaction, const RecallHeader& header) noexcept
{
    if (! canCommitLaneTransaction (transaction, header))
        return false;
    // A local transaction has no shared header to write, so its header is only checked.
    if (! laneTransaction.local)
    {
        auto& block = *laneTransaction.block;
        writeRecallHeader (block, header);
        releaseRecallSlots (RecallTables::of (block), laneTransaction.saved);
        block.header.mainSequence.store (laneTransaction.savedMainWord + 2, std::memory_order_release);
    }
    laneTransaction = {};
    return true;
}

void IpcCoordinator::abortLaneTransaction (std::uint64_t transaction) noexcept
{
    // Only the id is compared, not whether the transaction could still commit, so one whose role
    // was lost can still give back its words.
    if (transaction == 0 || transaction != laneTransaction.id)
        return;
    // A block that is no longer attached is not touched: its mapping may be gone.
    if (! laneTransaction.local && laneTransaction.block == blocks.view())
    {
        auto& block = *laneTransaction.block;
        releaseRecallSlots (RecallTables::of (block), laneTransaction.saved);
        // The saved even value returns as it was, not raised by two, because the transaction
        // changed no shared content.
        block.header.mainSequence.store (laneTransaction.savedMainWord, std::memory_order_release);
    }
    laneTransaction = {};
}
