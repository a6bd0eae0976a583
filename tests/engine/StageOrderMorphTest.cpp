/*
 * Checks the crossfade between the two orders of the left/right and mid/side stages. A change is
 * begun with a context, then advanced by one call per sample with its position, until the new
 * order is the applied one. It starts at once or waits for a landing position, and can turn back
 * midway. At 48 kHz the two milliseconds are 96 samples, the figure behind most of the numbers
 * here.
 */
#include "engine/StageOrderMorph.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Brennick;

namespace
{
// The out end undoes the in end's left/right gains but not its mid/side gains, so the order is
// audible: for x the left output is about 0.334 with left/right first and 0.2875 with mid/side
// first.
const StageGains in{2.0f, 0.5f, 1.5f, 0.25f};
const StageGains out{0.5f, 2.0f, 1.0f, 1.0f};
const Frame x{0.4f, -0.1f};

// A landing of -1 means that none is set and the change may start at once.
StageOrderContext standAloneAt (std::int64_t position, std::int64_t landing = -1)
{
    StageOrderContext context;
    context.position = position;
    context.sampleRate = 48000.0;
    context.preparedBlockSize = 512;
    context.landingPosition = landing;
    return context;
}

/** Samples until the crossfade ends, from `position`. */
int runUntilDone (StageOrderMorph& morph, std::int64_t position)
{
    int samples = 0;
    // The limit ends the loop if a crossfade never finishes, so the count check fails instead of
    // the test hanging.
    while (morph.isRunning() && samples < 100000)
        morph.stageOrderSample (position + samples++, x, in, out, false, 1);
    return samples;
}
}

TEST (StageOrderMorph, CrossfadesOverTwoMillisecondsFromTheOldOrderToTheNew)
{
    StageOrderMorph morph;
    morph.prepare (false);
    morph.beginStageOrderChange (true, standAloneAt (0));
    const Frame first = morph.stageOrderSample (0, x, in, out, false, 1);
    EXPECT_FLOAT_EQ (morph.progress(), 1.0f / 96.0f);

    const Frame before = applyBothHalves (x, in, out, false), after = applyBothHalves (x, in, out, true);
    EXPECT_NEAR (first.left, before.left + (after.left - before.left) / 96.0f, 1e-6f);
    EXPECT_EQ (1 + runUntilDone (morph, 1), 96) << "the new order is in force from the 96th sample";
    EXPECT_TRUE (morph.appliedOrder());
}

TEST (StageOrderMorph, AnAnchoredChangeHoldsTheOldOrderUntilItsLanding)
{
    StageOrderMorph morph;
    morph.prepare (false);
    morph.beginStageOrderChange (true, standAloneAt (5000, 6000));
    EXPECT_EQ (morph.anchor(), 6000);
    for (std::int64_t p = 5000; p < 6000; ++p)
        morph.stageOrderSample (p, x, in, out, false, 1);
    EXPECT_EQ (morph.progress(), 0.0f);
    EXPECT_EQ (runUntilDone (morph, 6000), 97) << "positions 6000 to 6096";

    StageOrderMorph far;
    far.prepare (false);
    // 60000 samples are 1.25 s at 48 kHz, so the change goes ahead without an anchor.
    far.beginStageOrderChange (true, standAloneAt (0, 60000));
    EXPECT_EQ (far.anchor(), -1) << "a landing further than a second away is ignored";
}

TEST (StageOrderMorph, TurnsRoundWhenTheOrderChangesBackMidway)
{
    StageOrderMorph morph;
    morph.prepare (false);
    morph.beginStageOrderChange (true, standAloneAt (0));
    for (int i = 0; i < 40; ++i)
        morph.stageOrderSample (i, x, in, out, false, 1);
    morph.beginStageOrderChange (false, standAloneAt (40));
    // Progress now counts towards the old order: 40 of 96 done becomes 56 of 96, about 0.583, the
    // same mix seen from the other side, so the output does not jump.
    EXPECT_NEAR (morph.progress(), 1.0f - 40.0f / 96.0f, 1e-6f);
    runUntilDone (morph, 40);
    EXPECT_FALSE (morph.appliedOrder());
}

TEST (StageOrderMorph, SplitsTheLeftRightGainAcrossTheMidSideStage)
{
    const StageGains own{4.0f, 1.0f, 1.0f, 1.0f};
    // At h = 0.5 the left gain of 4 is applied as 2 before and 2 after the unity mid/side stage.
    const Frame half = StageOrderMorph::splitStage ({1.0f, 0.0f}, own, 0.5, 1);
    EXPECT_NEAR (half.left, 4.0f, 1e-6f);
    for (const int role : {1, 2})
        for (const double h : {0.0, 1.0})
        {
            const StageGains g{2.0f, 0.5f, 1.5f, 0.25f};
            // The ends run opposite orders: for role 1, h = 1 is mid/side first, while for role 2
            // that is h = 0.
            const bool midSideFirst = (h == 1.0) == (role == 1);
            const Frame split = StageOrderMorph::splitStage (x, g, h, role);
            const Frame staged = applyOwnStages (x, g, midSideFirst);
            EXPECT_NEAR (split.left, staged.left, 1e-6f) << role << h;
            EXPECT_NEAR (split.right, staged.right, 1e-6f) << role << h;
        }
}

TEST (StageOrderMorph, TheOutEndDucksAroundAPairedChange)
{
    StageOrderMorph morph;
    morph.prepare (false);
    auto context = standAloneAt (1000);
    context.pairActive = true;
    context.role = 2;
    morph.beginStageOrderChange (true, context);

    // The duck ends at 2120: it falls from 1 to 0.5 over 1000 to 1096, stays there until 2024 and
    // rises again over the last 96 samples.
    const std::int64_t end = 1000 + 96 + 1024;
    EXPECT_EQ (morph.duckGain (999), 1.0f);
    EXPECT_EQ (morph.duckGain (1000), 1.0f);
    EXPECT_NEAR (morph.duckGain (1048), 0.75f, 1e-6f);
    EXPECT_EQ (morph.duckGain (1096), 0.5f);
    EXPECT_EQ (morph.duckGain (end - 96), 0.5f);
    EXPECT_NEAR (morph.duckGain (end - 48), 0.75f, 1e-6f);
    EXPECT_EQ (morph.duckGain (end), 1.0f);
    EXPECT_EQ (morph.duckGain (end + 1), 1.0f);
    EXPECT_FALSE (morph.hasDuck());
}
