/*
 * Stages a recall in a shared block held in ordinary memory and checks what commonRecallLanding
 * and relandRecall make of it. The stage helper writes one generation and landing into the flags
 * and lanes; the tests then change single slots from outside and ask again. A snapshot of the
 * slots' words shows whether a call wrote anything.
 */
#include "link/realtime/RecallTables.h"
#include "link/realtime/FlagSlotAccess.h"
#include "link/realtime/PlainBlock.h"

#include <gtest/gtest.h>

using namespace Brennick;
using Brennick::Testing::PlainBlock;

namespace
{
/** Stages recall `generation` at `landing` in all thirteen slots, as a committed recall leaves them. */
void stage (IpcSharedBlock& block, std::uint32_t generation, std::int64_t landing)
{
    for (auto& flag : block.bypassFlags)
    {
        // A failed assertion returns only from this helper, so the calling test carries on with a
        // partly staged block.
        auto entered = FlagSlots::enter (flag);
        ASSERT_TRUE (entered);
        flag.landing.store (landing);
        flag.generation.store (static_cast<std::int32_t> (generation));
        FlagSlots::leave (*entered, true);
    }
    for (auto& lane : block.lanes)
    {
        // The word is odd while the fields change and even again afterwards: from 4 it goes to 5
        // and then to 6.
        const auto word = lane.sequence.load();
        lane.sequence.store (word + 1);
        lane.landing.store (landing);
        lane.generation.store (static_cast<std::int32_t> (generation));
        lane.sequence.store (word + 2);
    }
}

struct Words
{
    std::array<std::uint32_t, 3> flags;
    std::array<std::uint32_t, 10> lanes;
    bool operator== (const Words&) const = default;
};

Words wordsOf (const IpcSharedBlock& block)
{
    Words words{};
    for (std::size_t i = 0; i < 3; ++i)
        words.flags[i] = block.bypassFlags[i].word.load();
    for (std::size_t i = 0; i < 10; ++i)
        words.lanes[i] = block.lanes[i].sequence.load();
    return words;
}
}

TEST (RecallTables, AStagedRecallHasOneLandingOnlyWhileEverySlotCarriesItAtTheSamePosition)
{
    PlainBlock memory{PlainBlock::Layout::asCreated};
    auto& block = memory.block();
    const auto tables = RecallTables::of (block);
    stage (block, 9, 12000);
    EXPECT_EQ (commonRecallLanding (tables, 9), 12000);
    EXPECT_FALSE (commonRecallLanding (tables, 8)) << "another recall";

    // Each change is undone before the next one, so every refusal has a single cause.
    block.lanes[7].landing.store (12001);
    EXPECT_FALSE (commonRecallLanding (tables, 9)) << "one lane lands elsewhere";
    block.lanes[7].landing.store (12000);
    block.bypassFlags[2].generation.store (0);
    EXPECT_FALSE (commonRecallLanding (tables, 9)) << "an ordinary change overwrote one flag";
    block.bypassFlags[2].generation.store (9);
    block.lanes[3].sequence.fetch_add (1);
    EXPECT_FALSE (commonRecallLanding (tables, 9)) << "a lane is being written";
}

TEST (RecallTables, ReLandingMovesEverySlotAndRaisesEveryWordOrLeavesThemAllAsTheyWere)
{
    PlainBlock memory{PlainBlock::Layout::asCreated};
    auto& block = memory.block();
    const auto tables = RecallTables::of (block);
    // A recall that lands at any time also counts as staged and may be given a position.
    stage (block, 9, SharedBlock::landsAnyTime);
    const auto before = wordsOf (block);

    ASSERT_TRUE (relandRecall (tables, 9, 20000));
    EXPECT_EQ (commonRecallLanding (tables, 9), 20000);
    const auto after = wordsOf (block);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ (after.flags[i], before.flags[i] + BypassFlagSlot::counterStep) << "value kept, counter raised";
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ (after.lanes[i], before.lanes[i] + 2);

    EXPECT_TRUE (relandRecall (tables, 9, 20000)) << "already there";
    EXPECT_EQ (wordsOf (block), after) << "and nothing written";

    // The snapshot is taken after the spoiling, so it holds the spoilt word too. Once mended, the
    // common landing must still be 20000, which shows that no slot kept the refused 30000.
    const auto refuse = [&] (const char* what, auto spoil, auto mend)
    {
        SCOPED_TRACE (what);
        spoil();
        const auto held = wordsOf (block);
        EXPECT_FALSE (relandRecall (tables, 9, 30000));
        EXPECT_EQ (wordsOf (block), held) << "every slot released as it was";
        mend();
        EXPECT_EQ (commonRecallLanding (tables, 9), 20000);
    };
    refuse (
        "a lane of another recall", [&] { block.lanes[9].generation.store (8); },
        [&] { block.lanes[9].generation.store (9); });
    refuse (
        "a flag landing elsewhere", [&] { block.bypassFlags[1].landing.store (1); },
        [&] { block.bypassFlags[1].landing.store (20000); });
    // One step makes the word odd, as if a write had never ended; the second step makes it even
    // again, two above where it began.
    refuse (
        "a lane a writer died inside", [&] { block.lanes[5].sequence.fetch_add (1); },
        [&] { block.lanes[5].sequence.fetch_add (1); });
    EXPECT_FALSE (relandRecall (tables, 0, 30000)) << "no recall";

    // Here all slots agree on generation 9 and on the landing, so the refusal comes from the
    // landing's value alone.
    stage (block, 9, SharedBlock::noLanding);
    EXPECT_FALSE (relandRecall (tables, 9, 30000)) << "a landing that is neither a position nor any time";
}
