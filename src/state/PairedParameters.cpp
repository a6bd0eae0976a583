/*
 * Sets one parameter from a real-unit value and mirrors it in the state tree; a missing parameter
 * is left alone.
 */
#include "state/PairedParameters.h"

#include "parameters/ChangeContext.h"
#include "parameters/StateTreeWrites.h"

namespace Brennick::State
{

void ParameterAccess::write (Param param, float realValue, ChangeSource source) const
{
    auto* parameter = find (param);
    if (parameter == nullptr)
        return;
    const auto normalised = parameter->convertTo0to1 (realValue);
    {
        const ScopedChangeSource scope (source);
        parameter->setValue (normalised);
        parameter->sendValueChangedMessageToListeners (normalised);
    }
    // Converting back from normalised stores the value the range allows, not the raw request.
    setParameterValueInStateTree (parameterState, parameterId (param), parameter->convertFrom0to1 (normalised));
}

}
