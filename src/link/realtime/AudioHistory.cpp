/*
 * Writes a running stream of stereo frames into a ring that the other side reads without a lock.
 * The write index counts frames and is masked only to find a slot. Frames are stored relaxed and
 * the index then with release, so a reader that acquires the index also sees the frames below it.
 */
#include "link/realtime/AudioHistory.h"

#include <algorithm>

namespace Brennick::AudioHistory
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

int framesToWrite (int count) noexcept
{
    return std::clamp (count, 0, static_cast<int> (SharedBlock::historyFrames));
}
}

void append (AudioHistoryRing& ring, std::atomic<std::uint32_t>& writeIndex, const float* left, const float* right,
             int count) noexcept
{
    const int frames = framesToWrite (count);
    if (left == nullptr || right == nullptr || frames == 0)
        return;
    // With the index at 8190, the frame at i = 3 lands in slot 8193 & 8191 = 1. The count may wrap
    // at 2^32, a multiple of 8192, without a break in the slots.
    const auto first = writeIndex.load (relaxed);
    for (int i = 0; i < frames; ++i)
    {
        auto& frame = ring.frames[(first + static_cast<std::uint32_t> (i)) & slotMask];
        frame.left.store (left[i], relaxed);
        frame.right.store (right[i], relaxed);
    }
    writeIndex.store (first + static_cast<std::uint32_t> (frames), std::memory_order_release);
}

void clear (AudioHistoryRing& ring, std::atomic<std::uint32_t>& writeIndex, int count) noexcept
{
    const int frames = framesToWrite (count);
    const auto first = writeIndex.load (relaxed);
    for (int i = 0; i < frames; ++i)
    {
        auto& frame = ring.frames[(first + static_cast<std::uint32_t> (i)) & slotMask];
        frame.left.store (0.0f, relaxed);
        frame.right.store (0.0f, relaxed);
    }
    writeIndex.store (first + static_cast<std::uint32_t> (frames), std::memory_order_release);
}

void start (IpcSharedBlock& block, LinkRole role, std::uint32_t sampleRateHz, std::uint32_t blockSizeSamples) noexcept
{
    if (role == LinkRole::unassigned)
        return;
    auto& index = writeIndexOf (block, role);
    // The count goes to 0 before the frames are wiped, so that the old count does not stand over
    // silenced slots.
    index.store (0, std::memory_order_release);
    block.roleStatus[roleIndex (peerOf (role))].historyMark.store (0, std::memory_order_release);

    auto& ring = ringOf (block, role);
    ring.sampleRateHz.store (sampleRateHz != 0 ? sampleRateHz : defaultSampleRateHz, relaxed);
    ring.channelCount.store (2, relaxed);
    for (auto& frame : ring.frames)
    {
        frame.left.store (0.0f, relaxed);
        frame.right.store (0.0f, relaxed);
    }
    // A block size of 512 leaves the count at 512, not 0. The limit is applied before the cast, so
    // a huge size cannot turn negative.
    if (blockSizeSamples != 0)
        clear (ring, index, static_cast<int> (std::min<std::uint32_t> (blockSizeSamples, SharedBlock::historyFrames)));
}

}
