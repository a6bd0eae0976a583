#pragma once

#include "link/block/IpcSharedBlock.h"

#include <cstdint>
#include <optional>

namespace Brennick
{

/** The recall generation's two halves, for a reader that checks the main sequence word itself. */
inline std::uint32_t recallGenerationFields (const SharedHeader& header) noexcept
{
    const auto high = static_cast<std::uint16_t> (header.recallGenerationHigh.load (std::memory_order_acquire));
    return (static_cast<std::uint32_t> (high) << 16) | header.recallGenerationLow.load (std::memory_order_acquire);
}

/** The recall generation the block names: read between two equal, even loads of the main sequence word, at most
    `attempts` times. None when every attempt met a writer. [any] Lock-free. */
inline std::optional<std::uint32_t> readRecallGeneration (const IpcSharedBlock& block, int attempts = 2) noexcept
{
    const auto& header = block.header;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        const std::uint32_t before = header.mainSequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        const auto generation = recallGenerationFields (header);
        std::atomic_thread_fence (std::memory_order_acquire);
        if (header.mainSequence.load (std::memory_order_relaxed) == before)
            return generation;
    }
    return std::nullopt;
}

/** a is newer than b: their signed 32-bit difference is positive. */
constexpr bool isNewerGeneration (std::uint32_t a, std::uint32_t b) noexcept
{
    return static_cast<std::int32_t> (a - b) > 0;
}

}
