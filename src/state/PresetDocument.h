#pragma once

#include "support/BoundedXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** The preset document: root "PARAMETERS" with its version and naming attributes, and one "PARAM" child per parameter
    {"id", "value"} in real units (dB for gains and trims, the choice index for switches, 0..1 for `dummy`), in the
    processor's parameter order. User preset files, the factory presets and the clipboard's settings share it.
    [message] Every function; trees have no undo manager. */
namespace Brennick::State
{

namespace PresetKeys
{
inline const juce::Identifier schemaVersion{"schemaVersion"};
inline const juce::Identifier presetFormatVersion{"presetFormatVersion"};
inline const juce::Identifier pluginVersion{"pluginVersion"};
inline const juce::Identifier presetName{"presetName"};
inline const juce::Identifier factoryId{"factoryId"};
inline const juce::Identifier minPluginVersion{"minPluginVersion"};
inline const juce::Identifier description{"description"};
inline const juce::Identifier ipcGroup{"ipcGroup"};
inline const juce::Identifier ipcRole{"ipcRole"};
inline const juce::Identifier id{"id"};
inline const juce::Identifier value{"value"};
inline const juce::Identifier param{"PARAM"};
}

inline constexpr int presetFormatVersion = 1;
inline constexpr const char* writtenPluginVersion = "1.0.0";

/** How much outside text a preset may bring. A document is a few kilobytes; the root's attributes travel into the
    live state and the host's saved state, which is ignored on reload past 1 MiB, so they have a budget of their own. */
inline constexpr XmlLimits presetXmlLimits{64 * 1024, 8};
inline constexpr int maxPresetRootAttributeBytes = 16 * 1024;

/** The value `parameter` would hold for `realValue`: clamped to the range, snapped to a legal value and passed
    through 0..1 and back. Nothing for NaN or an infinity, which name no value. */
std::optional<float> legalRealValue (const juce::RangedAudioParameter& parameter, double realValue);

/** The live value in real units: the normalised value held to 0..1, converted and snapped. */
float liveRealValue (const juce::RangedAudioParameter& parameter);

/** Every ranged parameter's live value, then "schemaVersion" 2, "presetFormatVersion" 1 and "pluginVersion". */
juce::ValueTree captureStateTree (juce::AudioProcessorValueTreeState& parameterState);

/** `captureStateTree` with "presetName" and "factoryId" when they are not empty. */
juce::ValueTree buildPresetTree (juce::AudioProcessorValueTreeState& parameterState, const juce::String& name,
                                 const juce::String& factoryId);

/** The reader: the tree normalised to the current document, or an invalid tree when it is refused (another root
    type, a format version of 2 or more, a schema that cannot be migrated, root attributes over their budget).
    Parameters the tree does not name keep their live values; unknown IDs, children without "id" and values that
    are not numbers are dropped; the others are clamped and snapped. Root attributes are kept in their order. */
juce::ValueTree migratePresetTree (juce::AudioProcessorValueTreeState& parameterState, const juce::ValueTree& input);

/** The tree of a bounded parse of `text`, or an invalid tree. */
juce::ValueTree parsePresetText (const juce::String& text);

/** The document as written: UTF-8 with the default header, a line-wrap length of 60 and CRLF line ends. */
juce::String presetDocumentText (const juce::ValueTree& tree);

/** The hash that tells whether the live values still equal a preset's: `juce::String::hashCode` of the document of
    the live values without "presetName", "factoryId" and "pluginVersion". */
std::uint32_t computeStateHash (juce::AudioProcessorValueTreeState& parameterState);

}
