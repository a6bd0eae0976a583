#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The per-user settings file "ui_settings.xml": one "UISettings" element whose attributes are the properties of a
    value tree of that type ("uiScale", "hostUndoEchoSuppress_v2", and whatever a newer build added).

    Nothing is cached: every getter reads the file, every setter loads the whole tree, changes one property and
    writes the whole tree back through a temporary file that is renamed over the old one, so that a reader in another
    process sees either version and never half of one. Several processes may share the file; the last writer wins.
    [message] Every function. */
namespace Brennick::UI::UiSettings
{

inline constexpr float minScale = 0.8f;
inline constexpr float maxScale = 4.5f;
inline constexpr float defaultScale = 1.0f;

/** (roaming application-data folder) / "BrennickWrapper" / "ui_settings.xml"; an empty juce::File when the system
    names no application-data folder, which every getter then reads as defaults and every setter fails on. */
juce::File getSettingsFile();

/** A fresh "UISettings" tree when the path is empty, names a folder or holds nothing; an invalid tree when the file
    does not parse as XML or its root is of another type; otherwise the file's tree. */
juce::ValueTree load (const juce::File& file);

/** Writes the tree, creating missing folders on the way. False when nothing could be written; the old file is then
    unchanged. */
bool save (const juce::File& file, const juce::ValueTree& tree);

/** The saved scale; 1.0 when the file is damaged or the value is missing, not a number or outside 0.8 .. 4.5. */
float getUiScale (const juce::File& file);
float getUiScale();

/** Saves the scale held to 0.8 .. 4.5. A damaged or foreign file is replaced by one that holds only the scale. */
bool setUiScale (const juce::File& file, float scale);
bool setUiScale (float scale);

/** The saved echo-suppression switch, or `defaultValue` when the file is damaged or does not hold it. */
bool getHostUndoEchoSuppress (const juce::File& file, bool defaultValue);

/** Saves the switch as "1" or "0". A damaged or foreign file is replaced by one that holds only the switch. */
bool setHostUndoEchoSuppress (const juce::File& file, bool value);

}
