#pragma once

#include "plugin/ProcessorStateTree.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace Brennick
{

/** The group the instance asked for and the role it prefers (0 none, 1 in, 2 out), as the saved state carries them.
    [message] `groupText`. [any] `preferredRole`: the audio path falls back on it while the link holds no role. */
struct GroupPreference
{
    juce::String groupText;
    std::atomic<std::uint8_t> preferredRole{0};
};

/** The instance's collaborators that a save reads and a restore hands its results to, beyond the parameters: the
    preset manager, the A/B controller, the instance link and the engine's pair-sync records. Each function answers
    for a collaborator that may not exist; the defaults are the answers of an instance without it, so that its keys
    are neither written nor applied.
    [message] Every call, from inside `SavedProcessorState::save` or `restore`. */
class SavedStateHooks
{
public:
    virtual ~SavedStateHooks() = default;

    /** The preset manager's current preset, with its linear index. */
    virtual std::optional<SavedPresetIdentity> currentPreset() { return std::nullopt; }

    /** The A/B controller's own slots. */
    virtual std::optional<AbSlotTexts> abControllerSlots() { return std::nullopt; }

    /** [any] The processor's routing record, read by its sequence word within 64 attempts; none when every attempt
        failed. */
    virtual std::optional<MsRoutingRecord> readRoutingRecord() { return std::nullopt; }

    // Called by a restore, in this order.

    /** `AbState::setIpcSuspended`: the controller ignores its peer's slots while restored slots are pending. */
    virtual void setAbIpcSuspended (bool /*suspended*/) {}

    /** Marks the host state recall (kind 3) before the parameters are replaced, so that the parameter callbacks
        that fire during the replacement keep that kind. */
    virtual void beginHostRecall() {}

    virtual bool wasPreparedForPlayback() { return false; }

    /** Seeds the pair-sync word sets of a processor that has not been prepared yet, from the restored record when
        it is sound, and publishes the routing record. */
    virtual void seedPairSyncSets (const std::optional<MsRoutingRecord>& /*restoredRecord*/) {}

    /** Makes the saved preset (its name not empty) the preset manager's current one and publishes it;
        `presetListIndex` and `restoredPresetIsDirty` give its index and whether it counts as modified. */
    virtual void applyPresetIdentity (const SavedPresetIdentity& /*preset*/) {}

    /** Posts the pending change with id 0 and no flags, clears the recall markers and asks for a meter reset. */
    virtual void endHostRecall() {}

    /** Stamps the link's eight gain slot values with a fresh generation. */
    virtual void stampLinkGains() {}

    /** `applyIpcGroup (parseIpcGroup (groupText), skip relink = true)`, after the group text is in place. */
    virtual void applyIpcGroup (const juce::String& /*groupText*/) {}

    /** Hands the restored slots to the A/B controller when it can take them, then calls
        `SavedProcessorState::clearRestoredAbPending`. */
    virtual void pushPendingAbState() {}
};

/** The host's save and restore of one instance: the parameter tree, the instance's own keys, the A/B slots a restore
    carried, and the bytes of a restored state whose schema cannot be migrated, which every save then returns unchanged.

    The tree and everything else a save reads belong to the message thread, which writes them without a lock. A host
    may still save on a thread of its own: that save answers a copy of the state that the message thread keeps
    current, with the parameters' live values and the routing record written over it.
    [message] Every function but `accepts` and `saveElsewhere`. */
class SavedProcessorState final : private juce::ValueTree::Listener
{
public:
    static constexpr int maxStateBytes = 1 << 20;

    SavedProcessorState (juce::AudioProcessorValueTreeState& parameters, GroupPreference& group);
    ~SavedProcessorState() override;

    /** The hooks stay installed until replaced; they must outlive this object or be replaced first. */
    void setHooks (SavedStateHooks& hooks) noexcept { installedHooks = &hooks; }

    /** Fills `destination` with the saved state (replacing its content). */
    void save (juce::MemoryBlock& destination);

    /** Rebuilds the copy that `saveElsewhere` answers when the tree or anything else a save writes has changed since
        the last one. Run on every tick and after every restore; also once before the instance is shared with any
        other thread (its constructor's thread then stands for the message thread). */
    void keepSaveCopyCurrent();

    /** [any] A save off the message thread: the copy as the last `keepSaveCopyCurrent` left it, with every
        parameter's current value and the routing record as they stand now. Takes only the copy's own lock, which
        no tree writer holds. */
    void saveElsewhere (juce::MemoryBlock& destination);

    /** Restores from the host's bytes. Bytes that are absent, empty, over 1 MiB, not a bounded tree, not of the
        parameter state's type, deeper than 64 levels or larger than 4096 nodes change nothing. A tree whose schema
        cannot be migrated is kept as bytes. Never throws. */
    void restore (const void* data, int sizeInBytes);

    /** [any] True when `restore` would take these bytes: applied, or kept as bytes of a schema it cannot migrate. */
    bool accepts (const void* data, int sizeInBytes) const;

    const juce::MemoryBlock& rawStateBlock() const noexcept { return rawState; }
    const RestoredAbSlots& restoredAbSlots() const noexcept { return restoredAb; }
    void clearRestoredAbPending() noexcept { restoredAb.pending = false; }

private:
    /** What a save writes besides the tree. */
    struct SaveSources
    {
        juce::String groupText;
        std::uint8_t preferredRole = 0;
        std::optional<SavedPresetIdentity> preset;
        std::optional<AbSlotTexts> controllerSlots;
        RestoredAbSlots restoredAb;

        bool operator== (const SaveSources& other) const;
    };

    struct SaveCopy
    {
        juce::MemoryBlock rawState;
        juce::ValueTree tree;
        SaveSources sources;
        bool built = false;
    };

    SaveSources currentSources();
    juce::ValueTree buildTree (const SaveSources& sources);
    static void write (const juce::ValueTree& tree, juce::MemoryBlock& destination);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { treeChanged = true; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { treeChanged = true; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { treeChanged = true; }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { treeChanged = true; }
    void valueTreeRedirected (juce::ValueTree&) override { treeChanged = true; }

    juce::ValueTree readUsableTree (const void* data, int sizeInBytes) const;
    bool isUsable (const juce::ValueTree& tree) const;
    void apply (const juce::ValueTree& migrated);
    void replaceParameters (const juce::ValueTree& migrated);

    juce::AudioProcessorValueTreeState& parameters;
    GroupPreference& group;
    const juce::Identifier stateType;
    SavedStateHooks* installedHooks;
    juce::MemoryBlock rawState;
    RestoredAbSlots restoredAb;

    bool treeChanged = true;
    std::mutex saveCopyLock; ///< between `keepSaveCopyCurrent` and `saveElsewhere` only
    SaveCopy saveCopy;
};

}
