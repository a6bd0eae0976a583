/*
 * Checks the gain stages against a plain double-precision model, and the short fade-out against
 * its formula. The in end and the out end run their two stages in opposite orders, so the out end
 * can undo the in end from the inside outwards. The combined form for one instance must give the
 * same result as two paired ends.
 */
#include "engine/Stages.h"
#include "engine/FadeOut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Brennick;

namespace
{
struct Model
{
    double l, r;
};

Model modelLeftRight (Model x, double gL, double gR)
{
    return {x.l * gL, x.r * gR};
}

Model modelMidSide (Model x, double gM, double gS)
{
    // Mid is half the sum and side half the difference, so with both gains at 1 the sum m + s is l
    // again and m - s is r.
    const double m = (x.l + x.r) / 2 * gM, s = (x.l - x.r) / 2 * gS;
    return {m + s, m - s};
}

// The pair in double precision: the in end's two stages, then the out end's in the reverse order.
Model modelPair (Model x, const StageGains& in, const StageGains& out, bool midSideFirst)
{
    if (midSideFirst)
        return modelMidSide (
            modelLeftRight (modelLeftRight (modelMidSide (x, in.mid, in.side), in.left, in.right), out.left, out.right),
            out.mid, out.side);
    return modelLeftRight (
        modelMidSide (modelMidSide (modelLeftRight (x, in.left, in.right), in.mid, in.side), out.mid, out.side),
        out.left, out.right);
}
}

TEST (Stages, BothHalvesMatchTheTwoEndsOfThePair)
{
    // The two ends are not reciprocals, so a swapped stage or a wrong order changes the result
    // instead of cancelling out.
    const StageGains in{2.0f, 0.5f, 1.5f, 0.25f};
    const StageGains out{0.8f, 3.0f, 0.7f, 1.25f};
    for (const bool order : {false, true})
        for (const Frame x : {Frame{1.0f, 0.0f}, Frame{0.3f, -0.7f}, Frame{-0.25f, 0.5f}})
        {
            const Frame y = applyBothHalves (x, in, out, order);
            const Model m = modelPair ({x.left, x.right}, in, out, order);
            EXPECT_NEAR (y.left, m.l, 1e-6) << order;
            EXPECT_NEAR (y.right, m.r, 1e-6) << order;

            // The same two ends, each running its own stages as a paired instance does.
            const Frame paired = applyOwnStages (applyOwnStages (x, in, order), out, ! order);
            EXPECT_NEAR (paired.left, m.l, 1e-6);
            EXPECT_NEAR (paired.right, m.r, 1e-6);
        }
}

TEST (Stages, UnityIsBitExactInEitherOrder)
{
    for (const bool order : {false, true})
        for (const Frame x : {Frame{1.0f, 1.0e-8f}, Frame{0.1f, 0.3f}, Frame{-1.0e-30f, 3.0e5f}})
        {
            // Passing unity through float mid/side sums would not be exact: 1 + 1e-8 rounds to 1,
            // mid and side both become 0.5, and the right channel comes back as 0.
            const Frame y = applyBothHalves (x, StageGains::unity(), StageGains::unity(), order);
            EXPECT_EQ (y.left, x.left);
            EXPECT_EQ (y.right, x.right);
        }
}

TEST (Stages, APairedOutEndUndoesItsInEnd)
{
    const float up = std::pow (10.0f, 6.0f / 20.0f), down = std::pow (10.0f, -6.0f / 20.0f);
    const Frame y = applyOwnStages (applyOwnStages ({0.5f, 0.0f}, {up, 1, 1, 1}, false), {down, 1, 1, 1}, true);
    EXPECT_NEAR (y.left, 0.5f, 1e-6f);
    EXPECT_EQ (y.right, 0.0f);
}

TEST (FadeOut, FallsLinearlyOverThirtyTwoSamplesThenIsSilent)
{
    for (const int n : {1, 10, 32, 100})
    {
        std::vector<float> left (static_cast<std::size_t> (n), 1.0f), right = left;
        fadeOutLinear32 (left.data(), right.data(), n);
        const int a = std::min (n, 32);
        for (int i = 0; i < n; ++i)
        {
            // With n = 10 the divisor is 9, so sample 3 is 1 - 3/9, about 0.667, and sample 9 is
            // 0. With n = 100 the ramp reaches 0 at sample 31. One sample has no slope, as a - 1
            // would be 0, and is silenced.
            const float expected =
                (n >= 2 && i < a) ? 1.0f - static_cast<float> (i) / static_cast<float> (a - 1) : 0.0f;
            EXPECT_FLOAT_EQ (left[static_cast<std::size_t> (i)], expected) << n << " " << i;
            EXPECT_EQ (right[static_cast<std::size_t> (i)], left[static_cast<std::size_t> (i)]);
        }
        EXPECT_EQ (left.back(), 0.0f);
    }
}
