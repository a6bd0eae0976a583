#pragma once

#include "link/block/AudioHistoryRing.h"
#include "link/block/BlockExchangeRecord.h"
#include "link/block/BypassFlagSlot.h"
#include "link/block/LaneChange.h"
#include "link/block/MeterRecords.h"
#include "link/block/PresetRecord.h"
#include "link/block/RoleStatusBlock.h"

#include <cstddef>
#include <new>
#include <type_traits>

namespace Brennick
{
/** Bits of a role's ungroup byte. */
enum UngroupBit : std::uint8_t
{
    stereoUngroupBit = 1,
    midSideUngroupBit = 2,
};

/** The first 128 bytes: the main sequence word, the roles, the scalar exchange fields and the A/B fields. Per-role
    arrays hold role 1 at [0] and role 2 at [1]; each role writes only its own entries, either role the shared ones.
    Everything but the role words is written under the main sequence word. */
struct SharedHeader
{
    /** Guards the state area, the generation fields of both status blocks, the A/B fields and the preset record. */
    std::atomic<std::uint32_t> mainSequence;
    std::atomic<std::uint32_t> layoutVersion; ///< 0 until a creator has initialised the block
    /** The holder's process id with bit 31 cleared (1 if that gives 0); 0 while the role is free. */
    std::atomic<std::uint32_t> processWord[SharedBlock::roleCount];
    /** 0 free; else bits 0-31 the holder's process id, 32-62 a claim counter, bit 63 set for role 2. */
    std::atomic<std::uint64_t> roleToken[SharedBlock::roleCount];
    std::atomic<float> inputGainsDb[SharedBlock::roleCount][SharedBlock::gainChannels];  ///< gainIn L R M S
    std::atomic<float> outputGainsDb[SharedBlock::roleCount][SharedBlock::gainChannels]; ///< gainOut L R M S
    std::atomic<std::uint8_t> stereoLink[SharedBlock::roleCount];  ///< stereoLink on and stereoUngroup off
    std::atomic<std::uint8_t> midSideLink[SharedBlock::roleCount]; ///< midSideLink on and midSideUngroup off
    std::atomic<std::uint8_t> swapChannels; ///< shared: the last writer wins, as for the three below
    std::atomic<std::uint8_t> bypass;
    std::atomic<std::uint8_t> bypassStereoChain;
    std::atomic<std::uint8_t> bypassMidSideChain;
    std::atomic<std::int16_t> recallGenerationHigh;                ///< the recall generation is (high << 16) | low
    std::atomic<std::uint8_t> ungroupBits[SharedBlock::roleCount]; ///< `UngroupBit`s
    std::atomic<std::uint8_t> remStereoLink[SharedBlock::roleCount];
    std::atomic<std::uint8_t> remMidSideLink[SharedBlock::roleCount];
    std::atomic<float> trim;                ///< parameter units, shared
    std::atomic<float> remTrim;             ///< parameter units, shared
    std::atomic<std::uint8_t> abActiveSlot; ///< 0 A, 1 B
    std::atomic<std::uint8_t> abLoadRequest;
    std::atomic<std::uint16_t> recallGenerationLow;
    std::atomic<std::uint16_t> abTextLength[2]; ///< slot A, slot B; at most 4096
};

/** The fixed end of the block, written once by its creator and checked by every instance that connects. */
struct BlockTrailer
{
    std::atomic<std::uint32_t> magic;
    std::atomic<std::uint32_t> layoutVersion;
    std::atomic<std::uint32_t> size; ///< `SharedBlock::trailerSize`
};

/** The memory the two instances of one group share. Nothing in it is guarded by a system lock: every region has
    one writer per role or a sequence word of its own (see each record). A fresh block is all zeros. */
struct IpcSharedBlock
{
    SharedHeader header;
    std::atomic<std::uint8_t> abSlotText[2][SharedBlock::abTextBytes]; ///< UTF-8, zero-filled after the text
    RoleStatusBlock roleStatus[SharedBlock::roleCount];
    BypassFlagSlot bypassFlags[SharedBlock::bypassFlagCount];
    LaneChange lanes[SharedBlock::laneCount]; ///< indexed by gain lane
    AudioHistoryRing history[SharedBlock::roleCount];
    PresetRecord preset;
    PeerMeterHoldRecord meterHold[SharedBlock::roleCount];
    BlockExchangeRecord blockExchange[SharedBlock::roleCount];
    BlockTrailer trailer;
    std::atomic<std::uint32_t> meterEpoch;                                ///< raised by a full meter reset
    std::atomic<std::uint32_t> meterResetCounter[SharedBlock::roleCount]; ///< raised by a reset of that side
    std::atomic<std::uint64_t> groupNumber; ///< 1 "A" to 26 "Z"; written by the creator, never read
    std::uint8_t reserved[96];
    PeerMeterEpochRecord meterEpochRecord[SharedBlock::roleCount];
    MirrorTrajectoryRecord mirrorTrajectory; ///< written by role 1
};

/** The block in a mapped view of at least `SharedBlock::blockBytes` bytes. */
inline IpcSharedBlock* sharedBlockAt (void* view)
{
    return std::launder (static_cast<IpcSharedBlock*> (view));
}

static_assert (std::is_standard_layout_v<IpcSharedBlock>);
static_assert (sizeof (SharedHeader) == 128);
static_assert (offsetof (SharedHeader, layoutVersion) == 4);
static_assert (offsetof (SharedHeader, processWord) == 8);
static_assert (offsetof (SharedHeader, roleToken) == 16);
static_assert (offsetof (SharedHeader, inputGainsDb) == 32);
static_assert (offsetof (SharedHeader, outputGainsDb) == 64);
static_assert (offsetof (SharedHeader, stereoLink) == 96);
static_assert (offsetof (SharedHeader, midSideLink) == 98);
static_assert (offsetof (SharedHeader, swapChannels) == 100);
static_assert (offsetof (SharedHeader, bypassMidSideChain) == 103);
static_assert (offsetof (SharedHeader, recallGenerationHigh) == 104);
static_assert (offsetof (SharedHeader, ungroupBits) == 106);
static_assert (offsetof (SharedHeader, remStereoLink) == 108);
static_assert (offsetof (SharedHeader, remMidSideLink) == 110);
static_assert (offsetof (SharedHeader, trim) == 112);
static_assert (offsetof (SharedHeader, remTrim) == 116);
static_assert (offsetof (SharedHeader, abActiveSlot) == 120);
static_assert (offsetof (SharedHeader, abLoadRequest) == 121);
static_assert (offsetof (SharedHeader, recallGenerationLow) == 122);
static_assert (offsetof (SharedHeader, abTextLength) == 124);
static_assert (sizeof (BlockTrailer) == 12);

static_assert (offsetof (IpcSharedBlock, abSlotText) == 128);
static_assert (offsetof (IpcSharedBlock, roleStatus) == SharedBlock::stateAreaBytes);
static_assert (offsetof (IpcSharedBlock, bypassFlags) == 8576);
static_assert (offsetof (IpcSharedBlock, lanes) == 8624);
static_assert (offsetof (IpcSharedBlock, history) == 8944);
static_assert (offsetof (IpcSharedBlock, preset) == 140032);
static_assert (offsetof (IpcSharedBlock, meterHold) == 140104);
static_assert (offsetof (IpcSharedBlock, blockExchange) == 140160);
static_assert (offsetof (IpcSharedBlock, trailer) == 141440);
static_assert (offsetof (IpcSharedBlock, meterEpoch) == 141452);
static_assert (offsetof (IpcSharedBlock, meterResetCounter) == 141456);
static_assert (offsetof (IpcSharedBlock, groupNumber) == 141464);
static_assert (offsetof (IpcSharedBlock, reserved) == 141472);
static_assert (offsetof (IpcSharedBlock, meterEpochRecord) == 141568);
static_assert (offsetof (IpcSharedBlock, mirrorTrajectory) == 141824);
static_assert (sizeof (IpcSharedBlock) == SharedBlock::blockBytes);
}
