/*
 * Replays one A/B command by handing the A/B state the slots and tree from before it or from after
 * it. The history controller calls preflight first, which has the state prepare a pending step
 * under this control's id. The undo manager then reaches apply through undo or perform, and
 * release drops a pending step that is left. Each call into the state locks the weak lifetime,
 * then its mutex, then tests the owner.
 */
#include "state/AbUndoAction.h"

#include <atomic>

namespace Brennick::WebViewInternal
{
namespace
{
std::uint64_t nextActionId() noexcept
{
    static std::atomic<std::uint64_t> counter{0};
    // When the counter wraps, the sum is 0 and the loop draws again:
    // HistoryController::registerPreflightTarget refuses a target whose id is 0.
    for (;;)
        if (const auto id = counter.fetch_add (1, std::memory_order_relaxed) + 1; id != 0)
            return id;
}
}

// Copies both trees deeply, because a juce::ValueTree is a shared handle and later edits of the
// live tree would otherwise change the recorded step.
AbStateUndoableAction::Control::Control (const std::shared_ptr<AbState::UndoLifetime>& owner, const AbSlots& from,
                                         const AbSlots& to, const juce::ValueTree& fromTree,
                                         const juce::ValueTree& toTree, std::uint8_t stepKind)
    : lifetime (owner)
    , actionId (nextActionId())
    , before (from)
    , after (to)
    , beforeTree (fromTree.createCopy())
    , afterTree (toTree.createCopy())
    , kind (stepKind)
{
}

bool AbStateUndoableAction::Control::apply (bool isRedo)
{
    const auto held = lifetime.lock();
    if (held == nullptr)
        return false;
    // `held` keeps just the lifetime object alive, so the mutex stays locked until the owner's
    // call has returned.
    const std::scoped_lock lock (held->mutex);
    if (held->owner == nullptr)
        return false;
    // A preparation counts for one direction: after preflight (false), apply (true) skips the
    // commit and applies `after` directly.
    const bool result =
        prepared && preparedForRedo == isRedo
            ? held->owner->commitPendingUndo (actionId)
            : held->owner->applyUndoState (isRedo ? after : before, isRedo ? afterTree : beforeTree, kind);
    // The preparation is spent even when the commit failed, so a second apply cannot commit the
    // same id again.
    prepared = false;
    return result;
}

int AbStateUndoableAction::Control::preflight (bool isRedo, bool isRetry)
{
    const auto held = lifetime.lock();
    if (held == nullptr)
        return HistoryController::replayFailed;
    const std::scoped_lock lock (held->mutex);
    if (held->owner == nullptr)
        return HistoryController::replayFailed;
    const auto outcome =
        held->owner->preflightUndo (actionId, isRedo ? after : before, isRedo ? afterTree : beforeTree, kind, isRetry);
    // Outcome 0 is prepared and 1 is deferred; each other value fails. Both of the latter also
    // clear an earlier preparation.
    prepared = outcome == 0;
    if (prepared)
    {
        preparedForRedo = isRedo;
        return HistoryController::replayPerformed;
    }
    return outcome == 1 ? HistoryController::replayDeferred : HistoryController::replayFailed;
}

bool AbStateUndoableAction::Control::isPrepared (bool isRedo) const
{
    // The local flags rule out the cheap cases; the state must still confirm the step, as it can
    // become invalid after the preflight.
    if (! prepared || preparedForRedo != isRedo)
        return false;
    const auto held = lifetime.lock();
    if (held == nullptr)
        return false;
    const std::scoped_lock lock (held->mutex);
    return held->owner != nullptr && held->owner->isPendingUndoValid (actionId);
}

void AbStateUndoableAction::Control::release()
{
    if (const auto held = lifetime.lock())
    {
        const std::scoped_lock lock (held->mutex);
        if (held->owner != nullptr)
            held->owner->dropPendingUndo (actionId);
    }
    prepared = false;
}

AbStateUndoableAction::AbStateUndoableAction (AbState& abState, const AbSlots& before, const AbSlots& after,
                                              const juce::ValueTree& beforeTree, const juce::ValueTree& afterTree,
                                              std::uint8_t kind)
    : stepControl (std::make_shared<Control> (abState.undoLifetime(), before, after, beforeTree, afterTree, kind))
{
}

bool AbStateUndoableAction::perform()
{
    // The undo manager calls perform once when the action is added, and later calls are redos.
    if (firstPerformPending)
    {
        firstPerformPending = false;
        return true;
    }
    return stepControl->apply (true);
}

bool AbStateUndoableAction::undo()
{
    return stepControl->apply (false);
}

}
