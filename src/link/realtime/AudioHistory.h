#pragma once

#include "link/LinkRole.h"
#include "link/block/IpcSharedBlock.h"

#include <cstdint>

namespace Brennick
{

/** The role-1 output history in the shared block: frame i of the writer's stream sits in slot i AND 8191, and the
    writer's status block keeps the running frame count. */
namespace AudioHistory
{
inline constexpr std::uint32_t slotMask = static_cast<std::uint32_t> (SharedBlock::historyFrames) - 1;
inline constexpr std::uint32_t defaultSampleRateHz = 48000;

/** [audio] Copies the first min(count, 8192) frames of the two channels into the slots from `writeIndex` on and
    advances it by that number. Nothing for a missing channel or a count of 0 or less. Wait-free. */
void append (AudioHistoryRing& ring, std::atomic<std::uint32_t>& writeIndex, const float* left, const float* right,
             int count) noexcept;

/** [any] Zeroes min(count, 8192) frames from `writeIndex` on and advances it by that number. Wait-free. */
void clear (AudioHistoryRing& ring, std::atomic<std::uint32_t>& writeIndex, int count) noexcept;

/** [message] Starts `role`'s history over: its frame count and the other role's history mark become 0, the header
    names the sample rate (48000 when unknown) and two channels, every frame is silent, and then one block of
    silence is written when the block size is known. */
void start (IpcSharedBlock& block, LinkRole role, std::uint32_t sampleRateHz, std::uint32_t blockSizeSamples) noexcept;

/** The ring and the frame count of `role` in the block. */
inline AudioHistoryRing& ringOf (IpcSharedBlock& block, LinkRole role) noexcept
{
    return block.history[roleIndex (role)];
}
inline std::atomic<std::uint32_t>& writeIndexOf (IpcSharedBlock& block, LinkRole role) noexcept
{
    return block.roleStatus[roleIndex (role)].historyWriteIndex;
}
}

}
