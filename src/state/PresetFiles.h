#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The user's preset files: the folder they live in, the names that count as presets, and how one is written.
    [message] Every function. */
namespace Brennick::State
{

inline constexpr const char* presetExtension = ".brennick";

/** The roaming application-data folder / "BrennickWrapper" / "Presets"; a default (empty) file when the system names
    no such folder, so that nothing is ever written relative to the working directory. Does not touch the disk. */
juce::File presetsFolder();

/** The file itself when its extension is ".brennick" in any case, else the file with its extension replaced (or,
    without one, appended). */
juce::File ensurePresetExtension (const juce::File& file);

/** Whether a file of this name counts as a preset: its extension matches without regard to case, on every system. */
bool hasPresetExtension (const juce::File& file);

/** The files directly in `folder` (hidden ones included) with the preset extension, except those named exactly
    "__default__", sorted by full path with every character upper-cased. Empty when the folder does not exist. */
juce::Array<juce::File> listUserPresets (const juce::File& folder);

/** The position of `file` in `presets`: the same full path, else the first equal without regard to case; -1. */
int findPresetFile (const juce::Array<juce::File>& presets, const juce::File& file);

/** Writes the tree's document next to `target` and then moves it over `target` in one step, so that `target` is
    either the old file or the whole new one. False, with `target` unchanged, when any step fails. */
bool writePresetFile (const juce::File& target, const juce::ValueTree& tree);

}
