#pragma once

#include "link/block/IpcSharedBlock.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace Brennick
{

/** The preset a pair shows: what this instance last published or adopted from its peer. */
struct PresetSharedState
{
    juce::String name;
    bool dirty = false;
    bool isFactory = true;
    std::int32_t index = 0; ///< factory presets first, then user presets

    bool operator== (const PresetSharedState&) const = default;
};

/** Encodes a preset into the block's record: the name cut to the longest run of whole UTF-8 characters that fits in
    64 bytes. The caller holds the main sequence word. */
void writePresetRecord (IpcSharedBlock& block, const PresetSharedState& state) noexcept;

/** Decodes the record; the caller checks the main sequence word around it. */
PresetSharedState readPresetRecord (const IpcSharedBlock& block);

}
