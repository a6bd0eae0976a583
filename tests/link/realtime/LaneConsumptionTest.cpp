/*
 * Feeds lane change records to one end's consumption and checks on which sample, if at all, each
 * comes due. A record goes into the shared table, then blocks are taken one after another; a
 * change is given at its offset, held for later, withheld, or dropped. The consumption keeps state
 * between blocks, such as held changes, the run of late ones and what has been taken, so the order
 * of writes and takes in a test is part of what it checks. The last test runs one script through
 * two rigs to compare the lane-by-lane path with the whole-block path.
 */
#include "link/realtime/LaneTable.h"
#include "link/realtime/PlainBlock.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace Brennick
{
namespace
{
using Testing::PlainBlock;

/** One end's consumption over a plain block, with the peer writing lane 4 of the shared table. */
struct ConsumptionRig
{
    // Must stay declared above link: members are initialised in declaration order, and link is
    // made from this block.
    PlainBlock memory;
    LaneTable table;
    LaneLink link = memory.linked (2);

    void peerWrites (std::int64_t landing, float target = 2.0f, std::int32_t generation = 0, std::int32_t ramp = 0)
    {
        // The start gain is 1 in these records, so tests tell changes apart by target, landing and
        // generation.
        writeLaneChange (memory.block().lanes[4], {1.0f, target, ramp, landing, 0, generation});
    }

    DueLaneChange take (std::int64_t position, int n = 512, std::int32_t expected = 0, int lane = 4)
    {
        // Starts out as not due, so the return value of the call can be ignored: callers ask
        // isDue() or compare the offset with -1.
        DueLaneChange due;
        table.consumeLaneChange (link, lane, position, n, expected, true, due);
        return due;
    }
};

TEST (LaneConsumption, AChangeIsDueOnItsSampleOrLateUntilItExpires)
{
    struct Case
    {
        const char* what;
        std::int64_t landing;
        std::int64_t blockStart;
        std::int32_t offset; ///< -1: not due
    };
    // The block has 512 samples, so landing 10511 would be its last and 10512 belongs to the next.
    // A late change is played at offset 0 while it is less than 8 * 512 = 4096 samples old: 4095
    // still lands, 4096 is expired.
    const Case cases[] = {
        {"inside the block", 10100, 10000, 100},
        {"on the block's first sample", 10000, 10000, 0},
        {"on the first sample after the block", 10512, 10000, -1},
        {"late: taken at once", 9900, 10000, 0},
        {"late by less than eight blocks", 9900, 9900 + 4095, 0},
        {"expired", 9900, 9900 + 4096, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new rig for each case, because the late cases would otherwise add up to a streak and
        // the second would be withheld.
        ConsumptionRig rig;
        rig.peerWrites (c.landing);
        EXPECT_EQ (rig.take (c.blockStart).offset, c.offset);
    }
}

TEST (LaneConsumption, AChangeOnTheSampleAfterTheBlockIsDueOnTimeInTheNext)
{
    ConsumptionRig rig;
    rig.peerWrites (10512);
    // Looking too early must neither use the change up nor count against it. In the next block the
    // landing equals the block's start, which is on time, so the fail streak stays 0.
    EXPECT_FALSE (rig.take (10000).isDue());
    EXPECT_EQ (rig.take (10512).offset, 0);
    EXPECT_EQ (rig.table.consumption().failStreak (4), 0) << "not late";
}

TEST (LaneConsumption, TheSecondLateChangeInARowIsWithheldUntilOneArrivesOnTime)
{
    ConsumptionRig rig;
    // 9900 lies before the block at 10000: late, played at once, and the first of a streak.
    rig.peerWrites (9900);
    EXPECT_TRUE (rig.take (10000).isDue());
    // 10400 lies before 10512, the second late one in a row, so it is not played.
    rig.peerWrites (10400);
    EXPECT_FALSE (rig.take (10512).isDue());
    // 11100 falls inside the block from 11024, at offset 76. Being on time, it is played despite
    // the streak and ends it.
    rig.peerWrites (11100);
    EXPECT_EQ (rig.take (11024).offset, 76);
    rig.peerWrites (11600);
    EXPECT_TRUE (rig.take (11536).isDue()) << "the on-time change cleared the streak";
}

TEST (LaneConsumption, ARecallChangeWaitsUnmarkedForItsGeneration)
{
    ConsumptionRig rig;
    rig.peerWrites (10100, 2.0f, 7);
    // Generation 7 does not match the expected 5, and the record is left unmarked. Had it been
    // marked as seen, the next take, over the same block, would find nothing.
    EXPECT_FALSE (rig.take (10000, 512, 5).isDue());
    EXPECT_EQ (rig.take (10000, 512, 7).offset, 100) << "looked at again once the generation matches";

    // The generation matches here, but the entry has no landing yet, so block after block passes
    // without it coming due.
    rig.peerWrites (SharedBlock::landsAnyTime, 2.0f, 8);
    for (const auto start : {10512, 11024})
        EXPECT_FALSE (rig.take (start, 512, 8).isDue()) << "a staged entry waits for its landing";
}

TEST (LaneConsumption, ChainCompensationMovesSharedLandingsOntoTheOwnTimeline)
{
    ConsumptionRig rig;
    // A shared landing of 10000 now means 10300 on this end's own timeline.
    rig.table.consumption().setAppliedCompensation (300);
    rig.peerWrites (10000);
    EXPECT_FALSE (rig.take (9728, 256).isDue());
    // The block covers 10240 to 10495, so 10300 is at offset 60. Uncompensated, 10000 would be
    // late here and come out at offset 0. The landing reported is the moved one.
    const auto due = rig.take (10240, 256);
    EXPECT_EQ (due.landing, 10300);
    EXPECT_EQ (due.offset, 60);
}

TEST (LaneConsumption, AHeldFutureChangeKeepsItsEarliestLanding)
{
    ConsumptionRig rig;
    rig.peerWrites (11000, 2.0f);
    EXPECT_FALSE (rig.take (10000, 256).isDue());
    // The change for 11000 is already held when this one is published. Its target replaces the
    // held one, but its later landing does not, so a stream of publishes cannot keep pushing the
    // change ahead.
    rig.peerWrites (12000, 3.0f);
    EXPECT_FALSE (rig.take (10256, 256).isDue());

    // This block covers 10752 to 11007. It contains 11000 but not 12000, so being due at offset
    // 248 shows that the first landing was kept.
    const auto due = rig.take (10752, 256);
    ASSERT_TRUE (due.isDue());
    EXPECT_EQ (due.offset, 248);
    EXPECT_EQ (due.landing, 11000);
    EXPECT_EQ (due.target, 3.0f) << "with the values of the later publish";
}

TEST (LaneConsumption, HostileRecordsNeitherReachTheSpeakersNorTheTimeline)
{
    struct Case
    {
        const char* what;
        LaneChangeWrite record;
        bool due;
        float target;
    };
    constexpr auto latest = std::numeric_limits<std::int64_t>::max();
    // Bad gains are brought into range and still played: values too high end near 15.87, those too
    // low near 0.063, and a NaN becomes 1. A bad ramp or landing drops the whole record, since no
    // usable moment or length can be taken from it.
    const Case cases[] = {
        {"a huge gain plays at the top of the range", {1.0e30f, 1.0e30f, 0, 10100, 0, 0}, true, 15.87f},
        {"no gain at all plays at the bottom", {0.0f, -5.0f, 0, 10100, 0, 0}, true, 0.063f},
        {"not a number plays as unity", {1.0f, std::numeric_limits<float>::quiet_NaN(), 0, 10100, 0, 0}, true, 1.0f},
        {"a negative ramp is dropped", {1.0f, 2.0f, -5, 10100, 0, 0}, false, 1.0f},
        {"a landing no timeline reaches is dropped", {1.0f, 2.0f, 0, latest - 3, 0, 0}, false, 1.0f},
        {"an unknown negative landing is no change", {1.0f, 2.0f, 0, -77, 0, 0}, false, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ConsumptionRig rig;
        writeLaneChange (rig.memory.block().lanes[4], c.record);
        const auto due = rig.take (10000);
        EXPECT_EQ (due.isDue(), c.due);
        if (c.due)
        {
            EXPECT_NEAR (due.target, c.target, 0.01f);
            // The start gain is limited like the target: 1e30 gives 15.87, 0 gives 0.063, and the
            // other records start at 1.
            EXPECT_NEAR (due.start, c.record.start > 1.0e29f ? 15.87f : c.record.start == 0.0f ? 0.063f : 1.0f, 0.01f);
        }
        // A dropped record must be finished with, not retried in the next block or reported as
        // pending, or a caller would wait for a change that never comes.
        EXPECT_FALSE (rig.take (10512).isDue()) << "and nothing is left to come";
        EXPECT_FALSE (rig.table.consumption().hasPendingLaneChange (rig.link, 4, 0, 11024));
    }
}

TEST (LaneConsumption, ThePendingCheckSeesChangesOnTheirWayAndForgetsTakenOnes)
{
    ConsumptionRig rig;
    const auto& consumption = rig.table.consumption();
    EXPECT_FALSE (consumption.hasPendingLaneChange (rig.link, 4, 0, 10000));
    rig.peerWrites (10600);
    EXPECT_TRUE (consumption.hasPendingLaneChange (rig.link, 4, 0, 10000));
    // The same limit as for taking: 10600 + 4096 is the first position at which the change is too
    // old to play, so nothing is left to wait for.
    EXPECT_FALSE (consumption.hasPendingLaneChange (rig.link, 4, 0, 10600 + 8 * 512)) << "expired";
    // Takes the change at offset 88. The record stays in the table, so the check that follows
    // depends on it having been marked as taken.
    rig.take (10512);
    EXPECT_FALSE (consumption.hasPendingLaneChange (rig.link, 4, 0, 11024));

    // With no landing to compare, the generation decides: it is pending for recall 3 and not for
    // recall 4.
    rig.peerWrites (SharedBlock::landsAnyTime, 2.0f, 3);
    EXPECT_TRUE (consumption.hasPendingLaneChange (rig.link, 4, 3, 11024)) << "a staged recall entry";
    EXPECT_FALSE (consumption.hasPendingLaneChange (rig.link, 4, 4, 11024)) << "of another recall";
}

TEST (LaneConsumption, AChangeLeftFarAheadByASeekBackIsNoLongerWaitedFor)
{
    ConsumptionRig rig;
    const auto& consumption = rig.table.consumption();
    rig.peerWrites (11000);
    EXPECT_FALSE (rig.take (10000, 256).isDue()) << "held for its landing";
    EXPECT_TRUE (consumption.hasPendingLaneChange (rig.link, 4, 0, 10256));
    // From 256 the held landing is 10744 samples ahead, farther than any change is sent in
    // advance. Without an upper limit the lane would count as pending until the host had played
    // all the way back there.
    EXPECT_FALSE (consumption.hasPendingLaneChange (rig.link, 4, 0, 256)) << "held, after the host went back to 0";

    // Not taken in between, so this landing is found in the table's record and the same limit must
    // hold there too.
    rig.peerWrites (5000000);
    EXPECT_FALSE (consumption.hasPendingLaneChange (rig.link, 4, 0, 512)) << "in the table, beyond any lead";
    const auto reach = landingHorizon (rig.link.format);
    // The limit is inclusive: a landing exactly one horizon ahead still counts.
    EXPECT_TRUE (consumption.hasPendingLaneChange (rig.link, 4, 0, 5000000 - reach)) << "within one horizon";
}

TEST (LaneConsumption, AStructureChangeOfThePeerMakesTheWholeSharedTableOld)
{
    ConsumptionRig rig;
    rig.peerWrites (10100);
    // The record for 10100 would be due at offset 100, but it was written under the earlier
    // structure and is now passed over.
    rig.table.consumption().noteStructureEpochChanged();
    EXPECT_FALSE (rig.take (10000).isDue());
    // A record written after the structure change is new again and lands at 10700 - 10512 = 188.
    rig.peerWrites (10700);
    EXPECT_TRUE (rig.take (10512).isDue());
}

// A recall that regroups changes the structure itself: the recall's own entries are of the new structure and must
// still land, on the sample they were staged for.
TEST (LaneConsumption, AStructureChangeKeepsTheEntriesOfTheRecallTheBlockNames)
{
    struct Case
    {
        const char* what;
        std::int32_t entryGeneration;
        bool due;
    };
    const Case cases[] = {
        {"an entry of the named recall", 3, true},
        {"an ordinary change", 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ConsumptionRig rig;
        // The block names recall 3 and the take below expects 3 in both cases, so the entry's own
        // generation alone decides whether it outlives the structure change.
        rig.memory.block().header.recallGenerationLow.store (3);
        rig.peerWrites (10100, 2.0f, c.entryGeneration);
        rig.table.consumption().noteStructureEpochChanged();
        const auto due = rig.take (10000, 512, 3);
        EXPECT_EQ (due.isDue(), c.due);
        if (c.due)
        {
            EXPECT_EQ (due.offset, 100);
        }
    }
}

/** The block's one look at all its lanes answers what a look at each lane in turn answers, block after block:
    quiet lanes, a held change whose record no longer moves, changes due, late, withheld, local and staged. */
TEST (LaneConsumption, OneLookAtTheBlockAnswersAsALookAtEachLane)
{
    constexpr int n = 256;
    // Answers are indexed by place in this list, not by lane number: index 2 is lane 6 and index 5
    // is lane 9. Index 4 is not asked, which puts a gap in the middle of the request.
    const BlockLaneRequest::Lanes lanes{4, 5, 6, 7, BlockLaneRequest::notAsked, 9};
    const auto write = [] (ConsumptionRig& rig, int block, std::int64_t start)
    {
        auto& shared = rig.memory.block().lanes;
        // Block b starts at 10000 + 256 * b. The blocks without a case write nothing and are
        // compared as well, which covers quiet lanes and changes still held.
        switch (block)
        {
        // Written in block 1, which starts at 10256, for 11000. It is held through block 2 and
        // falls due in block 3, which covers 10768 to 11023.
        case 1:
            writeLaneChange (shared[4], {1.0f, 2.0f, 64, 11000, 0, 0});
            break;
        case 3:
            writeLaneChange (shared[5], {1.0f, 0.5f, 0, start + 32, 0, 0});
            break;
        // Two late changes in successive blocks: the first is played at offset 0, the second is
        // withheld.
        case 5:
        case 6:
            writeLaneChange (shared[6], {1.0f, 3.0f, 0, start - 100, 0, 0});
            break;
        // Goes into this end's own table instead of the shared block, so both sources of changes
        // are met.
        case 7:
            writeLaneChange (rig.table.localRecord (9), {1.0f, 0.25f, 0, start + 7, 1, 0});
            break;
        case 8:
            writeLaneChange (shared[7], {1.0f, 2.0f, 0, SharedBlock::landsAnyTime, 0, 3});
            break;
        // Gives the entry staged in block 8 its landing: block 10 starts at 12560, so it is due on
        // 12570, at offset 10.
        case 10:
            writeLaneChange (shared[7], {1.0f, 2.0f, 32, start + 10, 0, 3});
            break;
        default:
            break;
        }
    };

    // Taking changes the state, so the two paths cannot share a rig. Both get the same writes and
    // carry their own state from block to block, and a difference in what they remember shows up
    // in a later block.
    ConsumptionRig eachLane, wholeBlock;
    std::vector<BlockLaneChanges> answers;
    for (int block = 0; block < 13; ++block)
    {
        SCOPED_TRACE (block);
        const std::int64_t start = 10000 + std::int64_t{block} * n;
        write (eachLane, block, start);
        write (wholeBlock, block, start);
        BlockLaneRequest request;
        request.position = start;
        request.numSamples = n;
        // The script's recall entries carry generation 3 and first appear in block 8; until then
        // no recall is expected.
        request.expectedGeneration = block >= 8 ? 3 : 0;
        request.lanes = lanes;

        BlockLaneChanges expected;
        auto& consumption = eachLane.table.consumption();
        for (std::size_t i = 0; i < lanes.size(); ++i)
        {
            // The expected entry keeps its defaults, and the comparison below covers this index
            // too, so the whole-block call must leave it untouched.
            if (lanes[i] == BlockLaneRequest::notAsked)
                continue;
            // The order matters: the window is asked before the take, which may use the change up,
            // and pending after it, at the start of the next block.
            expected.windowBeforeTake[i] = consumption.isInLandingWindow (eachLane.link, lanes[i], start);
            // When the call returns false, anything it may have left in the entry is reset, so the
            // comparison is against a plain "not due".
            if (! consumption.consumeLaneChange (eachLane.link, lanes[i], start, n, request.expectedGeneration, true,
                                                 expected.due[i]))
                expected.due[i] = {};
            expected.pending[i] =
                consumption.hasPendingLaneChange (eachLane.link, lanes[i], request.expectedGeneration, start + n);
        }
        BlockLaneChanges answer;
        wholeBlock.table.consumption().takeBlockChanges (wholeBlock.link, request, start + n, answer);

        for (std::size_t i = 0; i < lanes.size(); ++i)
        {
            SCOPED_TRACE (lanes[i]);
            EXPECT_EQ (answer.windowBeforeTake[i], expected.windowBeforeTake[i]);
            EXPECT_EQ (answer.pending[i], expected.pending[i]);
            const auto& got = answer.due[i];
            const auto& want = expected.due[i];
            EXPECT_EQ (got.offset, want.offset);
            EXPECT_EQ (got.landing, want.landing);
            EXPECT_EQ (got.start, want.start);
            EXPECT_EQ (got.target, want.target);
            EXPECT_EQ (got.rampLength, want.rampLength);
            EXPECT_EQ (got.startFromCurrent, want.startFromCurrent);
            EXPECT_EQ (got.generation, want.generation);
        }
        answers.push_back (answer);
    }

    // The script reaches every kind of answer.
    EXPECT_TRUE (answers[2].windowBeforeTake[0] && answers[2].pending[0]) << "held, its record unmoved";
    // Landing 11000 less the start of block 3, 10768, gives 232. Lane 5 is due in the same block
    // at 32, so one answer carries two changes.
    EXPECT_EQ (answers[3].due[0].offset, 1000 - 3 * n);
    EXPECT_EQ (answers[3].due[1].offset, 32);
    EXPECT_EQ (answers[5].due[2].offset, 0) << "late";
    EXPECT_FALSE (answers[6].due[2].isDue()) << "withheld";
    EXPECT_EQ (answers[7].due[5].offset, 7) << "local";
    EXPECT_TRUE (answers[8].pending[3]) << "staged";
    EXPECT_EQ (answers[10].due[3].generation, 3);
}

}
}
