/*
 * Feeds a block counter short runs of calls and checks the start position that each call to
 * advance returns; the length passed in only moves the next answer on. The state under test is a
 * running count, the host position last seen and the shift set by moveOnto. Calling restart zeroes
 * the count but keeps the shift, while forgetHost drops the shift too.
 */
#include "engine/BlockTimeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using Brennick::BlockTimeline;

TEST (BlockTimeline, CountsBlocksWithoutAHostAndRestartsFromZero)
{
    BlockTimeline timeline;
    EXPECT_EQ (timeline.advance (std::nullopt, 64), 0);
    EXPECT_EQ (timeline.advance (std::nullopt, -5), 64) << "a negative block length counts as empty";
    EXPECT_EQ (timeline.advance (std::nullopt, 32), 64);
    timeline.restart();
    EXPECT_EQ (timeline.advance (std::nullopt, 32), 0);
}

TEST (BlockTimeline, RunsOnWhileTheHostStandsStillAndFollowsItOnceItMoves)
{
    BlockTimeline timeline;
    EXPECT_EQ (timeline.advance (1000, 64), 1000);
    // A host position equal to the last one counts as standing still, so the previous block's
    // length is added instead: 1000 + 64 = 1064, then 1128, then 1128 + 32 = 1160.
    EXPECT_EQ (timeline.advance (1000, 64), 1064);
    EXPECT_EQ (timeline.advance (1000, 32), 1128);
    EXPECT_EQ (timeline.advance (1000, 32), 1160);
    EXPECT_EQ (timeline.advance (5000, 32), 5000);
    EXPECT_EQ (timeline.advance (std::nullopt, 32), 5032) << "without the host the count goes on from there";

    timeline.forgetHost();
    EXPECT_EQ (timeline.advance (5000, 32), 5000) << "a prepare forgets the standing host";
}

TEST (BlockTimeline, KeepsTheShiftOntoTheSharedTimelineUntilAPrepareForgetsIt)
{
    BlockTimeline timeline;
    const auto position = timeline.advance (1000, 64);
    // The shift is 250 - 1000 = -750, so host position 1064 becomes 314 and, after the restart,
    // 2000 becomes 1250.
    ASSERT_TRUE (timeline.moveOnto (position, 250, 64));
    EXPECT_EQ (timeline.advance (1064, 64), 314);
    EXPECT_EQ (timeline.advance (std::nullopt, 64), 378);

    timeline.restart();
    EXPECT_EQ (timeline.advance (2000, 64), 1250) << "a rate change restarts the count, not the shift";
    timeline.forgetHost();
    EXPECT_EQ (timeline.advance (3000, 64), 3000);
}

TEST (BlockTimeline, RefusesAShiftThatWouldOverflowAndMovesNothing)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    struct Case
    {
        std::int64_t blockPosition;
        std::int64_t sharedPosition;
        int numSamples;
    };
    // The first two cases overflow in the difference shared minus block position; in the third the
    // difference fits, but the block's end at largest - 10 + 64 does not.
    for (const auto& c : {Case{-10, largest, 64}, Case{10, -largest, 64}, Case{0, largest - 10, 64}})
    {
        BlockTimeline timeline;
        timeline.advance (std::nullopt, 64);
        EXPECT_FALSE (timeline.moveOnto (c.blockPosition, c.sharedPosition, c.numSamples)) << c.sharedPosition;
        EXPECT_EQ (timeline.advance (std::nullopt, 64), 64) << "the count stays where it was";
    }

    BlockTimeline timeline;
    ASSERT_TRUE (timeline.moveOnto (0, largest - 1000, 64));
    // The move itself is only 1000 - (-1000) = 2000, but on top of the offset of largest - 1000 it
    // passes the limit.
    EXPECT_FALSE (timeline.moveOnto (-1000, 1000, 64)) << "the offset already taken would overflow";
    EXPECT_EQ (timeline.advance (0, 64), largest - 1000);
}
