#include "parameters/ParameterLayout.h"

#include "parameters/ParameterTable.h"

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace Brennick;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;
    for (const auto& row : parameterTable)
    {
        const juce::ParameterID id{juce::String (row.id.data(), row.id.size()), 1};
        const juce::String name (row.name.data(), row.name.size());
        if (row.kind == ParamKind::toggle)
            list.push_back (std::make_unique<juce::AudioParameterChoice> (id, name, juce::StringArray{"Off", "On"},
                                                                          static_cast<int> (row.defaultValue)));
        else if (row.kind == ParamKind::unused)
            list.push_back (std::make_unique<juce::AudioParameterFloat> (id, name, 0.0f, 1.0f, 0.0f));
        else
            list.push_back (std::make_unique<juce::AudioParameterFloat> (
                id, name, juce::NormalisableRange<float> (GainRange::minDb, GainRange::maxDb, GainRange::stepDb),
                GainRange::defaultDb));
    }
    return {list.begin(), list.end()};
}
