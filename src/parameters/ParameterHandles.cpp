/*
 * Resolves the table's parameters once by text ID and files each parameter, raw value and store
 * gate under its `Param` index; a missing parameter yields a null gate.
 */
#include "parameters/ParameterHandles.h"

#include "parameters/ParameterIds.h"
#include "parameters/PeerStore.h"

namespace Brennick
{

ParameterHandles::ParameterHandles (juce::AudioProcessorValueTreeState& parameterState)
{
    for (const auto& row : parameterTable)
    {
        const auto index = indexOf (row.param);
        parameters[index] = parameterState.getParameter (parameterId (row.param));
        rawValues[index] = parameterState.getRawParameterValue (parameterId (row.param));
        gates[index] = State::storeGateOf (parameters[index]);
    }
}

}
