/*
 * Checks the table that turns parameter edits into lane changes, keeps refused ones pending and
 * hands due ones to the audio block. Unlinked, a change stays inside the table and lands at its
 * own position; linked, it goes to the shared record one lead ahead. Its start value comes from
 * what the lane or its partner will be playing at that landing. A change refused by a staged
 * recall waits until a flush sends or drops it, and a reset clears the table and the shared
 * records together.
 */
#include "link/realtime/LaneTable.h"
#include "link/realtime/PlainBlock.h"
#include "parameters/ParameterTable.h"

#include <gtest/gtest.h>

namespace Brennick
{
namespace
{
using Testing::PlainBlock;

// Starts from a fresh result on each call, so isDue() tells whether this very block took a change.
// The expected generation stays 0 except where a recall is staged.
DueLaneChange consume (LaneTable& table, const LaneLink& link, int lane, std::int64_t position, int n,
                       std::int32_t expected = 0)
{
    DueLaneChange due;
    table.consumeLaneChange (link, lane, position, n, expected, true, due);
    return due;
}

TEST (LaneTable, UnlinkedAChangeLandsAtItsOwnPositionAndJumps)
{
    PlainBlock memory;
    LaneTable table;
    const auto link = memory.alone (1);
    table.publishLaneChange (link, Param::gainInL, 2.0f, 1300);

    // The block covers 768 up to 1280 and ends before the landing at 1300. The next one starts at
    // 1280, which gives the offset of 20.
    EXPECT_FALSE (consume (table, link, 0, 768, 512).isDue());
    const auto due = consume (table, link, 0, 1280, 512);
    EXPECT_EQ (due.offset, 20);
    EXPECT_EQ (due.target, 2.0f);
    EXPECT_EQ (due.rampLength, 0);
    EXPECT_FALSE (consume (table, link, 0, 1792, 512).isDue()) << "taken once";
    EXPECT_FALSE (readLaneChange (memory.block().lanes[0]).has_value()) << "the shared table is not touched";
}

TEST (LaneTable, LinkedAChangeLandsOneLeadAheadAndRampsOverIt)
{
    PlainBlock memory;
    LaneTable table;
    const auto link = memory.linked (1);
    table.storeLaneGain (0, 0.5f);
    table.publishLaneChange (link, Param::gainInL, 2.0f, 10000);

    const auto record = readLaneChange (memory.block().lanes[0]);
    ASSERT_TRUE (record.has_value());
    EXPECT_EQ (record->landing, 11024);
    EXPECT_EQ (record->rampLength, 1024);
    EXPECT_EQ (record->start, 0.5f) << "from the gain the lane applies";
    EXPECT_EQ (record->target, 2.0f);

    // The same target again writes nothing, so the sequence stays put. A rewrite would push the
    // landing back and restart the ramp.
    table.publishLaneChange (link, Param::gainInL, 2.0f, 10200);
    EXPECT_EQ (readLaneChange (memory.block().lanes[0])->sequence, record->sequence) << "already on its way";

    // This one lands at 11536, which is 512 samples into the 1024-sample ramp that began at 11024.
    // Halfway in decibels between 0.5 and 2.0 is 1.0, so the lane goes on without a step.
    table.publishLaneChange (link, Param::gainInL, 4.0f, 10512);
    const auto next = readLaneChange (memory.block().lanes[0]);
    EXPECT_FLOAT_EQ (next->start, 1.0f) << "a new change starts where the last one stands at its landing";
}

TEST (LaneTable, ANewChangeStartsWhereThePeersLaterChangeOfTheLaneStands)
{
    for (const auto param : {Param::gainInR, Param::gainOutR})
    {
        SCOPED_TRACE (static_cast<int> (param));
        PlainBlock memory;
        LaneTable table;
        const auto link = memory.linked (1);
        table.publishLaneChange (link, Param::gainInR, 1.0f, 1000);
        // The peer moves the lane after that, as it does when its own partner gain is edited there.
        writeLaneChange (memory.block().lanes[1], {1.0f, 0.5f, 0, 5000, 0, 0});

        table.publishLaneChange (link, param, 0.8f, 6000);
        const int lane = *LaneTable::laneIndexOf (param);
        EXPECT_EQ (readLaneChange (memory.block().lanes[static_cast<std::size_t> (lane)])->start,
                   lane == 1 ? 0.5f : 2.0f);
    }
}

TEST (LaneTable, AnOtherEndsLaneStartsFromTheReciprocalOfItsPartner)
{
    PlainBlock memory;
    LaneTable table;
    const auto link = memory.linked (1);
    // Lane 4 has no gain of its own here, so its start is derived from lane 0 as 1 / 0.5 = 2.0.
    table.storeLaneGain (0, 0.5f);
    table.publishLaneChange (link, Param::gainOutL, 0.25f, 10000);
    EXPECT_EQ (readLaneChange (memory.block().lanes[4])->start, 2.0f);

    const auto trim = LaneTable::laneIndexOf (Param::trim);
    ASSERT_EQ (trim, 8);
    table.publishLaneChange (link, Param::trim, 2.0f, 10000);
    EXPECT_EQ (readLaneChange (memory.block().lanes[8])->startFromCurrent, 1) << "trims ramp from what plays";
    EXPECT_FALSE (LaneTable::laneIndexOf (Param::bypass).has_value());
}

TEST (LaneTable, TheReciprocalStartComesFromTheLaneOrItsPartner)
{
    LaneTable table;
    const LaneLink link;
    // With no gain known for lane 5 or its partner, lane 1, the answer is unity.
    EXPECT_EQ (table.reciprocalGainFor (link, 5), 1.0f);
    table.storeLaneGain (1, 0.5f);
    EXPECT_EQ (table.reciprocalGainFor (link, 5), 2.0f);
    // A zero partner gain is raised to 1.0e-6 before the division, so the result is a large finite
    // number and not infinity.
    table.storeLaneGain (1, 0.0f);
    EXPECT_FLOAT_EQ (table.reciprocalGainFor (link, 5), 1.0e6f);
    // Once the lane has a gain of its own, that is returned as it is and the partner no longer
    // counts.
    table.storeLaneGain (5, 3.0f);
    EXPECT_EQ (table.reciprocalGainFor (link, 5), 3.0f);
    EXPECT_EQ (table.reciprocalGainFor (link, 12), 1.0f);
}

TEST (LaneTable, ARefusedChangeWaitsForItsRecallToLandThenGoesOut)
{
    PlainBlock memory;
    memory.stageRecall (6);
    LaneTable table;
    const auto link = memory.linked (1);
    // The recall's entry, put in place before the edit: it lands at 12000 and ramps until 12480,
    // so at position 10000 it is still to come and may not be replaced.
    writeLaneChange (memory.block().lanes[0], {1.0f, 3.0f, 480, 12000, 0, 6});

    table.publishLaneChange (link, Param::gainInL, 2.0f, 10000);
    EXPECT_EQ (readLaneChange (memory.block().lanes[0])->target, 3.0f) << "the recall keeps its entry";
    EXPECT_EQ (table.pending (0).blockingGeneration.load(), 6);

    table.flushPendingPublications (link, 5, 10240, 256, nullptr);
    EXPECT_EQ (readLaneChange (memory.block().lanes[0])->target, 3.0f) << "recall 6 has not landed yet";

    // Now the landed generation matches the blocking one, and the change goes out although the
    // entry's own ramp would run to 12480. It is the generation that releases it here, not the
    // position. The new landing is counted from the end of this block: 10496 + 256 + 1024 = 11776.
    table.flushPendingPublications (link, 6, 10496, 256, nullptr);
    const auto record = readLaneChange (memory.block().lanes[0]);
    EXPECT_EQ (record->target, 2.0f);
    EXPECT_EQ (record->landing, 10496 + 256 + 1024);
    EXPECT_EQ (record->rampLength, 240) << "five milliseconds, without the lead floor";
    EXPECT_EQ (table.pending (0).stamp.load(), 0u);
}

TEST (LaneTable, ARefusedChangeOfAnOlderRecallIsDroppedWhenAnotherIsStaged)
{
    PlainBlock memory;
    memory.stageRecall (6);
    LaneTable table;
    const auto link = memory.linked (1);
    writeLaneChange (memory.block().lanes[0], {1.0f, 3.0f, 480, 12000, 0, 6});
    table.publishLaneChange (link, Param::gainInL, 2.0f, 10000);

    memory.stageRecall (7);
    // The same call as the one that sends the change in the test above. Only the staged generation
    // differs, and sending now would put an edit made before recall 7 on top of it.
    table.flushPendingPublications (link, 6, 10496, 256, nullptr);
    EXPECT_EQ (table.pending (0).stamp.load(), 0u);
    EXPECT_EQ (readLaneChange (memory.block().lanes[0])->target, 3.0f);
}

TEST (LaneTable, AResetToUnityDiscardsWhatWasPendingAndWhatTheTablesHeld)
{
    PlainBlock memory;
    memory.stageRecall (6);
    LaneTable table;
    const auto link = memory.linked (2);
    writeLaneChange (memory.block().lanes[4], {1.0f, 3.0f, 480, 12000, 0, 6});
    table.publishLaneChange (link, Param::gainOutL, 2.0f, 10000);
    ASSERT_NE (table.pending (4).stamp.load(), 0u);

    table.resetLanesToUnity (&memory.block());
    EXPECT_EQ (table.pending (4).stamp.load(), 0u);
    EXPECT_EQ (table.lastPublished (4).landing.load(), -1);
    EXPECT_EQ (readLaneChange (memory.block().lanes[4])->landing, -1);
    // This block spans 11776 to 12288 and so contains the old landing at 12000, and it expects the
    // entry's generation 6. Without the reset the entry could be taken here; a landing of -1
    // stands for none.
    EXPECT_FALSE (consume (table, link, 4, 11776, 512, 6).isDue()) << "nothing old is taken";
}

TEST (LaneTable, TheRecallGenerationIsTheNewerOfTheKnownAndTheStagedOne)
{
    struct Case
    {
        std::int32_t known, staged, expected;
    };
    // A staged 0 means no recall and leaves the known generation alone, while a known 0 or -1
    // gives way to a staged one.
    for (const auto& c : {Case{5, 7, 7}, Case{5, 3, 5}, Case{5, 0, 5}, Case{0, 3, 3}, Case{-1, 1, 1}})
    {
        PlainBlock memory;
        memory.stageRecall (c.staged);
        LaneTable table;
        EXPECT_EQ (table.currentRecallGeneration (memory.linked (1), c.known), c.expected)
            << c.known << " against " << c.staged;
    }
    PlainBlock busy;
    busy.stageRecall (9);
    // Generation 9 is staged but cannot be read, so the caller keeps 5 instead of falling back to
    // 0.
    busy.block().header.mainSequence.fetch_add (1);
    EXPECT_EQ (LaneTable{}.currentRecallGeneration (busy.linked (1), 5), 5) << "two busy attempts keep the known one";
}

}
}
