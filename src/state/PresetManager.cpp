/*
 * Loads, saves and steps through presets, and keeps track of which one is current and whether the
 * live values have moved since. Factory, file and clipboard loads all become a LoadRequest for
 * load(), which migrates the tree, applies it, sets the current preset and records one undo step
 * from a snapshot before and one after. Name, factory flag, list index and saved hash belong
 * together and are set as a group; the modified mark is derived from the hash when asked for. An
 * undo or redo comes back in through applyPresetSnapshot.
 */
#include "state/PresetManager.h"

#include "link/IpcCoordinator.h"
#include "state/FactoryPresets.h"
#include "state/HistoryController.h"
#include "state/InstanceLink.h"
#include "state/PresetApply.h"
#include "state/PresetDocument.h"
#include "state/PresetFiles.h"

using namespace Brennick::State;

namespace
{
constexpr int undoUnitsPerLoad = 32;
const juce::String clipboardName{"Clipboard Settings"};

// A file that is refused or does not parse gives an invalid tree, which load() turns down before
// anything is changed.
juce::ValueTree readPresetFile (const juce::File& file)
{
    if (const auto element = Brennick::readBoundedXmlFile (file, presetXmlLimits))
        return juce::ValueTree::fromXml (*element);
    return {};
}
}

/** One load as an undoable step: redo applies the state after it, undo the state before. */
class PresetManager::PresetLoadUndoableAction final : public juce::UndoableAction
{
public:
    PresetLoadUndoableAction (PresetManager& owner, PresetSnapshot beforeLoad, PresetSnapshot afterLoad)
        : manager (owner)
        , before (std::move (beforeLoad))
        , after (std::move (afterLoad))
    {
    }

    bool perform() override { return apply (after); }
    bool undo() override { return apply (before); }
    int getSizeInUnits() override { return undoUnitsPerLoad; }

private:
    bool apply (const PresetSnapshot& snapshot)
    {
        // No exception may pass into the undo manager, which only understands a false result; JUCE
        // answers a failed undo or redo by clearing its history.
        try
        {
            manager.applyPresetSnapshot (snapshot);
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    PresetManager& manager;
    PresetSnapshot before;
    PresetSnapshot after;
};

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state, HistoryController* undoHistory,
                              IpcCoordinator* instanceLink, ChangeTransactions* changeTransactions)
    : parameterState (state)
    , history (undoHistory)
    , link (instanceLink)
    , transactions (changeTransactions)
{
    // The port has to exist before the first applyPresetTree, which hands it on; without a link it
    // stays null.
    if (link != nullptr)
        linkPort = std::make_unique<InstanceLink> (*link);
    refreshUserPresetList();
    // Takes the hash of whatever values are live at this moment, so a new instance counts as
    // unmodified.
    markPresetSaved ("Init", true, 0);
}

PresetManager::~PresetManager()
{
    if (history != nullptr)
        history->getUndoManager().clearUndoHistory();
}

bool PresetManager::loadPresetAtIndex (int linearIndex)
{
    if (linearIndex < 0)
        return false;
    if (linearIndex < factoryPresetCount)
        return loadFactoryPreset (linearIndex);
    // User presets follow the factory ones: with six of those, linear index 8 is user preset 2.
    const auto userIndex = linearIndex - factoryPresetCount;
    return userIndex < userPresets.size() && loadUserPresetFile (userPresets[userIndex]);
}

// With six factory and two user presets, a step of -1 from index 0 gives (0 - 1 + 8) % 8 = 7, the
// last user preset; a step of -9 gives -1 and fails.
bool PresetManager::stepPreset (int delta)
{
    const auto total = static_cast<std::int64_t> (factoryPresetCount) + userPresets.size();
    if (total < 1)
        return false;
    // Wide enough that no step can overflow the sum. The signed remainder: a step back by more than the current
    // index and the whole list gives a negative target, which fails.
    const auto target = (static_cast<std::int64_t> (getCurrentPresetIndex()) + delta + total) % total;
    return target >= 0 && loadPresetAtIndex (static_cast<int> (target));
}

bool PresetManager::loadFactoryPreset (int factoryIndex)
{
    const auto& factory = getFactoryPresets();
    if (factoryIndex < 0 || factoryIndex >= static_cast<int> (factory.size()))
        return false;
    const auto& preset = factory[static_cast<std::size_t> (factoryIndex)];
    // The display name is only a fallback: a name stored in the preset's own document wins, as it
    // does for user files.
    return load ({Source::factory, parsePresetText (preset.text), preset.displayName, {}, factoryIndex});
}

bool PresetManager::loadUserPresetFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return false;
    return load ({Source::userFile, readPresetFile (file), file.getFileNameWithoutExtension(), file});
}

bool PresetManager::pasteSettings (const juce::ValueTree& tree, const juce::String& name)
{
    // A given name overrides the one inside the pasted document. With an empty name the document's
    // own stands, and the clipboard name is used only if it has none.
    return load ({Source::paste, tree, name.isNotEmpty() ? name : clipboardName, {}, 0, name.isNotEmpty()});
}

// Validation and migration come first, so a bad document is refused while the live state, the
// current preset and the undo history are still untouched.
bool PresetManager::load (const LoadRequest& request)
{
    if (! request.tree.isValid())
        return false;
    auto tree = migratePresetTree (parameterState, request.tree);
    if (! tree.isValid())
        return false;
    if (request.namesPreset)
        tree.setProperty (PresetKeys::presetName, request.fallbackName, nullptr);
    // Adjusts the tree that is about to be applied, as applyPresetSnapshot does, so that a load
    // and its undo treat the group role alike.
    copyIpcGroupRole (tree, parameterState);

    // Has to be taken before the apply and before setMeta: it holds the old values together with
    // the old name, index and saved hash, which undo brings back.
    const auto before = capturePresetSnapshot();
    const auto name = tree.getProperty (PresetKeys::presetName, request.fallbackName).toString();
    const auto undoName = makePresetUndoName (name);
    if (history != nullptr)
        history->beginNewTransaction (undoName);

    try
    {
        applyPresetTree (tree);
    }
    catch (...)
    {
        // setMeta has not run yet, so name, index and saved hash still describe the previous
        // preset.
        return false;
    }
    if (link != nullptr)
        link->requestFullFlush();
    setMeta (request, name);
    // The second snapshot is taken after setMeta, so that redo restores the new name, index and
    // hash along with the values.
    performPresetLoadAction (before, capturePresetSnapshot(), undoName);
    return true;
}

void PresetManager::setMeta (const LoadRequest& request, const juce::String& name)
{
    switch (request.source)
    {
    case Source::factory:
        markPresetSaved (name, true, request.factoryIndex);
        return;
    case Source::userFile:
        // Rescans first, because the file may have appeared since the last scan. One outside the
        // presets folder is not found and gets -1.
        refreshUserPresetList();
        markPresetSaved (name, false, findPresetFile (userPresets, request.file));
        return;
    case Source::paste:
        markPresetSaved (name, false, -1);
        return;
    }
}

bool PresetManager::saveUserPreset (const juce::File& file, const juce::String& name)
{
    if (file == juce::File())
        return false;
    const auto target = ensurePresetExtension (file);
    // A name made of spaces is not empty, so the file's name does not replace it; it trims to
    // nothing and the save is refused.
    const auto trimmed = (name.isNotEmpty() ? name : target.getFileNameWithoutExtension()).trim();
    if (trimmed.isEmpty())
        return false;
    // Written before the list or the current preset changes, so a failed write leaves both as they
    // were.
    if (! writePresetFile (target, buildPresetTree (parameterState, trimmed, {})))
        return false;

    // The new file can shift the sorted positions: saving "B" between "A" and "C" moves "C" from 1
    // to 2. The index is therefore looked up in a fresh list.
    refreshUserPresetList();
    markPresetSaved (trimmed, false, findPresetFile (userPresets, target));
    return true;
}

// Turns the stored index, which counts within its own section, into a linear one: user index 2
// becomes 8 with six factory presets. A user preset that is not in the list reports 0, the same as
// the first factory preset, so isCurrentFactory is needed to tell them apart.
int PresetManager::getCurrentPresetIndex() const
{
    if (isFactory)
        return juce::jlimit (0, factoryPresetCount - 1, currentIndex);
    return currentIndex >= 0 && currentIndex < userPresets.size() ? factoryPresetCount + currentIndex : 0;
}

std::uint32_t PresetManager::computeStateHash() const
{
    return Brennick::State::computeStateHash (parameterState);
}

bool PresetManager::isPresetDirty() const
{
    // A saved hash of 0 means there is nothing to compare with, and counts as unmodified.
    return savedHash != 0 && savedHash != computeStateHash();
}

// Call this only once the values are in place: it hashes the live state as the new reference,
// which is why it can publish an unmodified mark without comparing.
void PresetManager::markPresetSaved (const juce::String& name, bool factory, int index)
{
    currentName = name;
    isFactory = factory;
    currentIndex = index;
    savedHash = computeStateHash();
    publishPresetState (false);
}

// The reverse of getCurrentPresetIndex: user index 8 becomes 2 with six factory presets. A factory
// index is clamped, while a user index outside the last scan becomes -1.
int PresetManager::listIndexOf (bool factory, int linearIndex) const
{
    if (factory)
        return juce::jlimit (0, factoryPresetCount - 1, linearIndex);
    const auto userIndex = linearIndex - factoryPresetCount;
    return userIndex >= 0 && userIndex < userPresets.size() ? userIndex : -1;
}

void PresetManager::setCurrentPreset (const juce::String& name, int linearIndex, bool factory, std::uint32_t hash)
{
    if (name.isEmpty())
        return;
    currentName = name;
    isFactory = factory;
    savedHash = hash;
    currentIndex = listIndexOf (factory, linearIndex);
    // The hash comes from the caller and may not match the live values, so the mark is computed
    // here instead of assumed.
    publishPresetState (isPresetDirty());
}

void PresetManager::restorePresetMeta (const Brennick::PresetSharedState& state)
{
    if (state.name.isEmpty())
        return;
    currentName = state.name;
    isFactory = state.isFactory;
    currentIndex = listIndexOf (state.isFactory, state.index);
    // A complement never equals the hash it came from, so the peer's modified mark holds for these values.
    const auto hash = computeStateHash();
    // The complement of 0xffffffff would be 0, which isPresetDirty reads as unmodified, so 1 is
    // used for that one hash.
    savedHash = ! state.dirty ? hash : (hash == 0xffffffffu ? 1u : ~hash);
}

void PresetManager::publishPresetState (bool dirty)
{
    if (link != nullptr)
        link->publishPresetState ({currentName, dirty, isFactory, getCurrentPresetIndex()});
}

juce::var PresetManager::getPresetListJson() const
{
    juce::Array<juce::var> items;
    const auto addItem = [&items] (const char* section, const juce::String& name, int index)
    {
        auto item = std::make_unique<juce::DynamicObject>();
        item->setProperty ("sec", section);
        item->setProperty ("name", name);
        item->setProperty ("index", index);
        // The var takes over the object by reference count; until release() the unique_ptr frees
        // it if a property fails to be set.
        items.add (juce::var (item.release()));
    };
    const auto& factory = getFactoryPresets();
    for (int i = 0; i < static_cast<int> (factory.size()); ++i)
        addItem ("factory", factory[static_cast<std::size_t> (i)].displayName, i);
    for (int j = 0; j < userPresets.size(); ++j)
        addItem ("user", userPresets.getReference (j).getFileNameWithoutExtension(), factoryPresetCount + j);

    auto list = std::make_unique<juce::DynamicObject>();
    list->setProperty ("items", items);
    list->setProperty ("currentIndex", getCurrentPresetIndex());
    list->setProperty ("currentName", currentName);
    list->setProperty ("dirty", isPresetDirty());
    return juce::var (list.release());
}

void PresetManager::refreshUserPresetList()
{
    userPresets = listUserPresets (presetsFolder());
}

PresetManager::PresetSnapshot PresetManager::capturePresetSnapshot() const
{
    // copyState returns a deep copy, so later parameter moves do not reach into the snapshot.
    return {parameterState.copyState(), currentName, currentIndex, isFactory, savedHash};
}

void PresetManager::applyPresetSnapshot (const PresetSnapshot& snapshot)
{
    if (! snapshot.state.isValid())
        return;
    // The group role is written into a working copy, because the undo step keeps its snapshot and
    // applies it again on later undos and redos.
    auto copy = snapshot.state.createCopy();
    copyIpcGroupRole (copy, parameterState);
    applyPresetTree (copy);
    // Set only after the apply, which may throw. The restored hash brings back the modified mark
    // too: a preset edited before the load is modified again after undo.
    currentName = snapshot.name;
    currentIndex = snapshot.index;
    isFactory = snapshot.isFactory;
    savedHash = snapshot.savedHash;
    publishPresetState (isPresetDirty());
}

juce::String PresetManager::makePresetUndoName (const juce::String& name)
{
    const auto trimmed = name.trim();
    return trimmed.isEmpty() ? juce::String ("Load Preset") : "Load Preset " + trimmed;
}

void PresetManager::applyPresetTree (const juce::ValueTree& tree)
{
    Brennick::State::applyPresetTree (parameterState, tree, transactions, linkPort.get());
}

void PresetManager::performPresetLoadAction (const PresetSnapshot& before, const PresetSnapshot& after,
                                             const juce::String& undoName)
{
    // The framework performs the step at once: the state after is applied a second time, which changes no value.
    if (history != nullptr)
        history->getUndoManager().perform (new PresetLoadUndoableAction (*this, before, after), undoName);
}
