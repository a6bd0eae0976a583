/*
 * Carries out undo steps on the A/B record, either in two phases or in one go. In the first way
 * preflightUndo records what the step expects and opens a lane transaction, isPendingUndoValid
 * checks that nothing has moved, and commitPendingUndo writes the result. applyUndoState does the
 * same work at once without holding a transaction. Kind 1 changes only the record, while kind 0
 * also recalls the sound of the stored tree under a new sequence. At most one step is held at a
 * time, and its transaction must be committed or aborted before the step is let go.
 */
#include "link/IpcCoordinator.h"
#include "parameters/StateTreeWrites.h"
#include "state/AbSnapshot.h"
#include "state/AbState.h"
#include "state/AbUndoStep.h"
#include "state/PresetApply.h"

#include <algorithm>

namespace Brennick
{
namespace
{
// Leaves out the sequence and the load request, since a step works those out itself from the
// record it finds.
bool sameTarget (const AbSlots& a, const AbSlots& b) noexcept
{
    return a.slotA == b.slotA && a.slotB == b.slotB && a.activeSlot == b.activeSlot;
}

AbSlots recordFor (const AbSlots& target, std::uint32_t sequence)
{
    AbSlots record;
    record.slotA = target.slotA;
    record.slotB = target.slotB;
    record.activeSlot = target.activeSlot == 1 ? 1 : 0;
    record.loadRequest = 0;
    record.recallGeneration = sequence;
    return record;
}

/** The sound of a slot in a stored tree: its snapshot parameters only, the ones a recall writes. The remote twins
    are the link's, which keeps them to what the peer holds; put back from a tree taken earlier they would contradict
    the peer. */
juce::ValueTree slotParametersOf (const juce::ValueTree& tree)
{
    juce::ValueTree sound (tree.getType());
    for (const auto& child : tree)
    {
        // Children with an unknown id are left out. The copy matters because a ValueTree has one
        // parent, and appending the child itself would take it out of the tree being walked.
        const auto param = paramFromId (child.getProperty ("id").toString().toStdString());
        if (param && std::find (AbSnapshot::order.begin(), AbSnapshot::order.end(), *param) != AbSnapshot::order.end())
            sound.appendChild (child.createCopy(), nullptr);
    }
    return sound;
}
}

// Both the tree expected at preflight and the one compared with it later come through here, so the
// two are taken in the same way.
juce::ValueTree AbState::flushedTree()
{
    State::applyStateTree (parameterState, {});
    return parameterState.copyState();
}

void AbState::dropHeldStep()
{
    if (pendingUndo == nullptr)
        return;
    // Abort before the reset, because the step holds the only copy of the transaction id used
    // here.
    if (pendingUndo->transaction != 0)
        link.abortLaneTransaction (pendingUndo->transaction);
    pendingUndo.reset();
}

// Id 0 drops whichever step is held; preflightUndo refuses 0, so no step can carry it. Another id
// leaves a step that is not its own alone.
void AbState::dropPendingUndo (std::uint64_t actionId)
{
    if (pendingUndo != nullptr && (actionId == 0 || actionId == pendingUndo->actionId))
        dropHeldStep();
}

// While the step holds a transaction, readSharedSlots returns the expected record itself, so the
// other comparisons do the work. On a retry without a transaction the record is really read again.
bool AbState::stepStillHolds (const PendingUndo& step)
{
    const auto current = readSharedSlots().value_or (currentSlots());
    return ! ipcSuspended && current == step.expectedRecord && flushedTree().isEquivalentTo (step.expectedTree) &&
           link.role() == step.role && link.group() == step.group && link.blockAccess().published() == step.block &&
           epoch == step.epoch;
}

// Answers 0 when the step is ready, 1 when no transaction could be opened and the step is kept for
// a retry, and 2 when it is refused.
int AbState::preflightUndo (std::uint64_t actionId, const AbSlots& target, const juce::ValueTree& targetTree,
                            std::uint8_t kind, bool isRetry)
{
    if (actionId == 0 || ipcSuspended)
        return 2;

    // A retry must name the same id, target, tree and kind as the held step, and the state must
    // not have moved since. It then only opens the transaction and keeps the recall already built.
    if (isRetry)
    {
        const auto* held = pendingUndo.get();
        if (held == nullptr || held->actionId != actionId || ! sameTarget (held->target, target) ||
            ! held->targetTree.isEquivalentTo (targetTree) || held->kind != kind)
        {
            dropPendingUndo (actionId);
            return 2;
        }
        if (! stepStillHolds (*held))
        {
            dropHeldStep();
            return 2;
        }
        const auto transaction = link.beginLaneTransaction();
        if (transaction == 0)
            return 1;
        pendingUndo->transaction = transaction;
        return 0;
    }

    // The old step goes first, otherwise readSharedSlots would answer with its expected record.
    dropHeldStep();
    auto step = std::make_unique<PendingUndo>();
    const auto current = readSharedSlots().value_or (currentSlots());
    step->actionId = actionId;
    step->target = target;
    step->targetTree = targetTree.createCopy();
    step->expectedRecord = current;
    step->expectedTree = flushedTree();
    step->role = link.role();
    step->group = link.group();
    step->block = link.blockAccess().published();
    step->epoch = epoch;
    step->kind = kind;
    step->newRecord = recordFor (target, current.recallGeneration);

    if (kind == 0)
    {
        // From sequence 7 a kind 0 step commits 8, while a kind 1 step keeps 7.
        step->newRecord.recallGeneration = nextSequence (step->newRecord.recallGeneration);
        step->snapshot = writeSlotSnapshotXml (targetTree);
        if (step->snapshot.isEmpty())
            return 2;
        // The peer may load the active slot's text only if it equals the sound being put back. If
        // the sound had been edited since the slot was stored, that text would replace it with the
        // older values.
        step->newRecord.loadRequest = step->snapshot == activeText (step->newRecord) ? 1 : 0;
        if (! buildRecallEntries (step->newRecord, step->snapshot, false, step->recall, step->linkRecord))
            return 2;
    }
    else
    {
        step->linkRecord = step->newRecord;
    }

    // Opened last, so the refusals above return with no transaction to release.
    step->transaction = link.beginLaneTransaction();
    const bool opened = step->transaction != 0;
    pendingUndo = std::move (step);
    return opened ? 0 : 1;
}

bool AbState::isPendingUndoValid (std::uint64_t actionId)
{
    const auto* step = pendingUndo.get();
    if (step == nullptr || step->actionId != actionId || step->transaction == 0 || ! stepStillHolds (*step) ||
        ! link.isLaneTransactionOpen (step->transaction))
        return false;
    return step->kind == 1 ? link.canCommitLaneTransaction (step->transaction, step->linkRecord)
                           : link.validateRecallEntries (step->recall, step->linkRecord, step->transaction);
}

bool AbState::commitPendingUndo (std::uint64_t actionId)
{
    // The check must run before the step is moved out, since isPendingUndoValid looks it up in
    // pendingUndo.
    if (pendingUndo == nullptr || pendingUndo->actionId != actionId || pendingUndo->transaction == 0 ||
        ! isPendingUndoValid (actionId))
        return false;
    auto step = std::move (pendingUndo);
    const bool committed = step->kind == 1
                               ? link.commitLaneTransaction (step->transaction, step->linkRecord)
                               : link.commitSyncedRecall (step->recall, step->linkRecord, step->transaction);
    if (! committed)
    {
        // The step has left pendingUndo, so dropHeldStep can no longer reach its transaction.
        link.abortLaneTransaction (step->transaction);
        return false;
    }
    step->transaction = 0;
    mirror = step->newRecord;
    setSlotsAndNotify (step->newRecord, step->notify);
    if (step->kind == 1)
    {
        if (processor != nullptr)
            processor->clearIdlePendingChange();
        lastApplied = appliedOf (step->newRecord, false, activeText (step->newRecord));
        return true;
    }
    landTargetTree (step->newRecord, step->targetTree, step->snapshot);
    return true;
}

void AbState::landTargetTree (const AbSlots& record, const juce::ValueTree& tree, const juce::String& snapshot)
{
    // Only the ids that really changed are passed to the change journal, so untouched parameters
    // do not count as local edits.
    const auto changed =
        State::applyTreeValuesWithSource (parameterState, slotParametersOf (tree), State::ChangeSource::AbLoad, true);
    for (const auto& id : changed)
        if (const auto param = paramFromId (id.toStdString()))
            link.changes().onLocalParameterChanged (*param);
    State::applyStateTree (parameterState, {});
    applyAbSnapshotXml (snapshot, record.recallGeneration, true, false);
    // Keeps the slot's text rather than the snapshot just applied; the two differ when the load
    // request is 0.
    lastApplied = appliedOf (record, record.loadRequest != 0, activeText (record));
}

bool AbState::applyUndoState (const AbSlots& target, const juce::ValueTree& targetTree, std::uint8_t kind)
{
    const auto current = refresh (false);
    auto record = recordFor (target, current.recallGeneration);
    if (kind == 1)
    {
        if (processor != nullptr)
            processor->clearIdlePendingChange();
        if (! writeSharedSlots (record))
            return false;
        setSlotsAndNotify (record, true);
        lastApplied = appliedOf (record, false, activeText (record));
        return true;
    }
    record.recallGeneration = nextSequence (record.recallGeneration);
    const auto snapshot = writeSlotSnapshotXml (targetTree);
    if (snapshot.isEmpty())
        return false;
    record.loadRequest = snapshot == activeText (record) ? 1 : 0;
    // Committed before any parameter is written, so a refusal leaves the live sound as it was.
    if (! prepareRecall (record, snapshot, false))
        return false;
    setSlotsAndNotify (record, true);
    landTargetTree (record, targetTree, snapshot);
    return true;
}

}
