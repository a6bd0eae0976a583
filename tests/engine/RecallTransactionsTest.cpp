/*
 * Checks how a recall transaction opens, freezes the live parameter set and ends. Opening returns
 * a token with the live-set sequence value in its upper 32 bits and an id in the lower 32, and the
 * same token must close the transaction. A commit either lifts the freeze at once, holds it for a
 * time, or leaves the rest to the audio thread through the pending change. Times are passed in as
 * milliseconds, so no test waits on a real clock.
 */
#include "engine/RecallTransactions.h"

#include <gtest/gtest.h>

using namespace Brennick;

namespace
{
struct Fixture
{
    // Members are initialised in the order they are declared, so the values must come before the
    // sets, and the sets and the pending change before the transactions built on them.
    ParameterSnapshot values;
    ParameterSets sets{values};
    PendingChange pending;
    RecallTransactions recalls{sets, pending};

    bool frozenAt (double nowMs) { return recalls.liveSetFrozen (recalls.liveSequence(), nowMs); }
};
}

TEST (RecallTransactions, ATransactionFreezesTheLiveSetUntilItEnds)
{
    Fixture f;
    const auto token = f.recalls.begin (f.values);
    ASSERT_NE (token, 0u);
    EXPECT_EQ ((token >> 32) & 1u, 1u) << "the token carries the odd live-set word";
    EXPECT_EQ (f.recalls.begin (f.values), 0u) << "one transaction at a time";
    EXPECT_TRUE (f.frozenAt (0.0));
    EXPECT_TRUE (f.sets.recallPending());
    EXPECT_EQ (f.sets.recallKind(), RecallKind::presetOrTransaction);

    // Unverified, so the hold runs from the commit time: 100 + 2000 = 2100, the first time at
    // which the set is free.
    EXPECT_TRUE (f.recalls.commit (token, false, f.values, 100.0));
    EXPECT_TRUE (f.frozenAt (2099.0)) << "a released transaction holds the recall for 2000 ms";
    EXPECT_FALSE (f.frozenAt (2100.0));
    EXPECT_FALSE (f.recalls.commit (token, false, f.values, 3000.0)) << "a token ends its transaction once";
}

TEST (RecallTransactions, AVerifiedCommitLiftsTheHoldOnlyWhenNothingMoved)
{
    for (const bool moved : {false, true})
    {
        Fixture f;
        const auto token = f.recalls.begin (f.values);
        auto now = f.values;
        if (moved)
            now[Param::trim] = 1.0f;
        // When a value has moved, the commit returns false and falls back to the hold, with the
        // recall still pending.
        EXPECT_EQ (f.recalls.commit (token, true, now, 0.0), ! moved);
        EXPECT_EQ (f.frozenAt (1.0), moved);
        EXPECT_EQ (f.sets.recallPending(), moved);
    }
}

TEST (RecallTransactions, StaleTokensAreRefusedWithoutSideEffects)
{
    Fixture f;
    const auto token = f.recalls.begin (f.values);
    const RecallTransactions::Token stale[] = {
        0,
        token + 1,                            // another id
        token & 0xFFFFFFFFu,                  // no sequence value
        (token & 0xFFFFFFFFu) | (2ull << 32), // an even sequence value
        token + (2ull << 32),                 // another sequence value
    };
    for (const auto t : stale)
    {
        EXPECT_FALSE (f.recalls.commit (t, false, f.values, 0.0)) << std::hex << t;
        EXPECT_FALSE (f.recalls.commitAtBarrier (t, 0.0)) << std::hex << t;
    }
    EXPECT_TRUE (f.recalls.transactionOpen());
    EXPECT_TRUE (f.recalls.commit (token, true, f.values, 0.0));
}

TEST (RecallTransactions, ABarrierCommitIsCompletedByTheNextBlock)
{
    Fixture f;
    const auto token = f.recalls.begin (f.values);
    ASSERT_TRUE (f.recalls.commitAtBarrier (token, 0.0));
    EXPECT_EQ (PendingChange::idOf (f.pending.current()), 0u);
    EXPECT_EQ (PendingChange::flagsOf (f.pending.current()), 0u);
    EXPECT_FALSE (f.frozenAt (0.0)) << "no hold: the live set is free at once";
    EXPECT_TRUE (f.sets.recallPending()) << "until the audio thread commits it";

    f.recalls.applyBarrierCommit();
    EXPECT_FALSE (f.sets.recallPending());
    // Marks a new recall, so that a commit request left over from the first call would show by
    // clearing it.
    f.sets.markRecall (RecallKind::presetOrTransaction);
    f.recalls.applyBarrierCommit();
    EXPECT_TRUE (f.sets.recallPending()) << "a request is applied once";
}

TEST (RecallTransactions, PresetAndAbWritesMarkTheRecallUnlessAHostRestoreOwnsIt)
{
    Fixture f;
    f.recalls.noteRecallWrite (RecallWriteSource::abLoad);
    EXPECT_EQ (f.sets.recallKind(), RecallKind::abLoad);
    f.recalls.noteRecallWrite (RecallWriteSource::presetLoad);
    EXPECT_EQ (f.sets.recallKind(), RecallKind::presetOrTransaction);

    const auto token = f.recalls.begin (f.values);
    f.recalls.noteRecallWrite (RecallWriteSource::abLoad);
    EXPECT_EQ (f.sets.recallKind(), RecallKind::presetOrTransaction) << "an open transaction keeps its kind";
    // A verified commit with unchanged values clears the recall, so the host restore below starts
    // from none pending.
    f.recalls.commit (token, true, f.values, 0.0);

    f.sets.markRecall (RecallKind::hostRestore);
    f.recalls.noteRecallWrite (RecallWriteSource::presetLoad);
    EXPECT_EQ (f.sets.recallKind(), RecallKind::hostRestore);
    EXPECT_TRUE (f.sets.recallPending());
}
