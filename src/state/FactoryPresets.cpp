/*
 * Pairs each display name with the text of its embedded resource, once, and hands out the same
 * list from then on.
 */
#include "state/FactoryPresets.h"

#include "EmbeddedResources.h"

namespace Brennick::State
{
namespace
{
struct FactoryRow
{
    const char* displayName;
    const char* resourceName;
};

// A row's position is its preset index: a row inserted at the front would move "Init" from 0 to 1.
constexpr FactoryRow factoryTable[factoryPresetCount]{
    {"Init", "init_patch_brennick"},
    {"Drive the Chain +6", "drive_chain_6_brennick"},
    {"Mid-Side +3 dB Compensation", "midside_boost_3_brennick"},
    {"Side Push +4", "side_push_4_brennick"},
    {"M/S First", "ms_first_brennick"},
    {"Local Tilt +3", "local_tilt_3_brennick"},
};

juce::String resourceText (const char* resourceName)
{
    int size = 0;
    const auto* data = EmbeddedResources::getNamedResource (resourceName, size);
    // A missing resource gives an empty text instead of dropping the row, so the indices behind it
    // stay put.
    return data != nullptr && size >= 1 ? juce::String::fromUTF8 (data, size) : juce::String();
}

std::vector<FactoryPreset> buildFactoryPresetList()
{
    std::vector<FactoryPreset> presets;
    presets.reserve (factoryPresetCount);
    for (const auto& row : factoryTable)
        presets.push_back ({row.displayName, resourceText (row.resourceName)});
    return presets;
}
}

const std::vector<FactoryPreset>& getFactoryPresets()
{
    static const auto presets = buildFactoryPresetList();
    return presets;
}

}
