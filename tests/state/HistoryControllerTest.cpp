/*
 * Exercises undo and redo shared by two linked instances, and the targets that may hold a replay
 * back. Two `End`s with the same group and roles 0 and 1 form a pair; ordinary edits are stamped,
 * and the stamps decide whose step goes next, whichever end asks. The later tests use one end
 * without a group and a `ScriptedTarget` whose answers let a step run, put it off or fail it.
 * Deferred steps are retried through the message loop, so those tests pump it.
 */
#include "state/HistoryController.h"

#include "rig/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
/** One edit of a value that undo puts back; `failing` makes its undo and redo fail. */
class SetValue final : public juce::UndoableAction
{
public:
    SetValue (int& valueToEdit, int newValue, bool fails = false)
        : value (valueToEdit)
        , before (valueToEdit)
        , after (newValue)
        , failing (fails)
    {
    }
    bool perform() override
    {
        // The first run always succeeds, because the undo manager keeps only actions that were
        // performed. A failing edit therefore gets into the history and fails later, on undo or
        // redo.
        if (performedOnce && failing)
            return false;
        performedOnce = true;
        value = after;
        return true;
    }
    bool undo() override
    {
        if (failing)
            return false;
        value = before;
        return true;
    }

private:
    int& value;
    int before, after;
    bool failing;
    bool performedOnce = false;
};

/** One instance's history and the value its edits change. */
struct End
{
    HistoryController history;
    int value = 0;
    bool linked = true;

    End (const juce::String& group, int role)
    {
        // The link is asked through callables, so a test can clear `linked` after the edits and
        // the next undo sees it. They capture `this`, so an `End` must stay where it was built.
        history.attachPeerLink ([group] { return group; }, [role] { return role; }, [this] { return linked; });
    }

    void edit (const juce::String& name, int newValue, bool failing = false)
    {
        // A transaction of its own makes each edit a separate undo step. The undo manager takes
        // ownership of the new action.
        history.beginNewTransaction (name);
        history.getUndoManager().perform (new SetValue (value, newValue, failing));
    }
};

/** A target that answers what the test tells it and counts what it was asked. */
struct ScriptedTarget final : HistoryController::UndoRedoPreflightTarget
{
    std::vector<int> answers;
    int preflights = 0;
    int releases = 0;
    bool prepared = false;

    std::uintptr_t id() const override { return reinterpret_cast<std::uintptr_t> (this); }
    bool isAlive() const override { return true; }
    int preflight (bool, bool) override
    {
        // Uses up one scripted answer per call. A preflight beyond the script makes `at` throw, so
        // an unexpected one cannot go unnoticed.
        const auto answer = answers.at (static_cast<std::size_t> (preflights++));
        prepared = answer == HistoryController::replayPerformed;
        return answer;
    }
    bool isPrepared (bool) const override { return prepared; }
    void release() override
    {
        ++releases;
        prepared = false;
    }
};
}

TEST (HistoryController, UndoesTheNewestEditOfThePairFromEitherEndAndRedoesInReverse)
{
    for (const int undoingEnd : {0, 1})
    {
        SCOPED_TRACE (undoingEnd);
        // Declared inside the loop, so both ends are gone before the next round and before the
        // registry is checked.
        End in ("A", 0), out ("A", 1);
        End* ends[] = {&in, &out};
        in.edit ("Gain", 1);
        out.edit ("Gain", 2);

        // The newest edit is the out end's, so the first undo takes its 2 back to 0, even when the
        // in end asks. The second takes the in end's 1 back. Redo runs the other way, in end
        // first.
        ASSERT_TRUE (ends[undoingEnd]->history.undo());
        EXPECT_EQ (in.value, 1);
        EXPECT_EQ (out.value, 0);
        ASSERT_TRUE (ends[1 - undoingEnd]->history.undo());
        EXPECT_EQ (in.value, 0);

        ASSERT_TRUE (ends[undoingEnd]->history.redo());
        EXPECT_EQ (in.value, 1);
        EXPECT_EQ (out.value, 0);
        ASSERT_TRUE (ends[1 - undoingEnd]->history.redo());
        EXPECT_EQ (out.value, 2);
        EXPECT_FALSE (in.history.getHistoryState().canRedo);
    }
    // Entries left behind would let the ends of a later test meet histories that no longer exist.
    EXPECT_TRUE (HistoryController::processRegistryIsEmpty());
}

TEST (HistoryController, AnUnstampedTopStepLosesToThePeersStampedOne)
{
    End in ("A", 0), out ("A", 1);
    // This name takes no stamp, so the step cannot be placed among the stamped ones. The in end's
    // first undo reaches across to the out end's Gain, and only the second takes its own 5 back.
    in.edit ("Swap A/B", 5);
    out.edit ("Gain", 7);

    ASSERT_TRUE (in.history.undo());
    EXPECT_EQ (out.value, 0);
    EXPECT_EQ (in.value, 5);
    ASSERT_TRUE (in.history.undo());
    EXPECT_EQ (in.value, 0);
}

TEST (HistoryController, ATransactionThatGotNoActionTakesNoPartInThePairsOrder)
{
    End in ("A", 0), out ("A", 1);
    in.edit ("Gain", 1);
    out.edit ("Gain", 2);
    in.history.beginNewTransaction ("Gain"); // a gesture that never moved anything

    ASSERT_TRUE (in.history.undo());
    EXPECT_EQ (out.value, 0) << "the out end's edit is the newest";
    EXPECT_EQ (in.value, 1);
}

TEST (HistoryController, AnEmptyTransactionKeepsThePairsRedo)
{
    End in ("A", 0), out ("A", 1);
    in.edit ("Gain", 1);
    // Asked at the out end, this undoes the in end's edit, so the step to redo lies with the peer.
    ASSERT_TRUE (out.history.undo());
    out.history.beginNewTransaction ("Gain");

    EXPECT_TRUE (out.history.getHistoryState().canRedo);
    ASSERT_TRUE (out.history.redo());
    EXPECT_EQ (in.value, 1);
}

TEST (HistoryController, ANewEditOnEitherEndEndsThePairsRedo)
{
    End in ("A", 0), out ("A", 1);
    in.edit ("Gain", 1);
    ASSERT_TRUE (out.history.undo());
    // Unlike the empty transaction in the test above, this one carries an action, and that ends
    // the redo for both.
    out.edit ("Trim", 3);

    EXPECT_FALSE (out.history.getHistoryState().canRedo);
    EXPECT_FALSE (out.history.redo()) << "the in end's step is no longer the pair's to redo from here";
    EXPECT_EQ (in.value, 0);
}

TEST (HistoryController, UnlinkedEndsUndoOnlyTheirOwnSteps)
{
    End in ("A", 0), out ("A", 1);
    in.edit ("Gain", 1);
    out.edit ("Gain", 2);
    // Only the asking end's flag is cleared. The out end's edit is newer, yet the in end now
    // undoes its own.
    in.linked = false;

    ASSERT_TRUE (in.history.undo());
    EXPECT_EQ (in.value, 0);
    EXPECT_EQ (out.value, 2);
}

TEST (HistoryController, AFailedStepAnswersFailedAndItsStampsGoWithTheHistory)
{
    End in ("A", 0), out ("A", 1);
    in.edit ("Gain", 1, true);
    out.edit ("Trim", 2);
    // Takes the newer Trim away first, so the failing Gain is the only step left on the pair.
    ASSERT_TRUE (out.history.undo());

    EXPECT_EQ (in.history.replay (false, false, HistoryController::ReplayMode::local, {}),
               HistoryController::replayFailed);
    // The undo manager clears its history when an action fails to undo; the stamps must go too, or
    // the peer would still be sent to a step that is gone.
    EXPECT_EQ (in.history.topUndoStamp(), 0u);
    EXPECT_FALSE (in.history.getUndoManager().canUndo());
    EXPECT_FALSE (out.history.undo()) << "nothing is left to undo on either end";
}

TEST (HistoryController, ATargetThatIsNotReadyIsRetriedOnceOnTheMessageThread)
{
    // An empty group and role -1 stand for an instance with no peer.
    End end ("", -1);
    end.edit ("Swap A/B", 4);
    auto target = std::make_shared<ScriptedTarget>();
    // One answer for the undo itself and one for the posted retry. The replay asked for in between
    // has to be turned away without a preflight, or the retry would run out of answers.
    target->answers = {HistoryController::replayDeferred, HistoryController::replayDeferred};
    end.history.registerPreflightTarget (target);

    EXPECT_FALSE (end.history.undo());
    EXPECT_EQ (end.history.replay (false, false, HistoryController::ReplayMode::local, {}),
               HistoryController::replayDeferred)
        << "busy while the retry is pending";
    ASSERT_TRUE (Brennick::Testing::pumpMessagesUntil ([&] { return target->preflights == 2; }));
    EXPECT_EQ (target->releases, 1);
    EXPECT_EQ (end.value, 4) << "the retry that was not ready either gives up";

    // Giving up left the step in the history, so a fresh undo with a ready target still takes 4
    // back to 0.
    target->answers.push_back (HistoryController::replayPerformed);
    EXPECT_TRUE (end.history.undo());
    EXPECT_EQ (end.value, 0);
}

TEST (HistoryController, ANewTransactionCancelsAPostedRetry)
{
    End end ("", -1);
    end.edit ("Swap A/B", 4);
    auto target = std::make_shared<ScriptedTarget>();
    target->answers = {HistoryController::replayDeferred};
    end.history.registerPreflightTarget (target);

    EXPECT_FALSE (end.history.undo());
    end.history.beginNewTransaction ("Gain");
    // The target is released as soon as the transaction starts, without waiting for the posted
    // callback.
    EXPECT_EQ (target->releases, 1);
    int pumped = 0;
    // The condition only counts its own calls, which keeps the loop turning long enough for the
    // posted callback to run.
    Brennick::Testing::pumpMessagesUntil ([&] { return ++pumped > 50; });
    EXPECT_EQ (target->preflights, 1) << "the posted callback finds its retry gone";
    EXPECT_EQ (end.value, 4);
}

TEST (HistoryController, APreparedTargetIsReleasedAfterTheStepAndFollowsItsDirection)
{
    End end ("", -1);
    end.edit ("Swap A/B", 4);
    auto target = std::make_shared<ScriptedTarget>();
    // Answers for the undo, the redo and a second undo. The first two steps each end in a release;
    // the third is refused, so the value stays at the 4 that the redo put back.
    target->answers = {HistoryController::replayPerformed, HistoryController::replayPerformed,
                       HistoryController::replayFailed};
    end.history.registerPreflightTarget (target);

    EXPECT_TRUE (end.history.undo());
    EXPECT_TRUE (end.history.redo());
    EXPECT_EQ (target->preflights, 2) << "the redo found the registration marked undone";
    EXPECT_EQ (target->releases, 2);
    EXPECT_FALSE (end.history.undo()) << "a failed preflight fails the step";
    EXPECT_EQ (end.value, 4);
}

TEST (HistoryController, OnlyOrdinaryNamesTakeStamps)
{
    // Surrounding spaces do not make a name ordinary, but merely containing one of these names
    // does not rule it out: "Copy Snap A to B" takes a stamp, and so does an empty name.
    for (const auto* name : {"Swap A/B", "Snap A", "Snap B", "Load Init Preset", "Paste Settings", "Reset All",
                             "Load Preset Drive", "Group B", " Snap A "})
        EXPECT_FALSE (HistoryController::isOrdinaryTransaction (name)) << name;
    for (const auto* name : {"Gain", "Copy Snap A to B", "Trim", ""})
        EXPECT_TRUE (HistoryController::isOrdinaryTransaction (name)) << name;
}
