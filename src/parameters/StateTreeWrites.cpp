#include "parameters/StateTreeWrites.h"

#include "parameters/MessageThread.h"

namespace Brennick::State
{

namespace
{
const juce::Identifier idProperty{"id"};
const juce::Identifier valueProperty{"value"};

juce::ValueTree nodeOf (juce::AudioProcessorValueTreeState& parameterState, const juce::String& parameterId)
{
    return parameterState.state.getChildWithProperty (idProperty, parameterId);
}

float currentRealValue (const juce::RangedAudioParameter& parameter)
{
    // The framework's conversion limits the normalised value to 0..1 and snaps the result.
    return parameter.convertFrom0to1 (parameter.getValue());
}

void writeAllWithoutUndo (juce::AudioProcessorValueTreeState& parameterState)
{
    for (auto* parameter : parameterState.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            setParameterValueInStateTree (parameterState, ranged->getParameterID(), currentRealValue (*ranged));

    // Copying the state is the framework's one public way to flush its parameters into the tree under its lock.
    juce::ignoreUnused (parameterState.copyState());
}
}

void setParameterValueInStateTree (juce::AudioProcessorValueTreeState& parameterState, const juce::String& parameterId,
                                   float realValue)
{
    if (isOffMessageThread())
        return;
    if (auto node = nodeOf (parameterState, parameterId); node.isValid())
        node.setProperty (valueProperty, static_cast<double> (realValue), nullptr);
}

void applyStateTree (juce::AudioProcessorValueTreeState& parameterState, const juce::StringArray& parameterIds)
{
    if (parameterIds.isEmpty())
    {
        writeAllWithoutUndo (parameterState);
        return;
    }

    for (const auto& parameterId : parameterIds)
    {
        auto* parameter = parameterState.getParameter (parameterId);
        auto node = nodeOf (parameterState, parameterId);
        if (parameter == nullptr || ! node.isValid())
            continue;
        node.setProperty (valueProperty, static_cast<double> (currentRealValue (*parameter)),
                          parameterState.undoManager);
    }
}

}
