#pragma once

#include "parameters/HostUndoEchoPreStoreGate.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Brennick
{

/** A continuous parameter (a gain, a trim, `dummy`) whose value lives in its store gate, in real units.

    Every store passes the gate under the calling thread's change source; a store the gate absorbs, refuses or loses
    leaves the value as it was. While the calling thread writes a value from the linked instance, `getValue` on that
    thread answers with that value so that the write's listeners read back what they are told.
    [any] `getValue`, `setValue` and the text functions: lock-free, no allocation in the value paths. */
class SafeFloatParameter final : public juce::RangedAudioParameter, public State::HostUndoEchoPreStoreGate
{
public:
    SafeFloatParameter (const juce::ParameterID& parameterId, const juce::String& displayName,
                        juce::NormalisableRange<float> range, float defaultValue,
                        std::shared_ptr<SharedModeState> modeState, bool guarded, bool echoTracked,
                        const juce::AudioParameterFloatAttributes& attributes = {});
    ~SafeFloatParameter() override;

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    /** [any] The legal real value for a normalised one. */
    float realFromNormalised (float normalisedValue) const noexcept;
    /** [any] The normalised form of a real value, limited and snapped first. */
    float normalisedFromReal (float realValue) const noexcept;

private:
    float legalReal (float realValue) const noexcept;

    const juce::NormalisableRange<float> range;
    const float defaultValue;
    const std::function<juce::String (float, int)> stringFromValue;
    const std::function<float (const juce::String&)> valueFromString;
};

}
