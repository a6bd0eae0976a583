/*
 * Checks one lane's record in a plain memory block: how a change is written, read back, refused,
 * and guarded against a staged recall. Writers and readers share the record's sequence word, which
 * is odd while a write is under way and two higher once it is finished. A guarded write also
 * depends on the block's staged recall generation, which has a busy word of its own. The last test
 * sets two writers against a reader on real threads to show that accepted copies are whole.
 */
#include "link/realtime/LaneRecord.h"
#include "link/realtime/PlainBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace Brennick
{
namespace
{
using Testing::PlainBlock;

TEST (LaneRecord, ReadsBackWhatWasWrittenWithItsGainsMadeSafe)
{
    PlainBlock memory;
    auto& record = memory.block().lanes[3];
    EXPECT_FALSE (readLaneChange (record).has_value()) << "a record never written holds nothing";

    // The NaN start comes back as 1.0 and the zero target as 1.0e-6, so a later ramp in decibels
    // never takes the logarithm of zero or NaN.
    ASSERT_TRUE (writeLaneChange (record, {std::numeric_limits<float>::quiet_NaN(), 0.0f, 480, 12345, 1, 7}));
    const auto values = readLaneChange (record);
    ASSERT_TRUE (values.has_value());
    EXPECT_EQ (values->start, 1.0f);
    EXPECT_EQ (values->target, 1.0e-6f);
    EXPECT_EQ (values->rampLength, 480);
    EXPECT_EQ (values->landing, 12345);
    EXPECT_EQ (values->startFromCurrent, 1);
    EXPECT_EQ (values->generation, 7);
    EXPECT_EQ (values->sequence, 2u);

    ASSERT_TRUE (writeLaneChange (record, {2.0f, 2.0f, 0, 1, 0, 0}));
    EXPECT_EQ (readLaneChange (record)->sequence, 4u) << "each write is a new change";
}

TEST (LaneRecord, AWriterStuckInsideBlocksWritersAndReadersWithoutWaiting)
{
    PlainBlock memory;
    auto& record = memory.block().lanes[0];
    writeLaneChange (record, {1.0f, 2.0f, 0, 100, 0, 0});
    // Takes the sequence from 2 to 3, as a writer that stopped halfway would leave it. The calls
    // below must return at once instead of spinning on it.
    record.sequence.fetch_add (1);

    EXPECT_FALSE (writeLaneChange (record, {1.0f, 4.0f, 0, 200, 0, 0}));
    EXPECT_FALSE (readLaneChange (record).has_value());
    record.sequence.fetch_sub (1);
    EXPECT_EQ (readLaneChange (record)->target, 2.0f) << "the refused write left nothing behind";
}

TEST (LaneRecord, TheRecallGenerationIsItsTwoHalvesAndABusyMainWordGivesNothing)
{
    PlainBlock memory;
    // A negative value and one with two different halves would show a sign error or swapped halves
    // when the generation is put together.
    memory.stageRecall (-2);
    EXPECT_EQ (readRecallGeneration (memory.block()), -2);
    memory.stageRecall (0x12345678);
    EXPECT_EQ (readRecallGeneration (memory.block()), 0x12345678);

    memory.block().header.mainSequence.fetch_add (1);
    EXPECT_FALSE (readRecallGeneration (memory.block()).has_value());
}

TEST (LaneRecord, AStagedRecallKeepsItsEntryUntilItsRampIsOverOrItLiesBeyondTheHorizon)
{
    // The recall's entry: generation 9, landing at 10000, 480 samples of ramp; check lead 1024, horizon 5000.
    struct Case
    {
        const char* what;
        std::int32_t blockRecall;
        std::int32_t writerGeneration;
        std::int64_t writerPosition;
        bool written;
    };
    // Worked limits: the ramp ends at 10480, so with the lead of 1024 a writer at 11504 may
    // replace the entry and one at 11503 may not. From 4999 the horizon reaches 9999, one sample
    // short of the landing, so that entry gives way too.
    const Case cases[] = {
        {"the recall is still playing", 9, 0, 10000, false},
        {"its ramp is over by a check lead", 9, 0, 10000 + 480 + 1024, true},
        {"one sample short of that", 9, 0, 10000 + 480 + 1023, false},
        {"its landing is beyond the horizon", 9, 0, 10000 - 5001, true},
        {"the recall writes its own entry", 9, 9, 10000, true},
        {"another recall is staged now", 10, 0, 10000, true},
        {"no recall is staged", 0, 0, 10000, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PlainBlock memory;
        memory.stageRecall (c.blockRecall);
        auto& record = memory.block().lanes[2];
        writeLaneChange (record, {1.0f, 2.0f, 480, 10000, 0, 9});

        // The values carry generation 9, yet a successful guarded write stores 0. Otherwise the
        // new change would pass for the recall's own entry and be protected like it.
        const auto result = writeLaneChangeGuarded (memory.block(), record, {1.0f, 0.5f, 0, 20000, 0, 9},
                                                    c.writerGeneration, {c.writerPosition, 1024, 5000});
        EXPECT_EQ (result.written, c.written);
        EXPECT_EQ (result.refusingGeneration, c.written ? 0 : 9);
        const auto values = readLaneChange (record);
        EXPECT_EQ (values->target, c.written ? 0.5f : 2.0f);
        EXPECT_EQ (values->generation, c.written ? 0 : 9) << "a guarded write is an ordinary change";
    }
}

TEST (LaneRecord, AGuardedWriteBacksOutWhenTheRecallCannotBeRead)
{
    PlainBlock memory;
    auto& record = memory.block().lanes[1];
    writeLaneChange (record, {1.0f, 2.0f, 0, 100, 0, 0});
    const auto before = record.sequence.load();
    // An odd main sequence makes the staged generation unreadable. The refusal then names
    // generation 0, which tells it apart from a refusal by a recall that still holds the entry.
    memory.block().header.mainSequence.store (1);

    const auto result = writeLaneChangeGuarded (memory.block(), record, {1.0f, 4.0f, 0, 200, 0, 0}, 0, {0, 0, 0});
    EXPECT_FALSE (result.written);
    EXPECT_EQ (result.refusingGeneration, 0);
    // Backing out restores the old sequence instead of moving on by two, so a reader does not take
    // the untouched entry for a new change.
    EXPECT_EQ (record.sequence.load(), before) << "readers see no change";
}

TEST (LaneRecord, AReaderNeverSeesHalfOfOneWriteAndHalfOfAnother)
{
    // Two writers in the roles of the two ends and a reader on a third thread: every consistent copy holds one
    // write whole, whose start is twice its target and whose landing names the target.
    PlainBlock memory;
    auto& record = memory.block().lanes[5];
    std::atomic<bool> done{false};
    // One writer uses even numbers and the other odd ones, so no two writes share a ramp length.
    // For i = 70 the landing is 6, the target 0.625, the start 1.25, and ramp length and
    // generation are both 70. Steps of a sixteenth are exact in a float, so the reader can compare
    // with equality.
    const auto writer = [&] (int first)
    {
        for (int i = first; i < 20000; i += 2)
        {
            const float target = 0.25f + static_cast<float> (i % 64) * 0.0625f;
            writeLaneChange (record, {2.0f * target, target, i, static_cast<std::int64_t> (i % 64), 0, i});
        }
    };
    int copies = 0, torn = 0;
    std::thread reader (
        [&]
        {
            // An empty read means a writer was inside, and is passed over. The flag is set after
            // both writers have joined, so the reader overlaps their whole run.
            while (! done.load())
                if (const auto values = readLaneChange (record))
                {
                    ++copies;
                    const float target = 0.25f + static_cast<float> (values->landing) * 0.0625f;
                    torn += values->start != 2.0f * values->target || values->target != target ||
                            values->rampLength != values->generation;
                }
        });
    std::thread in (writer, 0), out (writer, 1);
    in.join();
    out.join();
    done.store (true);
    reader.join();
    EXPECT_EQ (torn, 0) << "of " << copies << " copies";
}

}
}
