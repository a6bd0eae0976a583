#include "parameters/SafeFloatParameter.h"

#include "parameters/MessageThread.h"
#include "parameters/NormalisedValue.h"
#include "parameters/PeerStore.h"

namespace Brennick
{

SafeFloatParameter::SafeFloatParameter (const juce::ParameterID& parameterId, const juce::String& displayName,
                                        juce::NormalisableRange<float> valueRange, float defaultRealValue,
                                        std::shared_ptr<SharedModeState> modeState, bool guarded, bool echoTracked,
                                        const juce::AudioParameterFloatAttributes& attributes)
    : juce::RangedAudioParameter (parameterId, displayName, attributes.getAudioProcessorParameterWithIDAttributes())
    , State::HostUndoEchoPreStoreGate (std::move (modeState), guarded, echoTracked)
    , range (std::move (valueRange))
    , defaultValue (legalReal (defaultRealValue))
    , stringFromValue (attributes.getStringFromValueFunction())
    , valueFromString (attributes.getValueFromStringFunction())
{
    seed (defaultValue);
}

SafeFloatParameter::~SafeFloatParameter() = default;

float SafeFloatParameter::legalReal (float realValue) const noexcept
{
    if (! std::isfinite (realValue))
        realValue = range.start;
    realValue = std::clamp (realValue, std::min (range.start, range.end), std::max (range.start, range.end));
    return range.snapToLegalValue (realValue);
}

float SafeFloatParameter::realFromNormalised (float normalisedValue) const noexcept
{
    const auto real = range.convertFrom0to1 (clampNormalised (normalisedValue));
    return legalReal (real);
}

float SafeFloatParameter::normalisedFromReal (float realValue) const noexcept
{
    const auto normalised = range.convertTo0to1 (legalReal (realValue));
    return clampNormalised (normalised);
}

float SafeFloatParameter::getValue() const
{
    if (const auto peerValue = State::valueBeingWrittenFromPeer (*this))
        return *peerValue;
    return normalisedFromReal (storedValue());
}

void SafeFloatParameter::setValue (float newValue)
{
    const auto source = State::currentChangeSource();
    preStore (realFromNormalised (newValue), source, State::isOffMessageThread());
}

float SafeFloatParameter::getDefaultValue() const
{
    return normalisedFromReal (defaultValue);
}

juce::String SafeFloatParameter::getText (float normalisedValue, int maximumStringLength) const
{
    const auto real = realFromNormalised (normalisedValue);
    if (stringFromValue)
        return stringFromValue (real, maximumStringLength);
    constexpr int decimalPlaces = 7;
    return juce::String (static_cast<double> (real), decimalPlaces);
}

float SafeFloatParameter::getValueForText (const juce::String& text) const
{
    const auto real = valueFromString ? valueFromString (text) : text.getFloatValue();
    return normalisedFromReal (real);
}

}
