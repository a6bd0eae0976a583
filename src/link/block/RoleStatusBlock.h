#pragma once

#include "link/block/SharedBlockFormat.h"

#include <cstddef>

namespace Brennick
{
/** The meter values a role publishes each block, under the sequence word that follows it in its status block.
    One writer (the owning role); any number of readers. */
struct PeerMeterRecord
{
    std::atomic<float> peakL;
    std::atomic<float> peakR;
    std::atomic<float> rmsL;
    std::atomic<float> rmsR;
    std::atomic<float> loudnessL; ///< always 0
    std::atomic<float> loudnessR; ///< always 0
};

/** One role's status in the shared block. Only the role that owns it writes it, with one exception: the other role
    zeroes `historyMark` when it starts its history ring. The generation fields (44-55 and 60-99) are written only
    under the block's main sequence word; the heartbeats, the gesture mask, the format and the clear request are
    single aligned stores outside it. */
struct RoleStatusBlock
{
    std::atomic<std::uint32_t> audioHeartbeat; ///< the processed-block counter, stored by the audio thread each block
    std::uint8_t reserved0[4];
    std::atomic<std::uint64_t> systemHeartbeat; ///< the processor's 100 ms tick count
    std::atomic<std::uint32_t> gestureMask;     ///< bit n: a change gesture is open on exchange index n
    std::atomic<std::uint32_t> historyWriteIndex;
    std::atomic<std::uint32_t> historyMark;
    std::atomic<std::uint32_t> sampleRateHz;     ///< rounded; 0 unknown
    std::atomic<std::uint32_t> blockSizeSamples; ///< 0 unknown
    std::uint8_t reserved1[8];
    std::atomic<std::uint32_t> localWriteGeneration;
    std::atomic<std::uint32_t> lastPeerWriteGeneration;
    std::atomic<std::uint32_t> structureEpoch;
    std::atomic<std::uint8_t> clearRequest;
    std::uint8_t reserved2[3];
    /** gainInL, gainInR, gainInM, gainInS, gainOutL, gainOutR, gainOutM, gainOutS */
    std::atomic<std::uint32_t> gainSlotGenerations[2 * SharedBlock::gainChannels];
    std::atomic<std::uint32_t> trimGeneration;
    std::atomic<std::uint32_t> remTrimGeneration;
    PeerMeterRecord peerMeter;
    std::atomic<std::uint32_t> peerMeterSequence;
};

static_assert (sizeof (PeerMeterRecord) == 24);
static_assert (sizeof (RoleStatusBlock) == 128);
static_assert (offsetof (RoleStatusBlock, systemHeartbeat) == 8);
static_assert (offsetof (RoleStatusBlock, gestureMask) == 16);
static_assert (offsetof (RoleStatusBlock, historyWriteIndex) == 20);
static_assert (offsetof (RoleStatusBlock, historyMark) == 24);
static_assert (offsetof (RoleStatusBlock, sampleRateHz) == 28);
static_assert (offsetof (RoleStatusBlock, blockSizeSamples) == 32);
static_assert (offsetof (RoleStatusBlock, reserved1) == 36);
static_assert (offsetof (RoleStatusBlock, localWriteGeneration) == 44);
static_assert (offsetof (RoleStatusBlock, lastPeerWriteGeneration) == 48);
static_assert (offsetof (RoleStatusBlock, structureEpoch) == 52);
static_assert (offsetof (RoleStatusBlock, clearRequest) == 56);
static_assert (offsetof (RoleStatusBlock, gainSlotGenerations) == 60);
static_assert (offsetof (RoleStatusBlock, trimGeneration) == 92);
static_assert (offsetof (RoleStatusBlock, remTrimGeneration) == 96);
static_assert (offsetof (RoleStatusBlock, peerMeter) == 100);
static_assert (offsetof (RoleStatusBlock, peerMeterSequence) == 124);
}
