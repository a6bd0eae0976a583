#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The six presets that come with the plug-in, embedded in the module; nothing is read from disk. They take the
    linear indices 0 to 5, ahead of the user presets, and "Init" (index 0) is the one a new instance starts with. */
namespace Brennick::State
{

struct FactoryPreset
{
    juce::String displayName;
    juce::String text; ///< the whole document; empty when its resource is missing
};

/** [any] The list in index order, built once on first use (thread-safe) and kept until the module unloads. */
const std::vector<FactoryPreset>& getFactoryPresets();

inline constexpr int factoryPresetCount = 6;

}
