/*
 * Moves gain changes into and out of records that several threads and both processes touch, so
 * that a reader gets one whole change or nothing. Writers enter a record's sequence word, store
 * the fields and release it; readers load the word before and after copying and discard the copy
 * if it moved. The guarded writer also compares the recall generation in the block header with the
 * change already held, and leaves without storing while that recall still needs the record.
 */
#include "link/realtime/LaneRecord.h"

#include "support/MainSequenceLock.h"

namespace Brennick
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

/** Two copies of the main word's area, no waiting on an odd word. */
constexpr MainSequence::ReadLimits recallGenerationRead{2, 1, false};

// The caller must hold the record's sequence guard. The generation is passed separately so that
// the guarded write can force 0 whatever the change carries.
void storeFields (LaneChange& record, const LaneChangeWrite& change, std::int32_t generation) noexcept
{
    record.start.store (sanitizeLaneGain (change.start), relaxed);
    record.target.store (sanitizeLaneGain (change.target), relaxed);
    record.rampLength.store (change.rampLength, relaxed);
    record.startFromCurrent.store (change.startFromCurrent, relaxed);
    record.landing.store (change.landing, relaxed);
    record.generation.store (generation, relaxed);
}

/** The change the record holds has played out: its ramp ended at least one check lead ago. */
bool isComplete (const LaneChangeValues& held, const LaneWriterPosition& writer) noexcept
{
    if (writer.position < 0 || writer.checkLead < 0 || held.landing < 0)
        return false;
    // Taken as unsigned, a negative ramp counts as a very long one (-1 becomes 4294967295), so it
    // does not pass as finished early. With landing 48000, ramp 240 and check lead 512, a change
    // is complete from position 48752.
    const auto ramp = static_cast<std::int64_t> (static_cast<std::uint32_t> (held.rampLength));
    return writer.position >= saturatingAdd (saturatingAdd (held.landing, ramp), writer.checkLead);
}

/** The record's landing lies further ahead than any legitimate landing can. */
bool isStray (const LaneChangeValues& held, const LaneWriterPosition& writer) noexcept
{
    return writer.position >= 0 && writer.horizon >= 0 && held.landing >= 0 &&
           held.landing - writer.position > writer.horizon;
}

// The copy is consistent only if the caller holds the guard or checks the sequence word again
// afterwards.
LaneChangeValues loadFields (const LaneChange& record) noexcept
{
    LaneChangeValues values;
    values.landing = record.landing.load (relaxed);
    values.start = record.start.load (relaxed);
    values.target = record.target.load (relaxed);
    values.rampLength = record.rampLength.load (relaxed);
    values.startFromCurrent = record.startFromCurrent.load (relaxed);
    values.generation = record.generation.load (relaxed);
    return values;
}
}

bool writeLaneChange (LaneChange& record, const LaneChangeWrite& change) noexcept
{
    auto guard = MainSequence::SeqlockWriteGuard::enter (record.sequence, laneWriterAttempts);
    if (! guard)
        return false;
    storeFields (record, change, change.generation);
    guard->release();
    return true;
}

std::optional<LaneChangeValues> readLaneChange (const LaneChange& record) noexcept
{
    for (int attempt = 0; attempt < laneReaderAttempts; ++attempt)
    {
        const auto before = record.sequence.load (std::memory_order_acquire);
        // Zero means never written and odd means a write is in progress; either uses up one
        // attempt.
        if (before == 0 || (before & 1u) != 0)
            continue;
        auto values = loadFields (record);
        // Keeps the relaxed field loads ahead of the second look at the sequence word, without
        // which a torn copy could pass.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (record.sequence.load (relaxed) == before)
        {
            values.sequence = before;
            return values;
        }
    }
    return std::nullopt;
}

std::optional<std::int32_t> readRecallGeneration (const IpcSharedBlock& block) noexcept
{
    std::int32_t high = 0;
    std::uint32_t low = 0;
    const bool read = MainSequence::readConsistent (
        block.header.mainSequence,
        [&]
        {
            high = block.header.recallGenerationHigh.load (relaxed);
            low = block.header.recallGenerationLow.load (relaxed);
        },
        recallGenerationRead);
    if (! read)
        return std::nullopt;
    // High 1 and low 5 give 65541.
    return static_cast<std::int32_t> ((static_cast<std::uint32_t> (high) << 16) | low);
}

GuardedLaneWrite writeLaneChangeGuarded (const IpcSharedBlock& block, LaneChange& record, const LaneChangeWrite& change,
                                         std::int32_t writerGeneration, const LaneWriterPosition& writer) noexcept
{
    // Entered before the checks, so no other guarded writer can change the record between the
    // decision and the store.
    auto guard = MainSequence::SeqlockWriteGuard::enter (record.sequence, laneWriterAttempts);
    if (! guard)
        return {};
    const auto recall = readRecallGeneration (block);
    if (! recall)
    {
        guard->backOut();
        return {};
    }

    const auto held = loadFields (record);
    // With recall 7 staged and the record at generation 7, a writer of generation 0 is refused
    // until the change is complete or stray, while a writer of generation 7 passes.
    const bool recallHoldsRecord = held.generation != 0 && held.generation == *recall &&
                                   held.generation != writerGeneration && ! isComplete (held, writer) &&
                                   ! isStray (held, writer);
    if (recallHoldsRecord)
    {
        guard->backOut();
        return {false, held.generation};
    }
    storeFields (record, change, 0);
    guard->release();
    return {true, 0};
}

}
