#pragma once

#include "link/block/IpcSharedBlock.h"

#include <cstdint>

namespace Brennick
{

/** The recall generation's two halves, for a reader that checks the main sequence word itself. */
inline std::uint32_t recallGenerationFields (const SharedHeader& header) noexcept
{
    const auto high = static_cast<std::uint16_t> (header.recallGenerationHigh.load (std::memory_order_acquire));
    return (static_cast<std::uint32_t> (high) << 16) | header.recallGenerationLow.load (std::memory_order_acquire);
}

}
