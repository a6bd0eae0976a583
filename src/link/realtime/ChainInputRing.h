#pragma once

#include "link/block/SharedBlockFormat.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

namespace Brennick
{

/** What the out instance last received from the chain: the mono sum ((left + right) x 0.5) of its last 8192 input
    samples, the running count of samples captured, and the in instance's history frame count as it stood at the
    last capture, so that the two can be lined up.

    One writer (the audio thread), one reader (the message thread), no lock: the reader finds a copy torn by the
    writer from the captured count, which it compares before and after. */
class ChainInputRing
{
public:
    static constexpr std::size_t capacity = SharedBlock::historyFrames;

    /** [audio] Appends a block; `peerWriteIndex` is the in instance's frame count when the block is mapped.
        Nothing for a missing channel or a count of 0 or less. Wait-free. */
    void capture (const float* left, const float* right, int count,
                  std::optional<std::uint32_t> peerWriteIndex) noexcept;

    /** [any] */
    std::uint64_t capturedCount() const noexcept { return captured.load (std::memory_order_acquire); }
    std::uint64_t peerWriteIndexAtCapture() const noexcept { return peerIndex.load (std::memory_order_acquire); }

    /** [message] The ring oldest first as of `count` (a value of `capturedCount`). Non-finite samples read 0. */
    void copyOldestFirst (std::uint64_t count, std::span<float, capacity> into) const noexcept;

private:
    std::array<std::atomic<float>, capacity> samples{};
    std::atomic<std::uint64_t> captured{0};
    std::atomic<std::uint64_t> peerIndex{0};
};

}
