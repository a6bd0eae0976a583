#include "parameters/SafeChoiceParameter.h"

#include "parameters/MessageThread.h"
#include "parameters/NormalisedValue.h"
#include "parameters/PeerStore.h"
#include "support/LeadingInteger.h"

namespace Brennick
{

namespace
{
constexpr bool alwaysTrackEchoes = true;

float lastIndexOf (const juce::StringArray& choices) noexcept
{
    return static_cast<float> (std::max (choices.size() - 1, 0));
}

float limitedDefaultIndex (int requested, const juce::StringArray& choices) noexcept
{
    if (choices.isEmpty() || requested < 0)
        return 0.0f;
    return static_cast<float> (std::min (requested, choices.size() - 1));
}
}

SafeChoiceParameter::SafeChoiceParameter (const juce::ParameterID& parameterId, const juce::String& displayName,
                                          juce::StringArray choiceNames, int defaultChoice,
                                          std::shared_ptr<SharedModeState> modeState, bool guarded,
                                          const juce::AudioParameterChoiceAttributes& attributes)
    : juce::RangedAudioParameter (parameterId, displayName, attributes.getAudioProcessorParameterWithIDAttributes())
    , State::HostUndoEchoPreStoreGate (std::move (modeState), guarded, alwaysTrackEchoes)
    , choices (std::move (choiceNames))
    , indexRange (0.0f, lastIndexOf (choices), 1.0f)
    , defaultIndex (limitedDefaultIndex (defaultChoice, choices))
    , stringFromIndex (attributes.getStringFromValueFunction())
    , indexFromString (attributes.getValueFromStringFunction())
{
    seed (defaultIndex);
}

SafeChoiceParameter::~SafeChoiceParameter() = default;

int SafeChoiceParameter::indexFromNormalised (float normalisedValue) const noexcept
{
    const auto index = indexRange.convertFrom0to1 (clampNormalised (normalisedValue));
    return nearestChoiceIndex (index, choices.size());
}

float SafeChoiceParameter::normalisedFromIndex (float index) const noexcept
{
    if (choices.size() < 2)
        return 0.0f;
    return static_cast<float> (nearestChoiceIndex (index, choices.size())) / lastIndexOf (choices);
}

float SafeChoiceParameter::getValue() const
{
    if (const auto peerValue = State::valueBeingWrittenFromPeer (*this))
        return *peerValue;
    return normalisedFromIndex (storedValue());
}

void SafeChoiceParameter::setValue (float newValue)
{
    const auto source = State::currentChangeSource();
    preStore (static_cast<float> (indexFromNormalised (newValue)), source, State::isOffMessageThread());
}

float SafeChoiceParameter::getDefaultValue() const
{
    return normalisedFromIndex (defaultIndex);
}

std::int64_t SafeChoiceParameter::indexForText (const juce::String& text) const noexcept
{
    // A host that shows choice indices types them back as numbers.
    if (const auto position = choices.indexOf (text); position >= 0)
        return position;
    return readLeadingInteger (text.toRawUTF8());
}

int SafeChoiceParameter::getNumSteps() const
{
    return choices.size() < 2 ? 1 : choices.size();
}

juce::String SafeChoiceParameter::getText (float normalisedValue, int maximumStringLength) const
{
    const auto index = indexFromNormalised (normalisedValue);
    if (stringFromIndex)
        return stringFromIndex (index, maximumStringLength);
    if (choices.isEmpty())
        return {};
    const auto& text = choices[index];
    return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
}

float SafeChoiceParameter::getValueForText (const juce::String& text) const
{
    if (choices.size() < 2)
        return 0.0f;
    const auto index = indexFromString ? static_cast<std::int64_t> (indexFromString (text)) : indexForText (text);
    return static_cast<float> (std::clamp<std::int64_t> (index, 0, choices.size() - 1)) / lastIndexOf (choices);
}

}
