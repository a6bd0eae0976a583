/*
 * Joins the undo histories of two linked controllers into one order. Ordinary transactions draw
 * stamps from a counter shared by the process; undo replays the side with the larger stamp and
 * notes it in the group's redo chain, which redo follows from the back. Both go through replay,
 * which prepares the step's preflight target, moves the undo manager and then moves the stamp; a
 * deferred preflight runs again from the message thread. Where both are needed, a controller's
 * lifetime mutex is locked before the shared one.
 */
#include "state/HistoryController.h"

#include "parameters/ChangeContext.h"
#include "support/Clock.h"

#include <algorithm>
#include <atomic>

namespace
{
// Bounds the loop in redo, whose passes can be used up by a chain that keeps changing or by owners
// with nothing left to redo.
constexpr int redoChainPasses = 64;

// The undone steps of one group, one entry per step, so an owner can appear several times. The
// last entry is the next to redo.
struct RedoOwnerChain
{
    juce::String groupKey;
    std::vector<HistoryController*> owners;
};

/** What the controllers of one process share. */
struct ProcessHistory
{
    // Guards the registry and the chains; the stamp counter is atomic and is drawn without it.
    std::mutex mutex;
    std::vector<HistoryController*> registry;
    std::vector<RedoOwnerChain> chains;
    std::atomic<std::uint64_t> stampCounter{0};
};

ProcessHistory& processHistory()
{
    static ProcessHistory shared;
    return shared;
}

// The caller holds the shared mutex for as long as it uses the result, which points into the
// vector and is invalidated when chains are added or dropped.
RedoOwnerChain* findChain (ProcessHistory& shared, const juce::String& groupKey)
{
    for (auto& chain : shared.chains)
        if (chain.groupKey == groupKey)
            return &chain;
    return nullptr;
}

void dropEmptyChains (ProcessHistory& shared)
{
    std::erase_if (shared.chains, [] (const RedoOwnerChain& chain) { return chain.owners.empty(); });
}

std::int64_t nowMs()
{
    return Brennick::Clock::system().nowMs();
}
}

HistoryController::HistoryController()
    : retryLifetime (std::make_shared<RetryLifetime>())
{
    retryLifetime->owner = this;
}

HistoryController::~HistoryController()
{
    {
        // Waits for a peer or a posted retry that is using this controller. Later ones find a null
        // owner, and leaving the registry removes the raw pointers to it.
        const std::scoped_lock lock (retryLifetime->mutex);
        retryLifetime->owner = nullptr;
        leaveProcessRegistry();
    }
    retries.forgetTargets();
    retries.dropRetry();
}

// A name that gives false gets no stamp, so its step takes no part in the pair's order. " Group 2
// " trims to "Group 2" and is special, while "Group " trims to "Group" and is ordinary, as the
// prefix needs its trailing space.
bool HistoryController::isOrdinaryTransaction (const juce::String& name)
{
    const auto trimmed = name.trim();
    static const juce::StringArray special{"Swap A/B",         "Snap A",         "Snap B",
                                           "Load Init Preset", "Paste Settings", "Reset All"};
    if (special.contains (trimmed))
        return false;
    return ! trimmed.startsWith ("Load Preset") && ! trimmed.startsWith ("Group ");
}

bool HistoryController::processRegistryIsEmpty()
{
    auto& shared = processHistory();
    const std::scoped_lock lock (shared.mutex);
    return shared.registry.empty() && shared.chains.empty();
}

void HistoryController::beginNewTransaction (const juce::String& name)
{
    retries.cancelRetry();
    // Settling must precede dropping: a transaction that has actions gets its stamp recorded, and
    // just an empty one is discarded. Its stamp number is then skipped, which leaves the order
    // intact.
    settleOpenTransaction();
    dropOpenTransaction();
    OpenTransaction open;
    open.stamp.name = name;
    if (isOrdinaryTransaction (name))
        open.stamp.stamp = processHistory().stampCounter.fetch_add (1, std::memory_order_relaxed) + 1;
    {
        const std::scoped_lock lock (stampMutex);
        openTransaction = open;
    }
    undoManager.beginNewTransaction (name);
}

void HistoryController::settleOpenTransaction()
{
    // The undo manager makes a begun transaction real with its first action; until then it keeps the redo steps,
    // so the stamp and the pair's redo chain wait for it too.
    std::optional<OpenTransaction> bound;
    {
        const std::scoped_lock lock (stampMutex);
        if (! openTransaction || undoManager.getNumActionsInCurrentTransaction() == 0)
            return;
        bound = openTransaction;
        openTransaction.reset();
        // The first action of a new transaction discards the undo manager's redo steps, so their
        // stamps go too, even when the new transaction has no stamp itself.
        redoStamps.clear();
        if (bound->stamp.stamp != 0)
        {
            undoStamps.push_back (bound->stamp);
            lastStamp = bound->stamp.stamp;
        }
    }
    // Runs after stampMutex is released, since it calls the peer hooks and takes the shared mutex.
    if (const auto identity = getPeerIdentity(); identity.valid)
        clearRedoOwners (identity.groupKey);
}

void HistoryController::dropOpenTransaction()
{
    const std::scoped_lock lock (stampMutex);
    openTransaction.reset();
}

// Valid when the hooks are set, the link is up, the trimmed group key is not empty and the role is
// not -1.
HistoryController::PeerIdentity HistoryController::getPeerIdentity() const
{
    PeerIdentity identity;
    if (! groupKeyOf || ! roleIndexOf || ! isLinked || ! isLinked())
        return identity;
    identity.groupKey = groupKeyOf().trim();
    identity.roleIndex = roleIndexOf();
    identity.valid = identity.groupKey.isNotEmpty() && identity.roleIndex != -1;
    return identity;
}

std::uint64_t HistoryController::topUndoStamp()
{
    settleOpenTransaction();
    const std::scoped_lock lock (stampMutex);
    // The names must match because special steps leave no stamp: with "Swap A/B" on top of a
    // stamped "Gain", the answer is 0 and not the stamp of "Gain".
    if (! undoManager.canUndo() || undoStamps.empty() || undoStamps.back().name != undoManager.getUndoDescription())
        return 0;
    return lastStamp;
}

HistoryController::LockedController HistoryController::findPeerController (const PeerIdentity& identity) const
{
    if (! identity.valid)
        return {};
    // Collects the lifetimes under the shared mutex and locks them after its release.
    // leaveProcessRegistry runs with a lifetime mutex held and then takes the shared one, so
    // nesting them the other way here could deadlock.
    std::vector<std::shared_ptr<RetryLifetime>> others;
    {
        auto& shared = processHistory();
        const std::scoped_lock lock (shared.mutex);
        for (auto* controller : shared.registry)
            if (controller != this)
                others.push_back (controller->retryLifetime);
    }
    for (auto& lifetime : others)
    {
        std::unique_lock lock (lifetime->mutex);
        auto* controller = lifetime->owner;
        if (controller == nullptr)
            continue;
        const auto theirs = controller->getPeerIdentity();
        // The lock travels with the result: the peer cannot be destroyed or detached until the
        // caller lets it go.
        if (theirs.valid && theirs.groupKey == identity.groupKey && theirs.roleIndex != identity.roleIndex)
            return {controller, lifetime, std::move (lock)};
    }
    return {};
}

HistoryController::HistoryState HistoryController::getHistoryState()
{
    settleOpenTransaction();
    HistoryState state;
    state.canUndo = undoManager.canUndo();
    state.canRedo = undoManager.canRedo();
    const auto identity = getPeerIdentity();
    auto peer = findPeerController (identity);
    if (peer)
    {
        peer.controller->settleOpenTransaction();
        // The peer's undo counts just when its top step is stamped, which matches what undo would
        // choose.
        state.canUndo = state.canUndo || peer.controller->topUndoStamp() != 0;
        state.canRedo = state.canRedo || hasRedoOwners (identity.groupKey);
    }
    return state;
}

bool HistoryController::undo()
{
    const auto identity = getPeerIdentity();
    auto peer = findPeerController (identity);
    if (! peer)
        return undoLocal();

    const auto own = topUndoStamp();
    const auto theirs = peer.controller->topUndoStamp();
    if (own == 0 && theirs == 0)
        return undoLocal();

    // The larger stamp is the later edit: own 7 against theirs 9 replays the peer's step. An own
    // top step without a stamp is 0 and yields to a stamped one.
    auto* target = theirs > own ? peer.controller : this;
    const auto result = target->replay (false, false, ReplayMode::pairUndo, identity.groupKey);
    // A deferred replay is not entered here; followChainAfterReplay does it once the retry has
    // performed.
    if (result == replayPerformed)
        pushRedoOwner (identity.groupKey, target);
    return result == replayPerformed;
}

bool HistoryController::redo()
{
    const auto identity = getPeerIdentity();
    if (! identity.valid)
        return redoLocal();
    {
        // This scope frees the peer's mutex before the loop, where peekRedoOwner locks the owner's
        // mutex again; std::mutex must not be locked twice by one thread.
        auto peer = findPeerController (identity);
        if (! peer)
            return redoLocal();
        // The peer's edits since its last undo end the chain of the pair's redo steps.
        peer.controller->settleOpenTransaction();
    }
    settleOpenTransaction();

    for (int pass = 1; pass <= redoChainPasses; ++pass)
    {
        LockedController owner;
        const auto peek = peekRedoOwner (identity.groupKey, owner);
        if (peek == OwnerPeek::empty)
            return redoLocal();
        // The chain changed while it was being read, so the next pass looks again; the last pass
        // gives up.
        if (peek == OwnerPeek::unconfirmed)
        {
            if (pass == redoChainPasses)
                return false;
            continue;
        }
        const auto result = owner.controller->replay (true, false, ReplayMode::chainRedo, identity.groupKey);
        if (result == replayPerformed)
        {
            popRedoOwner (identity.groupKey, owner.controller);
            return true;
        }
        if (result != replayNothing)
            return false;
        // This owner has no redo step left, so its entry is stale and the one before it gets its
        // turn.
        popRedoOwner (identity.groupKey, owner.controller);
    }
    return redoLocal();
}

HistoryController::OwnerPeek HistoryController::peekRedoOwner (const juce::String& groupKey,
                                                               LockedController& owner) const
{
    auto& shared = processHistory();
    HistoryController* candidate = nullptr;
    std::shared_ptr<RetryLifetime> lifetime;
    {
        const std::scoped_lock lock (shared.mutex);
        const auto* chain = findChain (shared, groupKey);
        if (chain == nullptr || chain->owners.empty())
            return OwnerPeek::empty;
        candidate = chain->owners.back();
        // Reading through the raw pointer needs the shared mutex, as a controller being destroyed
        // must take it to remove itself from the chains.
        lifetime = candidate->retryLifetime;
    }
    std::unique_lock<std::mutex> lifetimeLock;
    if (candidate != this)
        lifetimeLock = std::unique_lock<std::mutex> (lifetime->mutex);
    {
        // Between the two locks the owner can die or the chain can move on, so both are checked
        // again before the candidate is handed out.
        const std::scoped_lock lock (shared.mutex);
        const auto* chain = findChain (shared, groupKey);
        if (lifetime->owner != candidate || chain == nullptr || chain->owners.empty() ||
            chain->owners.back() != candidate)
            return OwnerPeek::unconfirmed;
    }
    owner = {candidate, std::move (lifetime), std::move (lifetimeLock)};
    return OwnerPeek::found;
}

bool HistoryController::undoLocal()
{
    return replay (false, false, ReplayMode::local, {}) == replayPerformed;
}

bool HistoryController::redoLocal()
{
    return replay (true, false, ReplayMode::local, {}) == replayPerformed;
}

// The one route for undo, redo and retries. The steps before performOnUndoManager can still back
// out and leave the history as it was; after it, a failure costs the whole history.
int HistoryController::replay (bool redo, bool isRetry, ReplayMode mode, const juce::String& groupKey)
{
    settleOpenTransaction();
    if (redo ? ! undoManager.canRedo() : ! undoManager.canUndo())
        return replayNothing;
    // One retry may wait at a time; a further request reports deferred without scheduling
    // anything.
    if (! isRetry && retries.retryPending())
        return replayDeferred;

    const auto key = currentStepKey (redo);
    std::uintptr_t registrationId = 0;
    auto target = retries.bestTarget (key, registrationId);
    if (target == nullptr || ! target->isAlive())
    {
        target.reset();
        if (beforeReplayWithoutTarget)
            beforeReplayWithoutTarget();
    }
    else
    {
        const auto prepared = target->preflight (redo, isRetry);
        if (prepared == replayDeferred)
        {
            // A retry that is deferred again is given up, so a busy target cannot keep the message
            // queue going.
            if (isRetry)
            {
                target->release();
                return replayDeferred;
            }
            return scheduleRetry (key, target, registrationId, mode, groupKey);
        }
        if (prepared != replayPerformed || ! target->isPrepared (redo))
        {
            target->release();
            return replayFailed;
        }
        if (afterPreflight)
            afterPreflight();
        // The callback runs foreign code that may invalidate the preparation, so it is tested
        // again before the undo manager moves.
        if (! target->isPrepared (redo))
        {
            target->release();
            return replayFailed;
        }
    }

    // Transactions with actions were settled at the start. Dropping an empty one keeps its stamp
    // from being bound to a later action.
    dropOpenTransaction();
    const bool performed = performOnUndoManager (redo);
    if (target != nullptr)
        target->release();
    if (! performed)
    {
        forgetHistory();
        return replayFailed;
    }
    if (afterReplay)
    {
        // replayingStep carries the step's name during the callback and gets its old value back
        // afterwards.
        const juce::ScopedValueSetter<juce::String> naming (replayingStep, key.name);
        afterReplay();
    }
    // Uses the name read before the replay, because the undo manager's descriptions now refer to
    // other steps.
    moveStamp (redo, key.name);
    if (target != nullptr)
        retries.markReplayed (registrationId, redo);
    return replayPerformed;
}

bool HistoryController::performOnUndoManager (bool redo)
{
    const Brennick::State::ScopedChangeSource source (Brennick::State::ChangeSource::UndoReplay);
    if (redo ? ! undoManager.redo() : ! undoManager.undo())
        return false;
    // The undo manager answers true even when an action failed; it then clears its whole history, so the step it
    // took is on the other side of the position only when it succeeded.
    return redo ? undoManager.canUndo() : undoManager.canRedo();
}

// Follows a failed replay, after which the undo manager holds no steps: stamps, targets and chain
// entries would refer to steps that are gone. Entries are removed from every group's chain.
void HistoryController::forgetHistory()
{
    {
        const std::scoped_lock lock (stampMutex);
        undoStamps.clear();
        redoStamps.clear();
        lastStamp = 0;
    }
    retries.forgetTargets();
    auto& shared = processHistory();
    const std::scoped_lock lock (shared.mutex);
    for (auto& chain : shared.chains)
        std::erase (chain.owners, this);
    dropEmptyChains (shared);
}

void HistoryController::moveStamp (bool redo, const juce::String& name)
{
    const std::scoped_lock lock (stampMutex);
    auto& from = redo ? redoStamps : undoStamps;
    auto& to = redo ? undoStamps : redoStamps;
    // A step without a stamp does not match and moves nothing. Undoing "Trim" from Gain 4, Trim 6
    // leaves Gain 4 and lastStamp 4; redoing it brings back stamp 6, so the step keeps its place
    // in the pair's order.
    if (! from.empty() && from.back().name == name)
    {
        to.push_back (from.back());
        from.pop_back();
    }
    lastStamp = undoStamps.empty() ? 0 : undoStamps.back().stamp;
}

// Identifies the next step together with the state of the whole history. Both name lists and the
// stored units are included so that a retry notices an edit made while it was waiting.
HistoryController::StepKey HistoryController::currentStepKey (bool redo) const
{
    StepKey key;
    key.redo = redo;
    if (redo)
    {
        key.name = undoManager.getRedoDescription();
        key.timeMs = undoManager.canRedo() ? undoManager.getTimeOfRedoTransaction().toMilliseconds() : nowMs();
    }
    else
    {
        key.name = undoManager.getUndoDescription();
        key.timeMs = undoManager.getTimeOfUndoTransaction().toMilliseconds();
    }
    key.undoNames = undoManager.getUndoDescriptions().joinIntoString ("|");
    key.redoNames = undoManager.getRedoDescriptions().joinIntoString ("|");
    key.units = undoManager.getNumberOfUnitsTakenUpByStoredCommands();
    return key;
}

// Binds the target to the step now on top of the undo history, by name and time, so the action
// must already have been performed. A target with id 0 is ignored.
void HistoryController::registerPreflightTarget (const std::shared_ptr<UndoRedoPreflightTarget>& target)
{
    if (target == nullptr || target->id() == 0 || ! undoManager.canUndo())
        return;
    retries.cancelRetry();
    settleOpenTransaction();
    retries.registerTarget (target, undoManager.getUndoDescription(),
                            undoManager.getTimeOfUndoTransaction().toMilliseconds());
}

int HistoryController::scheduleRetry (const StepKey& key, const std::shared_ptr<UndoRedoPreflightTarget>& target,
                                      std::uintptr_t registrationId, ReplayMode mode, const juce::String& groupKey)
{
    const auto generation = retries.holdRetry ({0, key, target, registrationId, mode, groupKey});
    const std::weak_ptr<RetryLifetime> weakLifetime = retryLifetime;
    // The callback holds a weak lifetime and a generation: it does nothing once the controller is
    // gone or another retry has replaced this one. It keeps the mutex while it runs, so
    // destruction and detaching wait for it.
    const bool posted = juce::MessageManager::callAsync (
        [weakLifetime, generation]
        {
            if (const auto lifetime = weakLifetime.lock())
            {
                const std::scoped_lock lock (lifetime->mutex);
                if (lifetime->owner != nullptr)
                    lifetime->owner->runPendingRetry (generation);
            }
        });
    if (posted)
        return replayDeferred;
    // Without a posted callback the retry would stay pending and block every later replay, so it
    // is dropped and the step fails.
    target->release();
    retries.dropRetry();
    return replayFailed;
}

void HistoryController::runPendingRetry (std::uint64_t generation)
{
    const auto pending = retries.retryOf (generation);
    if (! pending)
        return;
    std::uintptr_t registrationId = 0;
    const auto target = retries.bestTarget (currentStepKey (pending->key.redo), registrationId);
    // The retry goes ahead just when the history is unchanged and the same registration still
    // answers for the step; otherwise the target's preparation is released.
    const bool unchanged = currentStepKey (pending->key.redo) == pending->key && target != nullptr &&
                           registrationId == pending->registrationId;
    if (unchanged)
    {
        if (replay (pending->key.redo, true, pending->mode, pending->groupKey) == replayPerformed)
            followChainAfterReplay (pending->mode, pending->groupKey);
    }
    else if (const auto held = pending->target.lock())
    {
        held->release();
    }
    retries.dropRetry();
}

// Does for a retry what undo and redo do after an immediate replay; local mode touches no chain.
void HistoryController::followChainAfterReplay (ReplayMode mode, const juce::String& groupKey)
{
    if (mode == ReplayMode::pairUndo)
        pushRedoOwner (groupKey, this);
    else if (mode == ReplayMode::chainRedo)
        popRedoOwner (groupKey, this);
}

void HistoryController::attachPeerLink (std::function<juce::String()> groupKey, std::function<int()> roleIndex,
                                        std::function<bool()> linked)
{
    retries.cancelRetry();
    auto& shared = processHistory();
    const std::scoped_lock lock (shared.mutex);
    // Attaching again replaces the earlier entry, so the controller stands in the registry once.
    std::erase (shared.registry, this);
    groupKeyOf = std::move (groupKey);
    roleIndexOf = std::move (roleIndex);
    isLinked = std::move (linked);
    shared.registry.push_back (this);
    registered = true;
}

void HistoryController::detachPeerLink()
{
    // leaveProcessRegistry expects this mutex to be held. The destructor holds it already and so
    // calls that method directly instead of this one.
    const std::scoped_lock lock (retryLifetime->mutex);
    leaveProcessRegistry();
}

/** The caller holds the retry lifetime's mutex, so no peer is using the hooks and no posted retry is running. */
void HistoryController::leaveProcessRegistry()
{
    retries.cancelRetry();
    auto& shared = processHistory();
    const std::scoped_lock lock (shared.mutex);
    std::erase (shared.registry, this);
    registered = false;
    // The chains hold raw pointers, so each entry of this controller must go along with its
    // registration.
    for (auto& chain : shared.chains)
        std::erase (chain.owners, this);
    dropEmptyChains (shared);
    groupKeyOf = nullptr;
    roleIndexOf = nullptr;
    isLinked = nullptr;
}

void HistoryController::setReplayCallbacks (std::function<void()> beforeWithoutTarget, std::function<void()> after,
                                            std::function<void()> afterPrepared)
{
    beforeReplayWithoutTarget = std::move (beforeWithoutTarget);
    afterReplay = std::move (after);
    afterPreflight = std::move (afterPrepared);
}

void HistoryController::pushRedoOwner (const juce::String& groupKey, HistoryController* owner)
{
    auto& shared = processHistory();
    const std::scoped_lock lock (shared.mutex);
    auto* chain = findChain (shared, groupKey);
    if (chain == nullptr)
        chain = &shared.chains.emplace_back (RedoOwnerChain{groupKey, {}});
    chain->owners.push_back (owner);
}

void HistoryController::popRedoOwner (const juce::String& groupKey, HistoryController* owner)
{
    auto& shared = processHistory();
    const std::scoped_lock lock (shared.mutex);
    // Pops just when the owner is still last, so a chain that a new edit has cleared or extended
    // in the meantime keeps its entries.
    if (auto* chain = findChain (shared, groupKey);
        chain != nullptr && ! chain->owners.empty() && chain->owners.back() == owner)
        chain->owners.pop_back();
    dropEmptyChains (shared);
}

// Called when a new transaction gets its first action: an edit at either end makes the redo steps
// of the pair obsolete.
void HistoryController::clearRedoOwners (const juce::String& groupKey)
{
    auto& shared = processHistory();
    const std::scoped_lock lock (shared.mutex);
    if (auto* chain = findChain (shared, groupKey))
        chain->owners.clear();
    dropEmptyChains (shared);
}

bool HistoryController::hasRedoOwners (const juce::String& groupKey)
{
    auto& shared = processHistory();
    const std::scoped_lock lock (shared.mutex);
    const auto* chain = findChain (shared, groupKey);
    return chain != nullptr && ! chain->owners.empty();
}
