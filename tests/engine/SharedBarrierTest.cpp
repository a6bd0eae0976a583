#include "engine/SharedBarrier.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Brennick;

namespace
{
/** One staged recall of the pair, as both ends find it in their shared block. */
struct StagedRecall final : StagedRecalls
{
    std::uint32_t generation = 0;
    std::optional<std::int64_t> landing;
    std::int64_t lead = 1024;

    std::optional<std::int64_t> recallLanding (std::uint32_t g) noexcept override
    {
        return g == generation ? landing : std::nullopt;
    }
    bool relandLocal (std::uint32_t, std::int64_t) noexcept override { return false; }
    bool relandShared (std::uint32_t g, std::int64_t position) noexcept override
    {
        if (g != generation)
            return false;
        landing = position;
        return true;
    }
    std::uint32_t localRecallGeneration() noexcept override { return 0; }
    std::uint32_t armedRecallGeneration() noexcept override { return generation; }
    bool blockMapped() noexcept override { return true; }
    std::int64_t laneLeadSamples() noexcept override { return lead; }
};

constexpr int blockSize = 256;

BarrierQuestion question (std::uint32_t g, bool ready, std::int64_t position, PendingChange::Token token = 0,
                          std::uint32_t lastLanded = 0)
{
    BarrierQuestion q;
    q.generation = g;
    q.commitNow = ready;
    q.position = position;
    q.numSamples = blockSize;
    q.linked = true;
    q.pendingToken = token;
    q.lastLanded = lastLanded;
    return q;
}
}

TEST (SharedBarrier, ARecallLandsAtOneSampleOnceBothEndsAreReady)
{
    // The out end is busy (a crossfade) for its first blocks; the in end is ready from the start. The recall may
    // land at neither end before both are ready, and then lands on the same block at both.
    StagedRecall block;
    block.generation = 7;
    block.landing = 2 * blockSize;
    PendingChange inTokens, outTokens;
    const auto inToken = inTokens.post (7, 1);
    const auto outToken = outTokens.post (7, 1);
    SharedBarrier in, out;

    const int outBusyUntil = 6;
    std::optional<int> landedIn, landedOut;
    std::uint32_t lastLandedIn = 0, lastLandedOut = 0;
    for (int index = 0; index < 40 && ! (landedIn && landedOut); ++index)
    {
        const std::int64_t position = static_cast<std::int64_t> (index) * blockSize;
        const bool inHolds = in.commitSharedBarrier (question (7, true, position, inToken, lastLandedIn), block);
        const bool outHolds =
            out.commitSharedBarrier (question (7, index >= outBusyUntil, position, outToken, lastLandedOut), block);
        const bool due = block.landing && *block.landing >= position && *block.landing < position + blockSize;
        if (due && ! landedIn && ! inHolds)
        {
            landedIn = index;
            lastLandedIn = 7;
        }
        if (due && ! landedOut && ! outHolds)
        {
            landedOut = index;
            lastLandedOut = 7;
        }
        EXPECT_FALSE (due && index < outBusyUntil) << "block " << index << ": the recall must wait for the busy end";
    }
    ASSERT_TRUE (landedIn && landedOut);
    EXPECT_EQ (*landedIn, *landedOut);
    EXPECT_GE (*landedIn, outBusyUntil);
    EXPECT_EQ (in.armedGeneration(), 0u);
    EXPECT_EQ (out.armedGeneration(), 0u);
}

TEST (SharedBarrier, LetsARecallThroughWhenNothingWaitsAtIt)
{
    StagedRecall block;
    SharedBarrier barrier;
    EXPECT_FALSE (barrier.commitSharedBarrier (question (0, false, 0), block)) << "no recall";
    auto unlinked = question (3, false, 0);
    unlinked.linked = false;
    EXPECT_FALSE (barrier.commitSharedBarrier (unlinked, block)) << "no link";

    EXPECT_TRUE (barrier.commitSharedBarrier (question (3, false, 0), block)) << "a recall with no landing is held";
    EXPECT_EQ (barrier.armedGeneration(), 3u);
    EXPECT_TRUE (barrier.commitSharedBarrier (question (3, true, blockSize), block))
        << "armed and ready, with no landing staged, it commits";

    EXPECT_FALSE (barrier.commitSharedBarrier (question (3, false, 2 * blockSize, 0, 3), block))
        << "a recall this end has landed is not held again";
    EXPECT_EQ (barrier.armedGeneration(), 0u);
}

TEST (SharedBarrier, ANewRecallWhileAnotherIsArmedIsRecordedAsAConflict)
{
    StagedRecall block;
    SharedBarrier barrier;
    barrier.commitSharedBarrier (question (5, false, 0), block);
    EXPECT_FALSE (barrier.commitSharedBarrier (question (6, true, blockSize), block));
    EXPECT_TRUE (barrier.conflict().raised);
    EXPECT_EQ (barrier.conflict().armedGeneration, 5u);
    EXPECT_EQ (barrier.conflict().newGeneration, 6u);
    EXPECT_EQ (barrier.armedGeneration(), 0u);
}

TEST (SharedBarrier, ARecallItParkedLandsWhenReadyEvenAfterItsPendingCommitIsGone)
{
    // The barrier parks a staged recall at "any time" while its end is busy. Should the pending commit end
    // meanwhile, nothing else gives the recall a landing, and its entries would hold their lanes for good.
    StagedRecall block;
    block.generation = 9;
    block.landing = 4 * blockSize;
    PendingChange tokens;
    const auto token = tokens.post (9, 1);
    SharedBarrier barrier;

    EXPECT_TRUE (barrier.commitSharedBarrier (question (9, false, 0, token), block));
    ASSERT_EQ (block.landing, StagedRecalls::anyTime) << "parked while the end is busy";

    const std::int64_t position = 8 * blockSize;
    barrier.commitSharedBarrier (question (9, true, position), block);
    EXPECT_EQ (block.landing, position + block.lead) << "the barrier that parked it lands it";

    const std::int64_t later = position + 2 * block.lead;
    barrier.commitSharedBarrier (question (9, true, later), block);
    EXPECT_EQ (block.landing, position + block.lead) << "and lands it once";
}

TEST (SharedBarrier, GivesUpARecallWhoseLandingStaysMissing)
{
    // A landing missing for a block is a writer inside the recall's slots, and the barrier waits. A landing that
    // stays missing never comes back: held or committed on, the recall would keep every later lane change out.
    for (const bool ready : {false, true})
    {
        SCOPED_TRACE (ready ? "ready" : "busy");
        StagedRecall block;
        block.generation = 4;
        SharedBarrier barrier;
        ASSERT_TRUE (barrier.commitSharedBarrier (question (4, false, 0), block));

        int blocksHeld = 1;
        std::int64_t position = blockSize;
        for (; blocksHeld < 40 && barrier.commitSharedBarrier (question (4, ready, position), block); ++blocksHeld)
            position += blockSize;
        EXPECT_GE (blocksHeld, 2);
        EXPECT_LE (blocksHeld, 8) << "given up within the blocks in which a late lane change still lands";
        EXPECT_EQ (barrier.armedGeneration(), 0u);
        for (int i = 0; i < 32; ++i, position += blockSize)
            EXPECT_FALSE (barrier.commitSharedBarrier (question (4, i % 2 == 0, position), block));

        block.landing = position + block.lead;
        EXPECT_TRUE (barrier.commitSharedBarrier (question (4, false, position), block))
            << "a recall whose landing shows again is held as any other";
    }
}
