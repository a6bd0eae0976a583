/*
 * Builds all text IDs in one thread-safe static on the first call; later calls only index an array
 * by `Param`.
 */
#include "parameters/ParameterIds.h"

namespace Brennick
{
const juce::String& parameterId (Param param)
{
    static const auto ids = []
    {
        std::array<juce::String, numParams> built;
        for (const auto& row : parameterTable)
            built[static_cast<std::size_t> (row.param)] = juce::String (row.id.data(), row.id.size());
        return built;
    }();
    return ids[static_cast<std::size_t> (param)];
}
}
