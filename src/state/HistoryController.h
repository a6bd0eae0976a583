#pragma once

#include "state/PreflightRetry.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/** The plug-in's own undo and redo history of one instance, shared with the other instance of its pair.

    Its undo manager is the parameter state's, so every undoable tree change, A/B command and preset load lands in
    it. The controllers of one process cooperate: an undo performs the newer of the two instances' last stamped
    transactions wherever it lies, and a redo goes back to the instance that performed the matching undo. A stamp
    belongs to a transaction only once that transaction holds an action, so a transaction that stays empty never
    takes part in the pair's order.

    Steps whose actions need preparing first (an A/B undo that lands on both ends at once) register a preflight
    target; a step whose target is not ready yet is retried once on the message thread.
    [message] Every function: all controllers of a process share the host's message thread. */
class HistoryController
{
public:
    using UndoRedoPreflightTarget = Brennick::UndoRedoPreflightTarget;

    /** Results of `replay`. */
    static constexpr int replayPerformed = 0;
    static constexpr int replayDeferred = 1;
    static constexpr int replayFailed = 2;
    static constexpr int replayNothing = 3;

    using ReplayMode = Brennick::HistoryReplayMode;

    struct PeerIdentity
    {
        juce::String groupKey;
        int roleIndex = -1;
        bool valid = false;
    };

    /** What the page's undo and redo buttons show. */
    struct HistoryState
    {
        bool canUndo = false;
        bool canRedo = false;
    };

    HistoryController();
    ~HistoryController();

    HistoryController (const HistoryController&) = delete;
    HistoryController& operator= (const HistoryController&) = delete;

    /** The history itself: the parameter state's undo manager, and the change broadcaster the editor listens to. */
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    /** Starts a new undo transaction called `name`. */
    void beginNewTransaction (const juce::String& name);

    /** One step across the pair; true when a step was performed. */
    bool undo();
    bool redo();
    /** One step of this instance only. */
    bool undoLocal();
    bool redoLocal();

    /** `replayPerformed`, `replayDeferred` (also: busy), `replayFailed` or `replayNothing`. */
    int replay (bool redo, bool isRetry, ReplayMode mode, const juce::String& groupKey);

    /** Binds `target` to the transaction that undo would revert now. */
    void registerPreflightTarget (const std::shared_ptr<UndoRedoPreflightTarget>& target);

    /** The peer-link hooks: the group key ("A"-"Z", empty when none), the role index (0 in, 1 out, -1 none) and
        whether the instance is linked. The controller joins the process's registry. */
    void attachPeerLink (std::function<juce::String()> groupKeyOf, std::function<int()> roleIndexOf,
                         std::function<bool()> isLinked);
    /** [any] Leaves the registry and drops the peer-link hooks. Waits while a peer's call or a posted retry is using
        this controller, so that the owner may destroy what the hooks reach once it returns. */
    void detachPeerLink();
    void setReplayCallbacks (std::function<void()> beforeReplayWithoutTarget, std::function<void()> afterReplay,
                             std::function<void()> afterPreflight);

    PeerIdentity getPeerIdentity() const;
    /** The stamp of the transaction undo would revert now, 0 when that transaction carries none. */
    std::uint64_t topUndoStamp();
    /** Whether undo and redo are possible across the pair. */
    HistoryState getHistoryState();

    /** Runs the posted retry of `generation`, if it is still the pending one. */
    void runPendingRetry (std::uint64_t generation);

    /** Whether `name` takes part in the pair's order: not an A/B, preset, paste, reset or group step. */
    static bool isOrdinaryTransaction (const juce::String& name);

    /** [message] The name of the step just performed while the after-replay hook runs; empty otherwise. */
    const juce::String& stepBeingReplayed() const noexcept { return replayingStep; }

    /** The process's registry is empty: every controller has detached. For tests. */
    static bool processRegistryIsEmpty();

private:
    struct RetryLifetime
    {
        std::mutex mutex;
        HistoryController* owner = nullptr;
    };
    using StepKey = Brennick::HistoryStepKey;
    struct Stamp
    {
        std::uint64_t stamp = 0;
        juce::String name;
    };
    /** A transaction begun but not yet holding an action: its stamp (0 for a name that takes none). */
    struct OpenTransaction
    {
        Stamp stamp;
    };
    /** Another controller, locked against destruction while it is held. */
    struct LockedController
    {
        HistoryController* controller = nullptr;
        std::shared_ptr<RetryLifetime> lifetime;
        std::unique_lock<std::mutex> lock;

        explicit operator bool() const noexcept { return controller != nullptr; }
    };

    LockedController findPeerController (const PeerIdentity& identity) const;
    enum class OwnerPeek
    {
        found,
        empty,
        unconfirmed,
    };
    OwnerPeek peekRedoOwner (const juce::String& groupKey, LockedController& owner) const;

    void settleOpenTransaction();
    void dropOpenTransaction();
    StepKey currentStepKey (bool redo) const;
    void moveStamp (bool redo, const juce::String& name);
    void forgetHistory();
    bool performOnUndoManager (bool redo);
    int scheduleRetry (const StepKey& key, const std::shared_ptr<UndoRedoPreflightTarget>& target,
                       std::uintptr_t registrationId, ReplayMode mode, const juce::String& groupKey);
    void leaveProcessRegistry();
    void followChainAfterReplay (ReplayMode mode, const juce::String& groupKey);

    static void pushRedoOwner (const juce::String& groupKey, HistoryController* owner);
    static void popRedoOwner (const juce::String& groupKey, HistoryController* owner);
    static void clearRedoOwners (const juce::String& groupKey);
    static bool hasRedoOwners (const juce::String& groupKey);

    juce::UndoManager undoManager;
    std::function<void()> beforeReplayWithoutTarget;
    std::function<void()> afterPreflight;
    std::function<void()> afterReplay;
    juce::String replayingStep;
    Brennick::PreflightRetry retries;
    std::shared_ptr<RetryLifetime> retryLifetime;
    std::function<juce::String()> groupKeyOf;
    std::function<int()> roleIndexOf;
    std::function<bool()> isLinked;
    bool registered = false;
    std::mutex stampMutex;
    std::vector<Stamp> undoStamps;
    std::vector<Stamp> redoStamps;
    std::uint64_t lastStamp = 0;
    std::optional<OpenTransaction> openTransaction;
};
