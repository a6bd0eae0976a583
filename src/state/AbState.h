#pragma once

#include "link/control/SyncedRecall.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class IpcCoordinator;
class StateCoordinator;

namespace Brennick
{
class RetirableTimer;

/** One A/B record of the pair: the two slot texts, the active slot, whether readers apply the active slot, and the
    record sequence (each recalling command adds 1; never 0 once a command touched it). The block's A/B area holds
    exactly this, so the link's recall header is the record. */
using AbSlots = RecallHeader;
/** The thirteen values an A/B command lands on both ends at one sample. */
using SyncedRecall = RecallEntries;

/** What the A/B state asks of the processor that owns it.
    [message] Every function. */
class AbProcessorHooks
{
public:
    virtual ~AbProcessorHooks() = default;
    /** A pending change for the block path: `kind` 1 made here, 2 followed from the peer. */
    virtual void postPendingChange (std::uint32_t sequence, std::uint8_t kind) = 0;
    /** Clears a pending change that carries id 0 and kind 0. */
    virtual void clearIdlePendingChange() = 0;
    /** The sequence of the last synced recall that landed on this instance; 0 before any. */
    virtual std::uint32_t landedRecallSequence() = 0;
};

/** The two A/B comparison slots of one instance, shared by the pair.

    Both instances of a group share one A/B record in the block; every recalling command lands its values on both
    ends at one timeline position through the link's synced recall, and each end polls the record every 16 ms and
    follows a record the peer wrote. Without a block the record lives in a private mirror.

    Slot snapshots are the text `<BrennickAbSnapshot version="1">` with 18 `Param` children {"id", "value"} in
    real units. Snapshot texts come from a host project or the peer and are read through the bounded reader.
    [message] Every function. */
class AbState final : private juce::AudioProcessorValueTreeState::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** After the record changed. */
        virtual void abStateChanged() = 0;
    };

    /** Shared with the undo steps: cleared when the A/B state goes, so that a step that outlives it finds no
        owner. The mutex is held while a step uses the owner. */
    struct UndoLifetime
    {
        std::mutex mutex;
        AbState* owner = nullptr;
    };

    /** What `lastApplied` remembers: the record whose active slot this instance last applied or recorded. */
    struct AppliedRecord
    {
        bool valid = false;
        std::uint32_t sequence = 0;
        std::uint8_t activeSlot = 0;
        bool applied = false;
        juce::String text;
    };

    /** `hooks` may be null (a parameter state of another processor); `coordinator` may be null (then A/B writes
        go straight to the parameters). The poll timer starts at once. */
    AbState (juce::AudioProcessorValueTreeState& parameterState, IpcCoordinator& link, StateCoordinator* coordinator,
             AbProcessorHooks* hooks);
    ~AbState() override;

    AbState (const AbState&) = delete;
    AbState& operator= (const AbState&) = delete;

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    /** The poll: follows a record the peer wrote. Nothing while suspended or while a block is mapped without a
        role. */
    void pollPeerState();

    /** Runs one page command: "copy", "swap" or "slot" (argument "A" or "B"); answers {"ok", "ab"[, "error"]}. */
    juce::var performAction (const juce::String& action, const juce::String& argument);

    /** Installs the slots restored from the host project; a peer's existing slots are not overwritten. */
    void restore (const juce::String& slotAXml, const juce::String& slotBXml, int activeSlot);

    void setIpcSuspended (bool suspended);
    /** The group or the link changed: the prepared undo goes and the next poll applies the shared record again. */
    void invalidatePending();

    /** The local record once set, else the mirror. */
    AbSlots currentSlots() const { return hasState ? local : mirror; }
    const AppliedRecord& lastAppliedRecord() const noexcept { return lastApplied; }
    bool isIpcSuspended() const noexcept { return ipcSuspended; }

    static juce::var buildAbStateJson (const AbSlots& record);
    static juce::var buildAbResultJson (bool ok, const AbSlots& record, const juce::String& error);

    // Snapshots.
    juce::String captureSlotSnapshotXml() const;
    /** The snapshot of a stored "PARAMETERS" tree; empty when a parameter, its child or a finite value is missing. */
    juce::String writeSlotSnapshotXml (const juce::ValueTree& tree) const;
    bool buildRecallEntries (const AbSlots& target, const juce::String& targetText, bool useDefaults,
                             SyncedRecall& recall, AbSlots& linkRecord) const;
    void applyAbSnapshotXml (const juce::String& text, std::uint32_t sequence, bool publish, bool heal);
    void applyAbDefaults (std::uint32_t sequence, bool publish);
    void publishLaneStamps();

    // Undo steps. Every function takes the step's action id.
    int preflightUndo (std::uint64_t actionId, const AbSlots& target, const juce::ValueTree& targetTree,
                       std::uint8_t kind, bool isRetry);
    bool isPendingUndoValid (std::uint64_t actionId);
    bool commitPendingUndo (std::uint64_t actionId);
    void dropPendingUndo (std::uint64_t actionId);
    bool applyUndoState (const AbSlots& target, const juce::ValueTree& targetTree, std::uint8_t kind);

    const std::shared_ptr<UndoLifetime>& undoLifetime() const noexcept { return lifetime; }
    juce::AudioProcessorValueTreeState& parameters() noexcept { return parameterState; }

    static constexpr int pollIntervalMs = 16;

private:
    struct PendingUndo;

    void parameterChanged (const juce::String&, float) override {}

    std::optional<AbSlots> readSharedSlots();
    bool writeSharedSlots (const AbSlots& record);
    void setSlotsAndNotify (const AbSlots& record, bool notify);
    void normaliseActiveSlot();
    AbSlots refresh (bool notify);
    void applyPeerSlots (const AbSlots& record);
    bool prepareRecall (const AbSlots& record, const juce::String& targetText, bool targetEmpty);
    bool outgoingSlotNeedsCapture (const juce::String& storedText) const;
    bool editedHereSinceApply() const;
    bool liveSoundDiffersFrom (const juce::String& storedText) const;
    bool peerLagsBehind (std::uint32_t sequence);
    bool hasMappedBlock() const noexcept;
    bool holdsRole() const noexcept;

    juce::var copySlots (AbSlots record);
    juce::var switchToSlot (AbSlots record, std::uint8_t target, bool watchCoalescing);
    juce::var recallActiveSlot (AbSlots record);

    void writeAbValue (const juce::String& id, float realValue, bool publish);
    void postApplied (std::uint32_t sequence, bool publish);
    void landTargetTree (const AbSlots& record, const juce::ValueTree& tree, const juce::String& snapshot);
    juce::ValueTree flushedTree();
    bool stepStillHolds (const PendingUndo& step);
    void dropHeldStep();

    static std::uint32_t nextSequence (std::uint32_t sequence) noexcept;
    static const juce::String& activeText (const AbSlots& record) noexcept;
    static juce::String& activeText (AbSlots& record) noexcept;
    static AppliedRecord appliedOf (const AbSlots& record, bool applied, const juce::String& text);

    juce::AudioProcessorValueTreeState& parameterState;
    IpcCoordinator& link;
    StateCoordinator* coordinator;
    AbProcessorHooks* processor;
    std::shared_ptr<RetirableTimer> pollTimer;
    AbSlots local;
    double lastCommandMs = -1.0e12;
    AbSlots mirror;
    bool hasState = false;
    bool ipcSuspended = false;
    std::uint64_t epoch = 1;
    AppliedRecord lastApplied;
    double lastApplyMs = 0.0;
    std::int64_t lastPublishMs = 0;
    std::uint32_t coalesceSequence = 0;
    double coalesceStartMs = 0.0;
    juce::ListenerList<Listener> listeners;
    std::unique_ptr<PendingUndo> pendingUndo;
    std::shared_ptr<UndoLifetime> lifetime;
};

}
