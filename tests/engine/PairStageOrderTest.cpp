/*
 * Follows one channel swap through both ends of a pair, from the agreement on a landing position
 * to the last sample of the crossfade. Two ParameterSets settle the landing through the views they
 * have of each other, and two StageOrderMorph objects then switch at it. The in end's output feeds
 * the out end sample by sample, and the result must equal the input throughout, also while the
 * order is changing.
 */
#include "engine/ParameterSets.h"
#include "engine/StageOrderMorph.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Brennick;

namespace
{
constexpr std::int64_t changeBlock = 10000;
constexpr int blockSize = 256;

// The context keeps a pointer to peer, so pass a named view that lives until publish has returned.
PublishContext blockOf (int role, const PeerSetView& peer)
{
    PublishContext context;
    context.position = changeBlock;
    context.preparedBlockSize = blockSize;
    context.nowMs = 1000.0;
    context.role = role;
    context.linked = true;
    context.peer = &peer;
    return context;
}

StageOrderContext pairedAt (int role, std::int64_t landing)
{
    StageOrderContext context;
    context.position = changeBlock;
    context.sampleRate = 48000.0;
    context.preparedBlockSize = blockSize;
    context.pairActive = true;
    context.role = role;
    context.landingPosition = landing;
    return context;
}
}

TEST (PairStageOrder, BothEndsCrossfadeOnTheSameSamplesAndTheStagesKeepCancelling)
{
    ParameterSnapshot values;
    ParameterSets in (values), out (values);
    values[Param::swapChannels] = 1.0f;

    // The in end sees the out end's live change and commits with a landing; the out end follows at that landing.
    const PeerSetView outSeenByIn{2, true, false, -1, false};
    in.publish (values, blockOf (1, outSeenByIn));
    ASSERT_TRUE (in.desired().on (Param::swapChannels));
    const PeerSetView inSeenByOut{1, true, true, in.swapLandingPosition(), false};
    out.publish (values, blockOf (2, inSeenByOut));
    ASSERT_TRUE (out.desired().on (Param::swapChannels));
    ASSERT_EQ (in.swapLandingPosition(), changeBlock + 2 * blockSize);
    ASSERT_EQ (out.swapLandingPosition(), in.swapLandingPosition());

    StageOrderMorph inMorph, outMorph;
    inMorph.prepare (false);
    outMorph.prepare (false);
    inMorph.beginStageOrderChange (in.stageOrderFlag(), pairedAt (1, in.swapLandingPosition()));
    outMorph.beginStageOrderChange (out.stageOrderFlag(), pairedAt (2, out.swapLandingPosition()));
    ASSERT_EQ (inMorph.anchor(), changeBlock + 2 * blockSize);
    ASSERT_EQ (outMorph.anchor(), inMorph.anchor());

    const StageGains inGains{2.0f, 0.7f, 0.5f, 1.8f};
    // Each out gain is the reciprocal of the in gain of the same stage, so any difference from the
    // input comes from the order or the timing of the stages.
    const StageGains outGains{1.0f / inGains.left, 1.0f / inGains.right, 1.0f / inGains.mid, 1.0f / inGains.side};
    const Frame x{0.4f, -0.15f};
    double worst = 0.0;
    int samples = 0;
    // Runs until both morphs have stopped. The landing is 512 samples ahead and 2 ms at 48 kHz are
    // 96 more; with the closing sample the count is 609. The bound of 4000 ends the test if a
    // morph never stops.
    for (std::int64_t p = changeBlock; inMorph.isRunning() || outMorph.isRunning(); ++p, ++samples)
    {
        ASSERT_LT (samples, 4000);
        // Compared before either end renders position p, while both have processed the same number
        // of samples.
        EXPECT_EQ (inMorph.progress(), outMorph.progress()) << p;
        const Frame chain = inMorph.stageOrderSample (p, x, inGains, outGains, true, 1);
        const Frame back = outMorph.stageOrderSample (p, chain, outGains, inGains, true, 2);
        worst = std::max ({worst, std::abs (static_cast<double> (back.left) - x.left),
                           std::abs (static_cast<double> (back.right) - x.right)});
    }
    EXPECT_EQ (samples, 2 * blockSize + 96 + 1) << "the old order holds until the landing, then 2 ms of crossfade";
    EXPECT_LT (worst, 1e-6) << "the two ends undo each other at every sample of the change";
}
