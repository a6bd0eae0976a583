#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Writes of parameter values into the parameter state's tree.

    The framework copies parameter values into its tree lazily; a writer that wants the host's undo history and the
    saved state to see a value at once writes the tree itself. A node is the "PARAM" child whose "id" is the
    parameter's ID; its "value" holds the real value (dB, or the choice index) as a double. */
namespace Brennick::State
{

/** [message] Writes one real value without undo. Does nothing on any other thread while a message manager exists,
    nor for an ID without a node. Listeners hear only of an actual change. */
void setParameterValueInStateTree (juce::AudioProcessorValueTreeState& parameterState, const juce::String& parameterId,
                                   float realValue);

/** [message] With IDs: writes each listed parameter's current value through the state's undo manager, in list order,
    skipping unknown IDs and missing nodes. With none: writes every parameter's value without undo, then flushes the
    state under its lock. */
void applyStateTree (juce::AudioProcessorValueTreeState& parameterState, const juce::StringArray& parameterIds);

}
