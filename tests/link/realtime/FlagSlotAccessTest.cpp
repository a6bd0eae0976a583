/*
 * Exercises the bypass flag slots of a shared block at three levels. The lowest reads and writes
 * one slot, whose word packs a change counter, the value and a writer-inside mark. Above it sits a
 * guarded write that refuses a slot held by the recall the block names. On top, BypassFlags keeps
 * a refused change as a pending record, publishes or drops it later, and reads its own slot ahead
 * of the shared one. Tests that need a recall first stamp a slot with a generation and then stage
 * that generation in the block, because the slot is held while the two match.
 */
#include "link/realtime/FlagSlotAccess.h"
#include "link/realtime/BypassFlags.h"
#include "link/realtime/PlainBlock.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace Brennick;
using Brennick::Testing::PlainBlock;

namespace
{
// The table test reads samples 48000 to 48255, so a landing on 48255 gives offset 255 and one on
// 48256 is already left for a later block.
constexpr std::int64_t blockStart = 48000;
constexpr int blockLength = 256;

/** Writes the fields of a slot as any writer (or a hostile peer) could leave them. */
void stamp (BypassFlagSlot& slot, bool value, std::int64_t landing, std::int32_t generation)
{
    // Landing and generation are stored between enter and leave; the value goes in with leave. No
    // recall is consulted on this path, so a test can put down a slot of any generation and try
    // the guarded writers against it afterwards.
    const auto entered = FlagSlots::enter (slot);
    ASSERT_TRUE (entered.has_value());
    slot.landing.store (landing);
    slot.generation.store (generation);
    FlagSlots::leave (*entered, value);
}
}

TEST (FlagSlots, AChangeIsDueOnceAtItsOffsetInTheBlockAndALateOneAtTheStart)
{
    struct Case
    {
        const char* what;
        std::int64_t landing;
        std::int32_t generation;
        // The recall generation the reader asks for; 0 stands for no recall.
        std::uint32_t expected;
        int offset; ///< -1 not due
        bool seen;  ///< taken or dropped for good
    };
    constexpr auto farAhead = std::numeric_limits<std::int64_t>::max();
    // Three outcomes are told apart. A change is due at an offset; it waits, not due and not seen,
    // so a later block looks again; or it is dropped, not due but seen. Generation 8 waits while
    // the record carries 9. A landing of any time waits if it belongs to recall 9 but is dropped
    // with generation 0, since nothing would ever give it a landing.
    const Case cases[] = {
        {"inside the block", blockStart + 100, 0, 0, 100, true},
        {"at its first sample", blockStart, 0, 0, 0, true},
        {"at its last sample", blockStart + blockLength - 1, 0, 0, blockLength - 1, true},
        {"long before it", blockStart - 40000, 0, 0, 0, true},
        {"just after it", blockStart + blockLength, 0, 0, -1, false},
        {"at the end of time", farAhead, 0, 0, -1, false},
        {"of the expected recall", blockStart + 7, 9, 9, 7, true},
        {"of another recall", blockStart + 7, 9, 8, -1, false},
        {"no landing", SharedBlock::noLanding, 0, 0, -1, true},
        {"a negative without meaning", -123456, 0, 0, -1, true},
        {"any time, ordinary", SharedBlock::landsAnyTime, 0, 0, -1, true},
        {"any time, of a staged recall", SharedBlock::landsAnyTime, 9, 9, -1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PlainBlock memory{PlainBlock::Layout::asCreated};
        auto& slot = memory.block().bypassFlags[1];
        stamp (slot, true, c.landing, c.generation);

        // 0 equals the word of a slot that was never written, so the stamped change counts as new.
        std::uint32_t lastSeen = 0;
        const auto due = FlagSlots::readDue (slot, lastSeen, blockStart, blockLength, c.expected);
        ASSERT_EQ (due.has_value(), c.offset >= 0);
        if (due)
        {
            EXPECT_EQ (due->offset, c.offset);
            EXPECT_TRUE (due->on());
            EXPECT_EQ (due->generation, c.generation);
        }
        // The reader marks a change by copying the slot's word. A waiting change must leave
        // lastSeen behind the word, or the next block would take it for old.
        EXPECT_EQ (lastSeen == slot.word.load(), c.seen);
        // The same block is read a second time. The result is tested for the cases marked seen;
        // for the waiting ones the last operand makes the check pass.
        EXPECT_FALSE (FlagSlots::readDue (slot, lastSeen, blockStart, blockLength, c.expected) && c.seen)
            << "a change is given once";
    }
}

TEST (FlagSlots, EveryWriteRaisesTheCounterAndCarriesItsValueSoAnEqualValueIsStillANewChange)
{
    PlainBlock memory{PlainBlock::Layout::asCreated};
    auto& slot = memory.block().bypassFlags[0];
    std::uint32_t lastSeen = 0;
    EXPECT_FALSE (FlagSlots::readDue (slot, lastSeen, 0, blockLength, 0)) << "never written";

    // The first write takes the counter from 0 to 1 and sets the value bit, all in the one word
    // that readers compare.
    ASSERT_TRUE (FlagSlots::write (slot, true, 10));
    EXPECT_EQ (slot.word.load(), BypassFlagSlot::counterStep | BypassFlagSlot::valueBit);
    ASSERT_TRUE (FlagSlots::readDue (slot, lastSeen, 0, blockLength, 0));

    // The value is true again, yet the raised counter makes the word differ from lastSeen, so the
    // reader gets a second change with its own landing.
    ASSERT_TRUE (FlagSlots::write (slot, true, 20));
    const auto again = FlagSlots::readDue (slot, lastSeen, 0, blockLength, 0);
    ASSERT_TRUE (again);
    EXPECT_EQ (again->offset, 20);

    // Clearing is a counted write too: the third step of the counter, with the value bit off and
    // no landing left behind.
    ASSERT_TRUE (FlagSlots::clear (slot));
    EXPECT_EQ (slot.word.load(), 3 * BypassFlagSlot::counterStep);
    EXPECT_EQ (slot.landing.load(), SharedBlock::noLanding);
}

TEST (FlagSlots, ASlotAWriterDiedInsideRefusesWritersAndReadersWithoutWaiting)
{
    PlainBlock memory{PlainBlock::Layout::asCreated};
    auto& slot = memory.block().bypassFlags[2];
    stamp (slot, true, 100, 0);
    // Setting the bit by hand leaves the slot as it looks between enter and leave, with nobody
    // left to finish.
    const auto word = slot.word.load() | BypassFlagSlot::writerInsideBit;
    slot.word.store (word);

    std::uint32_t lastSeen = 0;
    EXPECT_FALSE (FlagSlots::read (slot));
    EXPECT_FALSE (FlagSlots::readDue (slot, lastSeen, 0, blockLength, 0));
    // The write gives up and reports false instead of waiting for the bit to go. Word and landing
    // must be untouched, because a half-made write would mix two changes.
    EXPECT_FALSE (FlagSlots::write (slot, false, 200));
    EXPECT_EQ (slot.word.load(), word);
    EXPECT_EQ (slot.landing.load(), 100);
}

TEST (GuardedFlagWrite, AStagedRecallHoldsItsSlotAgainstEveryWriterButItselfWhileTheBlockNamesIt)
{
    PlainBlock memory{PlainBlock::Layout::asCreated};
    auto& block = memory.block();
    auto& slot = block.bypassFlags[0];
    stamp (slot, true, 5000, 9);
    memory.stageRecall (9);

    // The slot carries generation 9 and the block names recall 9, so an ordinary writer with
    // generation 0 is turned away and told which recall holds the slot.
    const auto refused = writeBypassFlagSlotGuarded (block, slot, false, 6000, 0);
    EXPECT_FALSE (refused.written);
    EXPECT_EQ (refused.refusingGeneration, 9);
    EXPECT_EQ (slot.landing.load(), 5000);

    // The slot still carries 9 but the block now names 10. The hold depends on the two being
    // equal, so a stale generation cannot block the slot for good.
    memory.stageRecall (10);
    const auto written = writeBypassFlagSlotGuarded (block, slot, false, 6000, 0);
    EXPECT_TRUE (written.written) << "the block names another recall now";
    EXPECT_EQ (slot.generation.load(), 0);

    stamp (slot, true, 5000, 10);
    EXPECT_TRUE (writeBypassFlagSlotGuarded (block, slot, false, 7000, 10).written) << "its own recall writes";

    // One step on the sequence makes the recall generation unreadable. The guard then refuses
    // rather than treating the slot as free, and reports generation 0, which separates this case
    // from a refusal by a known recall. The landing stays at 7000 from the write before.
    block.header.mainSequence.fetch_add (1);
    const auto busy = writeBypassFlagSlotGuarded (block, slot, true, 8000, 0);
    EXPECT_FALSE (busy.written) << "the recall generation cannot be read";
    EXPECT_EQ (busy.refusingGeneration, 0);
    EXPECT_EQ (slot.landing.load(), 7000);
}

TEST (BypassFlags, ARefusedChangeWaitsForItsRecallToLandAndIsThenPublishedAfterTheBlock)
{
    PlainBlock memory{PlainBlock::Layout::asCreated};
    auto& block = memory.block();
    PendingCounters epoch;
    BypassFlags flags (epoch);
    stamp (block.bypassFlags[1], false, 5000, 9);
    memory.stageRecall (9);

    // Slot 1 is held by recall 9, so this change cannot go out at 5200 and is kept as a pending
    // record.
    flags.publishShared (block, BypassFlagKind::stereoChain, true, 5200);
    ASSERT_TRUE (flags.hasPendingRecord (BypassFlagKind::stereoChain));

    flags.flushPending (block, 9, 5512, false);
    EXPECT_TRUE (flags.hasPendingRecord (BypassFlagKind::stereoChain)) << "the recall has not landed";
    EXPECT_EQ (block.bypassFlags[1].landing.load(), 5000);

    // With the recall landed, the change goes out at the position handed to the flush, 6024, and
    // not at its first landing of 5200, which has passed by then. It is written with generation 0,
    // as an ordinary change, and carries the value that was held back.
    flags.flushPending (block, 9, 6024, true);
    EXPECT_FALSE (flags.hasPendingRecord (BypassFlagKind::stereoChain));
    EXPECT_EQ (block.bypassFlags[1].landing.load(), 6024);
    EXPECT_EQ (block.bypassFlags[1].generation.load(), 0);
    EXPECT_NE (block.bypassFlags[1].word.load() & BypassFlagSlot::valueBit, 0u);
}

TEST (BypassFlags, APendingChangeIsDroppedByAnotherRecallOrANewEpoch)
{
    for (const bool byEpoch : {false, true})
    {
        SCOPED_TRACE (byEpoch ? "new epoch" : "another recall");
        PlainBlock memory{PlainBlock::Layout::asCreated};
        auto& block = memory.block();
        PendingCounters epoch;
        BypassFlags flags (epoch);
        stamp (block.bypassFlags[0], false, 5000, 9);
        memory.stageRecall (9);
        flags.publishShared (block, BypassFlagKind::bypass, true, 5200);
        ASSERT_TRUE (flags.hasPendingRecord (BypassFlagKind::bypass));

        // Both ways must discard the record without touching the slot. The flush passes true for
        // landed, but for recall 11 while the record waits for 9, so it may not publish. The epoch
        // is begun on the same counters that the flags were built with.
        if (byEpoch)
            flags.emptyPending (epoch.beginEpoch());
        else
            flags.flushPending (block, 11, 6000, true);
        EXPECT_FALSE (flags.hasPendingRecord (BypassFlagKind::bypass));
        EXPECT_EQ (block.bypassFlags[0].landing.load(), 5000) << "nothing was written for it";
    }
}

TEST (BypassFlags, TheOwnSlotComesFirstAndASwitchIsPendingOnlyWithinFourLeadsOrWhileItsRecallWaits)
{
    PlainBlock memory{PlainBlock::Layout::asCreated};
    auto& block = memory.block();
    PendingCounters epoch;
    BypassFlags flags (epoch);
    flags.clearSlots (&block);
    const BypassFlags::PendingWindow window{10000, 512, false};

    // The window starts at 10000 with a lead of 512, so its last sample is 10000 + 2048 = 12048.
    // That landing still counts as pending and 12049 does not.
    flags.publishLocal (BypassFlagKind::midSideChain, true, 10000 + 4 * 512);
    EXPECT_TRUE (flags.hasPending (&block, BypassFlagKind::midSideChain, 0, window));
    flags.publishLocal (BypassFlagKind::midSideChain, true, 10000 + 4 * 512 + 1);
    EXPECT_FALSE (flags.hasPending (&block, BypassFlagKind::midSideChain, 0, window)) << "beyond the window";

    // The own slot's landing is still beyond the window, so the answer now comes from the shared
    // slot. Having no landing yet, it is matched by generation: asking for 9 finds it, asking for
    // 8 does not.
    stamp (block.bypassFlags[2], true, SharedBlock::landsAnyTime, 9);
    EXPECT_TRUE (flags.hasPending (&block, BypassFlagKind::midSideChain, 9, window)) << "a recall waiting to be armed";
    EXPECT_FALSE (flags.hasPending (&block, BypassFlagKind::midSideChain, 8, window)) << "of another recall";

    // Both slots are due in the block from 10000 to 10255. One call gives one change, and the own
    // slot at offset 100 comes out before the shared one at offset 50, so the order is by source
    // and not by time.
    flags.publishLocal (BypassFlagKind::midSideChain, false, 10100);
    stamp (block.bypassFlags[2], true, 10050, 0);
    const auto due = flags.readChange (&block, BypassFlagKind::midSideChain, 10000, 256, 0);
    ASSERT_TRUE (due);
    EXPECT_EQ (due->offset, 100) << "the own slot";
    const auto next = flags.readChange (&block, BypassFlagKind::midSideChain, 10000, 256, 0);
    ASSERT_TRUE (next);
    EXPECT_EQ (next->offset, 50) << "then the shared one";

    flags.clearSlots (&block);
    EXPECT_FALSE (flags.readChange (&block, BypassFlagKind::midSideChain, 10000, 256, 0)) << "cleared is seen";
    EXPECT_FALSE (flags.hasPending (&block, BypassFlagKind::midSideChain, 0, window));
}

TEST (BypassFlags, WhateverBytesThePeerLeavesInTheSlotsAChangeLandsInsideTheBlockUnderTheExpectedGeneration)
{
    // The seed is fixed, so a failing round comes back on the next run.
    std::mt19937_64 random (20261229);
    PlainBlock memory{PlainBlock::Layout::asCreated};
    auto& block = memory.block();
    PendingCounters epoch;
    BypassFlags flags (epoch);
    auto* bytes = reinterpret_cast<unsigned char*> (&block.bypassFlags);
    int taken = 0;
    for (int round = 0; round < 20000; ++round)
    {
        for (std::size_t i = 0; i < sizeof (block.bypassFlags); ++i)
            bytes[i] = static_cast<unsigned char> (random());
        // Random bytes often leave the writer-inside bit set, and such a slot is refused before
        // its landing is looked at. Clearing it in even rounds gets the other fields read; odd
        // rounds keep whatever came up.
        if (round % 2 == 0)
            for (auto& slot : block.bypassFlags)
                slot.word.fetch_and (~BypassFlagSlot::writerInsideBit);
        // Positions near both ends of the timeline, and small landings, so that every comparison is met.
        const std::int64_t positions[] = {0, -4096, std::numeric_limits<std::int64_t>::max() - 1000,
                                          std::numeric_limits<std::int64_t>::min() + 100,
                                          static_cast<std::int64_t> (random() % 100000)};
        const auto position = positions[round % 5];
        if (round % 3 == 0)
        {
            // A random 64-bit landing would hardly ever fall in a block, so every third round aims
            // one slot near the position: round 0 slot 0, round 3 slot 1, round 6 slot 2. The
            // added 0 to 511 cannot overflow, as the highest position lies 1000 below the maximum.
            auto& slot = block.bypassFlags[(round / 3) % 3];
            slot.landing.store (position + static_cast<std::int64_t> (random() % 512));
            slot.generation.store (static_cast<std::int32_t> (random() % 3));
        }
        // Lengths run from 1 to 2048, so at the highest position the end of a block can lie past
        // the largest 64-bit value.
        const int length = 1 + static_cast<int> (random() % 2048);
        const auto expected = static_cast<std::uint32_t> (random() % 3);

        for (const auto kind : {BypassFlagKind::bypass, BypassFlagKind::stereoChain, BypassFlagKind::midSideChain})
            if (const auto due = flags.readChange (&block, kind, position, length, expected))
            {
                ++taken;
                ASSERT_GE (due->offset, 0);
                ASSERT_LT (due->offset, length);
                ASSERT_LE (due->value, 1);
                // A change of a recall other than the expected one must not come out, whatever the
                // bytes say.
                ASSERT_TRUE (due->generation == 0 || static_cast<std::uint32_t> (due->generation) == expected);
            }
    }
    // Without this count the test would also pass if no change were ever taken and the checks
    // above never ran.
    EXPECT_GT (taken, 100) << "the bytes reached the landing rules";
}
