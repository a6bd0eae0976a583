#pragma once

#include "link/control/PresetExchange.h"
#include "state/ChangeTransactions.h"
#include "state/CoordinatorLink.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

class IpcCoordinator;
class HistoryController;

/** The presets of one instance: the six factory presets and the user's preset files, which of them is current, and
    whether the live parameters still equal what was loaded or saved (the modified mark, computed from a hash of the
    live values whenever it is asked for).

    Presets have linear indices: the factory presets 0 to 5, then the user presets in list order. Every load is one
    undoable step named "Load Preset " + its name. The current preset's name, index, factory flag and modified mark
    are published to the linked instance at construction and on every load, save, paste, undo or redo of a load and
    restore, so that both ends of a pair show the same preset.

    Files are untrusted: a document that does not parse, is too large or too deep, declares a document type or is
    refused by the reader fails its load with nothing changed. A save is atomic: it fails with the target file and
    the current preset unchanged, or replaces the file whole.
    [message] Every function. */
class PresetManager
{
public:
    /** A copy of the live state and the four members that say which preset it is. */
    struct PresetSnapshot
    {
        juce::ValueTree state;
        juce::String name;
        int index = -1;
        bool isFactory = true;
        std::uint32_t savedHash = 0;
    };

    /** `history` (whose undo manager receives the load steps), `link` and `transactions` may be null; all of them
        must outlive this object. Starts at "Init", clean, and publishes that. */
    PresetManager (juce::AudioProcessorValueTreeState& parameterState, HistoryController* history, IpcCoordinator* link,
                   Brennick::State::ChangeTransactions* transactions = nullptr);
    /** Clears the undo history first: its preset steps point into this object. */
    ~PresetManager();

    PresetManager (const PresetManager&) = delete;
    PresetManager& operator= (const PresetManager&) = delete;

    bool loadPresetAtIndex (int linearIndex);
    /** Steps by `delta` from the current linear index, wrapping once around the whole list. Fails on an empty
        list, and for a step back further than the current index and the whole list together. */
    bool stepPreset (int delta);
    bool loadFactoryPreset (int factoryIndex);
    bool loadUserPresetFile (const juce::File& file);
    /** Writes the live values to `file` (given the preset extension) under `name`, or the file's name when empty. */
    bool saveUserPreset (const juce::File& file, const juce::String& name);
    /** Applies settings that came from the clipboard; the current preset becomes `name`, or "Clipboard Settings". */
    bool pasteSettings (const juce::ValueTree& tree, const juce::String& name);

    int getCurrentPresetIndex() const;
    const juce::String& getCurrentName() const noexcept { return currentName; }
    bool isCurrentFactory() const noexcept { return isFactory; }
    std::uint32_t getSavedHash() const noexcept { return savedHash; }
    const juce::Array<juce::File>& getUserPresets() const noexcept { return userPresets; }

    std::uint32_t computeStateHash() const;
    bool isPresetDirty() const;

    void markPresetSaved (const juce::String& name, bool factory, int index);
    /** The preset a host project saved. Nothing for an empty name. */
    void setCurrentPreset (const juce::String& name, int linearIndex, bool factory, std::uint32_t hash);
    /** The peer's preset: adopted without publishing back, its modified mark carried over to the local values. */
    void restorePresetMeta (const Brennick::PresetSharedState& state);
    void publishPresetState (bool dirty);

    /** {"items", "currentIndex", "currentName", "dirty"} from the list as last scanned. */
    juce::var getPresetListJson() const;

    void refreshUserPresetList();

    PresetSnapshot capturePresetSnapshot() const;
    /** Applies a snapshot's state and meta. Throws as `applyPresetTree` does. */
    void applyPresetSnapshot (const PresetSnapshot& snapshot);

    /** "Load Preset " + the trimmed name, or "Load Preset" for an empty one. */
    static juce::String makePresetUndoName (const juce::String& name);

private:
    class PresetLoadUndoableAction;
    enum class Source
    {
        factory,
        userFile,
        paste,
    };
    struct LoadRequest
    {
        Source source;
        juce::ValueTree tree;
        juce::String fallbackName;
        juce::File file;
        int factoryIndex = 0;
        bool namesPreset = false; ///< the fallback name overrides the document's own
    };

    bool load (const LoadRequest& request);
    /** Throws as `applyPresetTree` does. */
    void applyPresetTree (const juce::ValueTree& tree);
    void setMeta (const LoadRequest& request, const juce::String& name);
    void performPresetLoadAction (const PresetSnapshot& before, const PresetSnapshot& after,
                                  const juce::String& undoName);
    int listIndexOf (bool factory, int linearIndex) const;

    juce::AudioProcessorValueTreeState& parameterState;
    HistoryController* history;
    IpcCoordinator* link;
    Brennick::State::ChangeTransactions* transactions;
    std::unique_ptr<Brennick::State::CoordinatorLink> linkPort;
    juce::Array<juce::File> userPresets;
    juce::String currentName{"Init"};
    int currentIndex = -1;
    bool isFactory = true;
    std::uint32_t savedHash = 0;
};
