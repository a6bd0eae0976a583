#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** [message] The 25 host parameters, in host order, as the parameter state takes them over. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
