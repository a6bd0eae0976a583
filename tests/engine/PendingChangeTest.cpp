/*
 * Checks the slot that holds one posted change at a time: a later post replaces the earlier token,
 * and only the current token can be taken.
 */
#include "engine/PendingChange.h"

#include <gtest/gtest.h>

using Brennick::PendingChange;

TEST (PendingChange, EachPostIsToldApartAndTakenOnce)
{
    PendingChange pending;
    const auto first = pending.post (7, 1);
    EXPECT_EQ (PendingChange::idOf (first), 7u);
    EXPECT_EQ (PendingChange::flagsOf (first), 1u);
    EXPECT_EQ (PendingChange::generationOf (first), 1u);

    const auto second = pending.post (0, 0);
    EXPECT_NE (second, first);
    EXPECT_FALSE (pending.take (first)) << "a token that was replaced is not taken";
    EXPECT_TRUE (pending.isPresent());
    EXPECT_TRUE (pending.take (second));
    EXPECT_FALSE (pending.isPresent());
    EXPECT_FALSE (pending.take (second));
    EXPECT_FALSE (pending.take (0));
}

TEST (PendingChange, TheBarrierTakesOnlyAPlainNotice)
{
    PendingChange pending;
    const auto recall = pending.post (3, 1);
    EXPECT_EQ (pending.takeBarrierToken(), recall) << "a recall's token is left for the block path";
    pending.post (0, 0);
    // Zero means the plain notice was consumed here, so nothing stays pending; a non-zero return
    // hands back a token that still has to be taken.
    EXPECT_EQ (pending.takeBarrierToken(), 0u);
    EXPECT_FALSE (pending.isPresent());
}
