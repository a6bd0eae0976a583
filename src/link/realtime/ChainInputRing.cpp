/*
 * Mixes each stereo block to mono into a ring and copies the ring out in time order for the lag
 * search.
 */
#include "link/realtime/ChainInputRing.h"

#include <cmath>

namespace Brennick
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::uint64_t slotMask = ChainInputRing::capacity - 1;
}

void ChainInputRing::capture (const float* left, const float* right, int count,
                              std::optional<std::uint32_t> peerWriteIndex) noexcept
{
    if (left == nullptr || right == nullptr || count <= 0)
        return;
    const auto first = captured.load (relaxed);
    for (int i = 0; i < count; ++i)
        samples[(first + static_cast<std::uint64_t> (i)) & slotMask].store ((left[i] + right[i]) * 0.5f, relaxed);
    // Released after the samples, so a reader that acquires this count also sees the samples it
    // covers.
    captured.store (first + static_cast<std::uint64_t> (count), std::memory_order_release);
    if (peerWriteIndex)
        peerIndex.store (*peerWriteIndex, std::memory_order_release);
}

void ChainInputRing::copyOldestFirst (std::uint64_t count, std::span<float, capacity> into) const noexcept
{
    // Slot `count & slotMask` is the next to be overwritten and so holds the oldest sample: with
    // count 8200 the copy starts at slot 8.
    for (std::size_t i = 0; i < capacity; ++i)
    {
        const float sample = samples[(count + i) & slotMask].load (relaxed);
        into[i] = std::isfinite (sample) ? sample : 0.0f;
    }
}

}
