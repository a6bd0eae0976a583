/*
 * Converts between live parameters, preset trees and XML text. captureStateTree is the base for
 * both directions: writing adds names to it, while reading lays the migrated input over it, so
 * whatever the input omits keeps its live value. Values pass through the parameter's own range
 * conversion on both paths, which keeps documents and hashes in legal real units. Nothing here
 * changes a parameter; reading returns a new tree for the caller to apply.
 */
#include "state/PresetDocument.h"

#include "state/StateMigration.h"

#include <algorithm>
#include <cmath>

namespace Brennick::State
{
namespace
{
void setVersionAttributes (juce::ValueTree& tree)
{
    tree.setProperty (PresetKeys::schemaVersion, currentSchemaVersion, nullptr);
    tree.setProperty (PresetKeys::presetFormatVersion, presetFormatVersion, nullptr);
    tree.setProperty (PresetKeys::pluginVersion, writtenPluginVersion, nullptr);
}

// Parameters that are not RangedAudioParameter are passed over, as they have no range to convert
// with.
template <typename Visit> void forEachRangedParameter (juce::AudioProcessorValueTreeState& parameterState, Visit visit)
{
    for (auto* parameter : parameterState.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            visit (*ranged);
}

// Counts names and values as UTF-8 on the root alone; child elements do not add to the total.
int rootAttributeBytes (const juce::ValueTree& tree)
{
    int bytes = 0;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        bytes += static_cast<int> (name.toString().getNumBytesAsUTF8()) +
                 static_cast<int> (tree.getProperty (name).toString().getNumBytesAsUTF8());
    }
    return bytes;
}

bool isAcceptableSource (juce::AudioProcessorValueTreeState& parameterState, const juce::ValueTree& input)
{
    if (! input.isValid() || input.getType() != parameterState.state.getType())
        return false;
    // A missing format version reads as 0 and is accepted, as is 1; 2 is refused.
    if (static_cast<int> (input.getProperty (PresetKeys::presetFormatVersion, 0)) > presetFormatVersion)
        return false;
    return rootAttributeBytes (input) <= maxPresetRootAttributeBytes;
}
}

std::optional<float> legalRealValue (const juce::RangedAudioParameter& parameter, double realValue)
{
    // Checked before clamping: NaN compares false with both limits and would pass through, while
    // an infinity would quietly become a range end.
    if (! std::isfinite (realValue))
        return std::nullopt;
    const auto& range = parameter.getNormalisableRange();
    // Clamps as double before narrowing, because a value such as 1e300 does not fit in a float.
    const auto held =
        static_cast<float> (std::clamp (realValue, static_cast<double> (range.start), static_cast<double> (range.end)));
    // The round trip does the snapping. For a range of 0 to 10 in steps of 1, 12.3 is held to 10
    // and 3.4 comes back as 3.
    return parameter.convertFrom0to1 (std::clamp (parameter.convertTo0to1 (held), 0.0f, 1.0f));
}

float liveRealValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (std::clamp (parameter.getValue(), 0.0f, 1.0f));
}

juce::ValueTree captureStateTree (juce::AudioProcessorValueTreeState& parameterState)
{
    juce::ValueTree tree (parameterState.state.getType());
    forEachRangedParameter (parameterState,
                            [&] (juce::RangedAudioParameter& parameter)
                            {
                                juce::ValueTree child (PresetKeys::param);
                                child.setProperty (PresetKeys::id, parameter.getParameterID(), nullptr);
                                child.setProperty (PresetKeys::value, static_cast<double> (liveRealValue (parameter)),
                                                   nullptr);
                                tree.appendChild (child, nullptr);
                            });
    setVersionAttributes (tree);
    return tree;
}

juce::ValueTree buildPresetTree (juce::AudioProcessorValueTreeState& parameterState, const juce::String& name,
                                 const juce::String& factoryId)
{
    auto tree = captureStateTree (parameterState);
    if (name.isNotEmpty())
        tree.setProperty (PresetKeys::presetName, name, nullptr);
    if (factoryId.isNotEmpty())
        tree.setProperty (PresetKeys::factoryId, factoryId, nullptr);
    return tree;
}

juce::ValueTree migratePresetTree (juce::AudioProcessorValueTreeState& parameterState, const juce::ValueTree& input)
{
    if (! isAcceptableSource (parameterState, input))
        return {};
    // The schema version is read from the untouched input, since it tells migration where to
    // start.
    const auto migrated = migrateState (input, readSchemaVersion (input));
    if (! migrated.isValid())
        return {};

    // Starting from the live capture gives the output a child for each ranged parameter, in
    // processor order, whatever order the input uses.
    auto output = captureStateTree (parameterState);
    for (int i = 0; i < migrated.getNumProperties(); ++i)
    {
        const auto name = migrated.getPropertyName (i);
        output.setProperty (name, migrated.getProperty (name), nullptr);
    }
    // The copied attributes may have overwritten these two, so they are set again to describe the
    // normalised tree. pluginVersion is not reset and keeps the input's value if it had one.
    output.setProperty (PresetKeys::schemaVersion, currentSchemaVersion, nullptr);
    output.setProperty (PresetKeys::presetFormatVersion, presetFormatVersion, nullptr);

    // Later children win when an id is repeated. One with an id but no value reads as 0.0, which
    // is then held to the range.
    for (const auto& child : migrated)
    {
        const auto id = child.getProperty (PresetKeys::id).toString();
        auto* parameter = id.isEmpty() ? nullptr : parameterState.getParameter (id);
        if (parameter == nullptr)
            continue;
        // A value that is no number ("nan", "inf") names nothing, so the live value stays.
        if (const auto value = legalRealValue (*parameter, child.getProperty (PresetKeys::value, 0.0)))
            findOrCreateParamChild (output, id).setProperty (PresetKeys::value, static_cast<double> (*value), nullptr);
    }
    return output;
}

juce::ValueTree parsePresetText (const juce::String& text)
{
    // A parse that yields no element falls through to the invalid tree.
    if (const auto element = parseBoundedXml (text, presetXmlLimits))
        return juce::ValueTree::fromXml (*element);
    return {};
}

juce::String presetDocumentText (const juce::ValueTree& tree)
{
    if (const auto element = tree.createXml())
        return element->toString (juce::XmlElement::TextFormat());
    return {};
}

std::uint32_t computeStateHash (juce::AudioProcessorValueTreeState& parameterState)
{
    auto tree = buildPresetTree (parameterState, {}, {});
    tree.removeProperty (PresetKeys::presetName, nullptr);
    tree.removeProperty (PresetKeys::factoryId, nullptr);
    // Dropped so that a different plugin version alone does not alter the hash.
    tree.removeProperty (PresetKeys::pluginVersion, nullptr);
    const auto text = presetDocumentText (tree);
    // Hashes the serialised text, so parameter order, attribute order and number formatting all
    // influence the result. The cast keeps a negative hashCode as its unsigned bit pattern: -1
    // becomes 4294967295.
    return text.isEmpty() ? 0u : static_cast<std::uint32_t> (text.hashCode());
}

}
