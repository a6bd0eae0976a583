#pragma once

#include "parameters/HostUndoEchoPreStoreGate.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Brennick
{

/** A switch: a choice of named values ("Off", "On") whose index lives in its store gate as a float.

    Stores pass the gate exactly as for `SafeFloatParameter`; the gate always keeps an echo record for a switch.
    [any] `getValue`, `setValue` and the text functions: lock-free, no allocation in the value paths. */
class SafeChoiceParameter final : public juce::RangedAudioParameter, public State::HostUndoEchoPreStoreGate
{
public:
    SafeChoiceParameter (const juce::ParameterID& parameterId, const juce::String& displayName,
                         juce::StringArray choices, int defaultIndex, std::shared_ptr<SharedModeState> modeState,
                         bool guarded, const juce::AudioParameterChoiceAttributes& attributes = {});
    ~SafeChoiceParameter() override;

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return choices.size() == 2; }
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    juce::StringArray getAllValueStrings() const override { return choices; }
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return indexRange; }

    /** [any] The choice a normalised value selects. */
    int indexFromNormalised (float normalisedValue) const noexcept;

private:
    float normalisedFromIndex (float index) const noexcept;
    std::int64_t indexForText (const juce::String& text) const noexcept;

    const juce::StringArray choices;
    const juce::NormalisableRange<float> indexRange;
    const float defaultIndex;
    const std::function<juce::String (int, int)> stringFromIndex;
    const std::function<int (const juce::String&)> indexFromString;
};

}
