#pragma once

#include "link/block/BlockExchangeRecord.h"
#include "link/realtime/TrajectoryRecords.h"
#include "support/Generation.h"

#include <array>
#include <cstdint>
#include <optional>

/** Plain copies of the per-block exchange records and their sequence-locked codecs.

    Each role writes only its own `BlockExchangeRecord` (role 1 also the `MirrorTrajectoryRecord`), each part under
    its own sequence word: a writer moves the word from even to odd by compare-and-swap (from 0xFFFFFFFC or above to
    1, so it never returns to 0), writes, and stores odd + 1. A writer that finds the word odd does not write. A
    reader copies between two loads of the word and accepts the copy only when the word was even and non-zero,
    unchanged, and the magic, version, size and checksums match; it gives up after `readAttempts`.
    Everything read is the peer's word only: callers still check ranges before use.
    [any] Lock-free; the writers and readers never wait. */
namespace Brennick
{
namespace BlockRecords
{
inline constexpr int readAttempts = 4;
inline constexpr std::uint32_t protocolWord = 0x20002;
inline constexpr std::uint32_t scheduleWindowBlocks = 8;
}

using ParameterWords = std::array<float, SharedBlock::parameterSetEntries>;

/** Timing modes a block runs under: bit 0 offline, bit 1 host timeline, bit 2 no host timeline. */
namespace TimingMode
{
inline constexpr std::uint32_t offlineBit = 1;
inline constexpr std::uint32_t hostTimeline = 2;
inline constexpr std::uint32_t noHostTimeline = 4;
inline constexpr std::uint32_t timelineBits = hostTimeline | noHostTimeline;
constexpr bool valid (std::uint32_t mode) noexcept
{
    return mode >= 2 && mode <= 5;
}
/** A block's timing mode: with or without the host's timeline, plus the offline bit. */
constexpr std::uint32_t of (bool hostTime, bool offline) noexcept
{
    return (hostTime ? hostTimeline : noHostTimeline) | (offline ? offlineBit : 0u);
}
}

/** The fields of a `BlockStatus` other than its framing and checksums. */
struct BlockStatusFields
{
    BlockStatusKind kind = BlockStatusKind::resetAnnouncement;
    std::uint32_t role = 0;
    std::uint32_t pairingId = 0;
    std::uint32_t topologyEpoch = 0;
    std::uint32_t playbackEpoch = 0;
    std::uint32_t layoutSignature = 0;
    std::uint32_t blockCounter = 0;
    std::uint32_t blockLength = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t timingMode = 0;
    std::uint64_t token = 0;
    std::int64_t position = 0;
    std::uint64_t group = 0;
    std::int64_t expectedPosition = 0;

    bool operator== (const BlockStatusFields&) const = default;
};

/** Every field of a `BlockParams` but its framing, the sequence word and the part checksum. */
struct BlockParamsFields
{
    std::uint32_t role = 0;
    BlockExchangeState state = BlockExchangeState::emptyCopy;
    std::uint32_t pairingId = 0;
    std::uint32_t pairingEpoch = 0;
    std::uint32_t acknowledgedPeerEpoch = 0;
    std::uint32_t resetGeneration = 0;
    std::uint32_t topologyEpoch = 0;
    std::uint32_t liveChecksum = 0;
    std::uint32_t desiredChecksum = 0;
    std::uint32_t playbackEpoch = 0;
    std::uint32_t renderedChecksum = 0;
    std::uint32_t renderedChecksumCopy = 0;
    std::uint64_t token = 0;
    std::uint64_t group = 0;
    std::uint32_t layoutSignature = 0;
    std::uint32_t setAChecksum = 0;
    std::uint32_t setBChecksum = 0;
    std::uint32_t setCChecksum = 0;
    std::uint32_t scheduleGeneration = 0;
    std::uint32_t switchIndex = 0;
    std::uint32_t switchValue = 0;
    std::uint32_t scheduleAcknowledged = 0;
    std::uint32_t scheduleCommitted = 0;
    std::uint32_t scheduleWindowBlocks = 0;
    std::int64_t scheduleStart = -1;
    std::int64_t committedLanding = -1;
    std::int64_t scheduleEnd = -1;
    ParameterWords setA{}; ///< live
    ParameterWords setB{}; ///< desired
    ParameterWords setC{}; ///< rendered
    std::uint32_t entryCount = SharedBlock::parameterSetEntries;
    std::uint32_t scheduleChecksum = 0;
    std::uint32_t scheduleChecksumAcknowledged = 0;
    std::uint32_t schedulingRole = 0;
    std::uint32_t offlineBit = 0;
    std::array<float, SharedBlock::gainChannels> appliedGains{1.0f, 1.0f, 1.0f, 1.0f};
    std::uint32_t abCoalescingWord = 0;
    std::uint32_t ownershipWord = 0;
    std::uint32_t alignmentWord = 0; ///< in no part: fills the gap before `swapLanding`, so the fields have no padding
    std::int64_t swapLanding = -1;

    bool setsFinite() const noexcept;
};

/** [any] The checksum both ends must compute alike to pair: protocol, block size, rate, block length, timeline. */
std::uint32_t layoutSignature (std::uint32_t sampleRate, std::uint32_t blockSize, std::uint32_t timingMode) noexcept;
std::uint32_t hashParameterWords (const ParameterWords& words) noexcept;
/** [any] The status and trajectory checksums as the block's format defines them, field by field. The writers and
    readers reach the same values through a memo of the words each writer last hashed; these are what it must match. */
std::uint32_t statusChecksum (const BlockStatusFields& status) noexcept;
std::uint32_t trajectoryChecksum (const BlockStatusFields& status,
                                  const Trajectory::MirrorTrajectoryRecord& trajectory) noexcept;
std::uint32_t sameBlockChecksum (const BlockStatusFields& status, const Trajectory::SameBlockValues& values) noexcept;

/** A reader's empty copy: state 4, 24 entries, no landings. */
BlockParamsFields initBlockParams() noexcept;

/** [any] Writes the status part; with `trajectoryTarget`, the trajectory under the same word (the default one when
    `trajectory` is null). The new sequence value, or the odd one found when it did not write. */
std::uint32_t writeBlockStatus (BlockStatus& part, const BlockStatusFields& status,
                                const Trajectory::SameBlockValues* sameBlock, MirrorTrajectoryRecord* trajectoryTarget,
                                const Trajectory::MirrorTrajectoryRecord* trajectory) noexcept;

/** A status as read, with the sequence value it was read under. */
struct StatusRead
{
    BlockStatusFields fields;
    std::uint32_t sequence = 0;
};
std::optional<StatusRead> readBlockStatus (const BlockStatus& part) noexcept;

/** Role 1's same-block values and trajectory, read while its status word still stands at `sequence`. */
std::optional<Trajectory::SameBlockValues> readSameBlockValues (const BlockStatus& part,
                                                                const StatusRead& status) noexcept;
std::optional<Trajectory::MirrorTrajectoryRecord>
readMirrorTrajectory (const BlockStatus& part, const MirrorTrajectoryRecord& record, const StatusRead& status) noexcept;

std::uint32_t writeBlockParams (BlockParams& part, const BlockParamsFields& params) noexcept;

/** What one writer last put into a parameter part: the fields, the checksum and the sequence value the write left.
    The part's checksum covers every field (`imageWords` words), and the fields hold no padding, so two copies that
    agree byte for byte are the same part; a float is compared by its bits, as the checksum reads it. */
struct ParamsWriteNote
{
    static constexpr std::size_t imageWords = 117;
    const BlockParams* part = nullptr;
    std::uint32_t sequence = 0;
    std::uint32_t checksum = 0;
    BlockParamsFields fields{};
};
static_assert (sizeof (BlockParamsFields) ==
                   ParamsWriteNote::imageWords * 4 + sizeof (BlockParamsFields::alignmentWord),
               "every byte of the fields but the alignment word is a word the part's checksum covers");

/** [any] `writeBlockParams`, unless `note` shows that the part still holds exactly `params` as this writer left
    it (same part, its sequence word and checksum untouched since): then the part already says what the write would
    say, and it is left alone. The sequence value the part stands at. */
std::uint32_t publishBlockParams (BlockParams& part, const BlockParamsFields& params, ParamsWriteNote& note) noexcept;
/** Also requires 24 entries and every set checksum and the part checksum to match. */
std::optional<BlockParamsFields> readBlockParams (const BlockParams& part) noexcept;

}
