/*
 * Lays out what each role publishes per audio block in shared memory: a status part and a larger
 * parameter part, plus the stage trajectories of role 1. The two parts have separate sequence
 * words, so one can be rewritten without disturbing readers of the other, while the trajectories
 * borrow the status word. Both instances map the same bytes, so field order, sizes and padding are
 * a contract, which the checks at the end pin down.
 */
#pragma once

#include "link/block/SharedBlockFormat.h"

#include <cstddef>

namespace Brennick
{
/** What a `BlockStatus` announces. */
enum class BlockStatusKind : std::uint32_t
{
    // Numbering starts at 1, so a status in a fresh, all-zero block names no kind.
    resetAnnouncement = 1,
    blockStart = 2,   ///< role 1 announces the block it is about to process
    inBlockDone = 3,  ///< role 1
    outBlockDone = 4, ///< role 2
    exchangeAbandoned = 5,
};

/** Where a writer's pairing stands, as its `BlockParams` say. */
enum class BlockExchangeState : std::uint32_t
{
    // Zero, so a fresh block reads as idle before its writer has stored anything.
    idle = 0,
    paired = 1,
    held = 2, ///< the exchange was abandoned
    waitingToRepair = 3,
    emptyCopy = 4, ///< a reader's copy that holds nothing yet
};

/** The status part of a role's per-block record: what the role is about to process or has processed. */
struct BlockStatus
{
    // Sixteen words (64), three 64-bit fields (24), the checksum (4), the reserve (12), two more
    // words (8) and four floats (16) make 128.
    static constexpr std::uint32_t partBytes = 128;

    // A reader must find the same even, non-zero value before and after copying the part;
    // otherwise the copy may mix two blocks.
    std::atomic<std::uint32_t> sequence; ///< odd while written, 0 never written
    std::atomic<std::uint32_t> magic;
    std::atomic<std::uint32_t> layoutVersion;
    std::atomic<std::uint32_t> partSize;
    std::atomic<std::uint32_t> kind; ///< a `BlockStatusKind`
    std::atomic<std::uint32_t> writerRole;
    std::atomic<std::uint32_t> pairingId;
    std::atomic<std::uint32_t> topologyEpoch;
    std::atomic<std::uint32_t> playbackEpoch;
    std::atomic<std::uint32_t> layoutSignature;
    std::atomic<std::uint32_t> blockCounter;
    std::atomic<std::uint32_t> blockLengthSamples;
    std::atomic<std::uint32_t> sampleRateHz;
    std::atomic<std::uint32_t> timingMode;
    // By the token's layout the low word is the process id and the high word the claim counter
    // with the role bit on top: claim 5 of role 2 gives 0x80000005. `BlockParams` keeps the same
    // token as one 64-bit field.
    std::atomic<std::uint32_t> roleTokenLow; ///< the writer's role token as two words, low first
    std::atomic<std::uint32_t> roleTokenHigh;
    std::atomic<std::int64_t> position;
    std::atomic<std::uint64_t> groupNumber;
    std::atomic<std::int64_t> expectedPosition;
    std::atomic<std::uint32_t> statusChecksum;
    // Fills bytes 92 to 103, so that the same-block group starts at 104.
    std::uint8_t reserved[12];
    // This group carries a checksum of its own, apart from `statusChecksum`, but is still covered
    // by the sequence word of the part.
    std::atomic<std::uint32_t> sameBlockFlags;
    std::atomic<std::uint32_t> sameBlockChecksum;
    std::atomic<float> sameBlockValues[SharedBlock::gainChannels];
};

/** The parameter part of a role's per-block record: the pairing, the switch schedule and the three published
    parameter sets. The layout checks below give its offsets from the start of the record. */
struct BlockParams
{
    static constexpr std::uint32_t partBytes = 512;

    // Independent of the status part's word: a consistent copy of one part says nothing about the
    // other, so values from both need their own match, such as the pairing id that each part
    // repeats.
    std::atomic<std::uint32_t> sequence;
    std::atomic<std::uint32_t> magic;
    std::atomic<std::uint32_t> layoutVersion;
    std::atomic<std::uint32_t> partSize;
    std::atomic<std::uint32_t> writerRole;
    std::atomic<std::uint32_t> exchangeState; ///< a `BlockExchangeState`
    std::atomic<std::uint32_t> pairingId;
    std::atomic<std::uint32_t> pairingEpoch;
    std::atomic<std::uint32_t> acknowledgedPeerPairingEpoch;
    std::atomic<std::uint32_t> resetGeneration;
    std::atomic<std::uint32_t> topologyEpoch;
    std::atomic<std::uint32_t> liveSetChecksum;
    std::atomic<std::uint32_t> desiredSetChecksum;
    std::atomic<std::uint32_t> playbackEpoch;
    std::atomic<std::uint32_t> renderedSetChecksum;
    std::atomic<std::uint32_t> renderedSetChecksumCopy;
    // The sixteen words before it take 64 bytes, which puts this 64-bit field on an 8-byte
    // boundary without hidden padding.
    std::atomic<std::uint64_t> roleToken;
    std::atomic<std::uint64_t> groupNumber;
    std::atomic<std::uint32_t> layoutSignature;
    // One checksum for each of the three sets below, in the same order.
    std::atomic<std::uint32_t> setAChecksum;
    std::atomic<std::uint32_t> setBChecksum;
    std::atomic<std::uint32_t> setCChecksum;
    std::atomic<std::uint32_t> switchScheduleGeneration;
    // The same numbering as the kinds of `BypassFlagSlot`, so one index names the same switch in
    // both places.
    std::atomic<std::uint32_t> switchIndex; ///< 0 bypass, 1 bypassStereoChain, 2 bypassMidSideChain
    std::atomic<std::uint32_t> switchValue;
    std::atomic<std::uint32_t> scheduleGenerationAcknowledged;
    std::atomic<std::uint32_t> scheduleGenerationCommitted;
    std::atomic<std::uint32_t> scheduleWindowBlocks;
    // Ten words lie between `groupNumber` and this field, an even count. Adding or removing a
    // single one would bring in padding or shift all that follows.
    std::atomic<std::int64_t> scheduleStart;
    std::atomic<std::int64_t> committedLanding;
    std::atomic<std::int64_t> scheduleEnd;
    // Each set takes 96 bytes, the distance between the checked offsets 272, 368 and 464, so it
    // has 24 floats. Changing `parameterSetEntries` moves every later field.
    std::atomic<float> setA[SharedBlock::parameterSetEntries]; ///< live set, in snapshot order
    std::atomic<float> setB[SharedBlock::parameterSetEntries]; ///< desired set
    std::atomic<float> setC[SharedBlock::parameterSetEntries]; ///< rendered set
    std::atomic<std::uint32_t> entryCount;
    std::atomic<std::uint32_t> scheduleChecksum;
    std::atomic<std::uint32_t> scheduleChecksumAcknowledged;
    std::atomic<std::uint32_t> schedulingRole;
    std::atomic<std::uint32_t> partChecksum;
    std::atomic<std::uint32_t> offlineBit;
    std::atomic<float> appliedGains[SharedBlock::gainChannels]; ///< linear, L R M S
    std::atomic<std::uint32_t> abCoalescingWord;
    std::atomic<std::uint32_t> ownershipWord;
    std::atomic<std::int64_t> swapLanding;
    // Brings the part from 488 to 512 bytes. A new field has to come out of this reserve, or the
    // parts and records behind it move.
    std::uint8_t reserved[24];
};

/** A role's per-block record: only the owning role writes it, each part under its own sequence word. */
struct BlockExchangeRecord
{
    // The status comes first and its 128 bytes are the offset of the parameters.
    BlockStatus status;
    BlockParams params;
};

/** Role 1's published stage trajectories, written under role 1's status sequence word. */
struct MirrorTrajectoryRecord
{
    // The record has no sequence word, so the writer must store it while role 1's status word is
    // odd, and a reader must check that same word around its copy.
    std::atomic<std::uint32_t> flags; ///< bit 0 present
    std::atomic<std::uint32_t> checksum;
    std::atomic<float> ratio;
    // Three words and these four bytes make 16, the aligned start of the 64-bit positions.
    std::uint8_t reserved[4];
    // Here and in the arrays below, one index stands for one gain channel, so a channel's ramp is
    // read across the arrays at the same index.
    std::atomic<std::int64_t> rampStartPosition[SharedBlock::gainChannels];
    std::atomic<float> output[SharedBlock::gainChannels];
    std::atomic<float> target[SharedBlock::gainChannels];
    std::atomic<float> rampStart[SharedBlock::gainChannels];
    std::atomic<float> rampEnd[SharedBlock::gainChannels];
    std::atomic<std::uint32_t> rampLength[SharedBlock::gainChannels];
};

static_assert (sizeof (BlockStatus) == BlockStatus::partBytes);
static_assert (offsetof (BlockStatus, kind) == 16);
static_assert (offsetof (BlockStatus, timingMode) == 52);
static_assert (offsetof (BlockStatus, roleTokenLow) == 56);
static_assert (offsetof (BlockStatus, position) == 64);
static_assert (offsetof (BlockStatus, groupNumber) == 72);
static_assert (offsetof (BlockStatus, expectedPosition) == 80);
static_assert (offsetof (BlockStatus, statusChecksum) == 88);
static_assert (offsetof (BlockStatus, reserved) == 92);
static_assert (offsetof (BlockStatus, sameBlockFlags) == 104);
static_assert (offsetof (BlockStatus, sameBlockChecksum) == 108);
static_assert (offsetof (BlockStatus, sameBlockValues) == 112);

static_assert (sizeof (BlockParams) == BlockParams::partBytes);
static_assert (sizeof (BlockExchangeRecord) == 640);
static_assert (offsetof (BlockExchangeRecord, params) == 128);
// Offsets of parameter fields are checked from the start of the whole record: 128 for the status
// plus 16 within the part gives 144.
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, writerRole) == 144);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, renderedSetChecksumCopy) == 188);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, roleToken) == 192);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, groupNumber) == 200);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, layoutSignature) == 208);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, scheduleWindowBlocks) == 244);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, scheduleStart) == 248);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, scheduleEnd) == 264);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, setA) == 272);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, setB) == 368);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, setC) == 464);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, entryCount) == 560);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, partChecksum) == 576);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, offlineBit) == 580);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, appliedGains) == 584);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, abCoalescingWord) == 600);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, ownershipWord) == 604);
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, swapLanding) == 608);
// The last 24 bytes run from 616 to 640, the end of the record.
static_assert (offsetof (BlockExchangeRecord, params) + offsetof (BlockParams, reserved) == 616);

// 16 bytes of head, 32 of positions and five arrays of 16 bytes each add up to 128.
static_assert (sizeof (MirrorTrajectoryRecord) == 128);
static_assert (offsetof (MirrorTrajectoryRecord, ratio) == 8);
static_assert (offsetof (MirrorTrajectoryRecord, rampStartPosition) == 16);
static_assert (offsetof (MirrorTrajectoryRecord, output) == 48);
static_assert (offsetof (MirrorTrajectoryRecord, target) == 64);
static_assert (offsetof (MirrorTrajectoryRecord, rampStart) == 80);
static_assert (offsetof (MirrorTrajectoryRecord, rampEnd) == 96);
static_assert (offsetof (MirrorTrajectoryRecord, rampLength) == 112);
}
