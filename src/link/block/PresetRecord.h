#pragma once

#include "link/block/SharedBlockFormat.h"

#include <cstddef>

namespace Brennick
{
/** The preset the pair shows. Either role writes it, under the block's main sequence word. */
struct PresetRecord
{
    std::atomic<std::uint8_t> nameLength; ///< bytes, 0 to 64; 0 = no preset published
    std::atomic<std::uint8_t> dirty;
    std::atomic<std::uint8_t> factory;
    std::atomic<std::uint8_t> reserved;                           ///< written 0
    std::atomic<std::int32_t> index;                              ///< factory presets first, then user presets
    std::atomic<std::uint8_t> name[SharedBlock::presetNameBytes]; ///< UTF-8, zero-filled, no terminator at 64 bytes
};

static_assert (sizeof (PresetRecord) == 72);
static_assert (offsetof (PresetRecord, index) == 4);
static_assert (offsetof (PresetRecord, name) == 8);
}
