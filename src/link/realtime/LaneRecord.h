#pragma once

#include "link/block/IpcSharedBlock.h"
#include "link/realtime/LaneTiming.h"

#include <cstdint>
#include <optional>

/** Reading and writing one `LaneChange` record under its sequence word, and the guarded write that keeps a staged
    synced recall's entries until they are over.
    [any] Lock-free and bounded: writers give up after 64 attempts, readers after 8, the recall generation after 2.
    Any number of writers and readers, in both processes. */
namespace Brennick
{

/** A consistent copy of a `LaneChange`, with the sequence word it was read under. */
struct LaneChangeValues
{
    std::int64_t landing = SharedBlock::noLanding;
    float start = 1.0f;
    float target = 1.0f;
    std::int32_t rampLength = 0;
    std::uint8_t startFromCurrent = 0;
    std::int32_t generation = 0;
    std::uint32_t sequence = 0;
};

/** A record the peer could not have written: a negative ramp, or a landing no timeline reaches. */
inline bool malformed (const LaneChangeValues& values) noexcept
{
    return values.rampLength < 0 || values.landing > latestSaneLanding;
}

/** What a change writes into a record; the generation is 0 for an ordinary change. */
struct LaneChangeWrite
{
    float start = 1.0f;
    float target = 1.0f;
    std::int32_t rampLength = 0;
    std::int64_t landing = SharedBlock::noLanding;
    std::uint8_t startFromCurrent = 0;
    std::int32_t generation = 0;
};

inline constexpr int laneWriterAttempts = 64;
inline constexpr int laneReaderAttempts = 8;

/** Writes the change with sanitised gains; nothing when the record cannot be entered. True when written. */
bool writeLaneChange (LaneChange& record, const LaneChangeWrite& change) noexcept;

/** Empty after 8 failed attempts, or while the record was never written. */
std::optional<LaneChangeValues> readLaneChange (const LaneChange& record) noexcept;
/** The record's sequence word still reads `lastSeen`: nothing was published on it since, and a full read would
    find nothing new. One atomic load. */
inline bool unchangedSince (const LaneChange& record, std::uint32_t lastSeen) noexcept
{
    return record.sequence.load (std::memory_order_acquire) == lastSeen;
}

/** The synced recall staged in the block; empty when the main word stays busy for two attempts. */
std::optional<std::int32_t> readRecallGeneration (const IpcSharedBlock& block) noexcept;

/** How a guarded write went: written, or refused by the recall generation that holds the record (0: the record
    or the recall generation could not be read). */
struct GuardedLaneWrite
{
    bool written = false;
    std::int32_t refusingGeneration = 0;
};

/** Where the writer stands: its timeline position, the check lead and the landing horizon. */
struct LaneWriterPosition
{
    std::int64_t position = 0;
    std::int64_t checkLead = 0;
    std::int64_t horizon = 0;
};

/** The only writer of the shared table outside resets and synced recalls: a record that carries the staged recall's
    generation refuses other writers until its ramp is over or its landing is implausibly far ahead. Always writes
    generation 0. */
GuardedLaneWrite writeLaneChangeGuarded (const IpcSharedBlock& block, LaneChange& record, const LaneChangeWrite& change,
                                         std::int32_t writerGeneration, const LaneWriterPosition& writer) noexcept;

}
