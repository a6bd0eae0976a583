/*
 * Renders whole blocks through the gain path and checks the samples, the returned levels and the
 * ramps left behind. Each test sets targets on a rig, lets the ramps jump there or leaves them
 * moving, fills a setup and calls renderGainPath, which works on the left and right buffers in
 * place. Rendering also moves the rig's ramps on, so two renders can be compared only when each
 * has a rig of its own in the same starting state.
 */
#include "engine/GainPath.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Brennick;

namespace
{
/** A landing hook that lands nothing: it sends the block down the one-sample-at-a-time rule. */
struct NoLandings final : LandingHook
{
    void landAt (int) noexcept override {}
};

// The state that renderGainPath carries from block to block. Ramps and meters get their sample
// rate before use, as slew steps depend on it.
struct Rig
{
    GainRamps ramps;
    StageOrderMorph morph;
    Meters meters;

    Rig()
    {
        ramps.setSampleRate (48000.0);
        meters.setSampleRate (48000.0);
    }

    // Sets targets only: until jumpToTargets is called, the outputs stay where they were and slew
    // from there during the render.
    void target (const StageGains& own, const StageGains& partner, float trim, float remTrim)
    {
        ramps.setOwnTargets (own);
        ramps.setPartnerTargets (partner);
        ramps.trim.setTarget (trim);
        ramps.remTrim.setTarget (remTrim);
    }
};

std::vector<float> noise (int n, unsigned seed)
{
    // A fixed seed gives the same samples on each call, so a failure can be repeated; the two
    // channels use different seeds so that a swap of left and right would show.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    std::vector<float> samples (static_cast<std::size_t> (n));
    for (auto& s : samples)
        s = sample (random);
    return samples;
}
}

// Steady and moving blocks take the fast loops; they must give the per-sample rule's samples bit for bit.
TEST (GainPath, BlockLoopsGiveThePerSampleRulesSamples)
{
    const StageGains own{2.0f, 0.7f, 1.3f, 0.4f}, partner{0.6f, 1.8f, 0.9f, 2.5f};
    for (const bool order : {false, true})
        for (const bool paired : {false, true})
            for (const bool moving : {false, true})
            {
                Rig fast, reference;
                for (Rig* rig : {&fast, &reference})
                {
                    rig->target (own, partner, 1.5f, 0.8f);
                    // Without the jump, the ramps are still on their way from their starting gains
                    // when the block begins, which gives the moving case.
                    if (! moving)
                        rig->ramps.jumpToTargets();
                }
                GainPathSetup setup;
                setup.numSamples = 700;
                setup.stageOrder = order;
                setup.pairActive = paired;
                setup.role = paired ? 2 : 1;

                auto left = noise (700, 1), right = noise (700, 2);
                auto refLeft = left, refRight = right;
                const auto levels =
                    renderGainPath (fast.ramps, fast.morph, fast.meters, left.data(), right.data(), setup);
                NoLandings noLandings;
                // The first render ran without this hook. Setting it now, on the same setup,
                // leaves the path through the code as the only difference between the two renders.
                setup.landings = &noLandings;
                const auto refLevels = renderGainPath (reference.ramps, reference.morph, reference.meters,
                                                       refLeft.data(), refRight.data(), setup);
                ASSERT_EQ (left, refLeft) << order << paired << moving;
                ASSERT_EQ (right, refRight);
                EXPECT_EQ (levels.peakLeft, refLevels.peakLeft);
                EXPECT_EQ (levels.rmsRight, refLevels.rmsRight);
                // The ramps must also end alike, or the next block would start from different
                // gains.
                EXPECT_EQ (fast.ramps.ownOutputs().left, reference.ramps.ownOutputs().left);
            }
}

TEST (GainPath, MeasuresTheInputAfterTheTrim)
{
    Rig rig;
    rig.target ({}, {}, 2.0f, 1.0f);
    rig.ramps.jumpToTargets();
    std::vector<float> left (256, 0.25f), right (256, -0.5f);
    GainPathSetup setup;
    setup.numSamples = 256;
    const auto levels = renderGainPath (rig.ramps, rig.morph, rig.meters, left.data(), right.data(), setup);
    // The trim of 2 stands from the first sample, so 0.25 is measured as 0.5, and -0.5 as a peak
    // of 1.0 because peaks are magnitudes.
    EXPECT_EQ (levels.peakLeft, 0.5f);
    EXPECT_EQ (levels.peakRight, 1.0f);
    EXPECT_FLOAT_EQ (levels.rmsLeft, 0.5f);
}

// An end that does not own the pair plays its own stages at unity, except the lanes that follow the peer's
// trajectories: those play their mirror ramps.
TEST (GainPath, AFollowedLanePlaysItsMirrorAlsoWhereTheOwnStagesStandAtUnity)
{
    for (const bool owns : {true, false})
    {
        SCOPED_TRACE (owns ? "owns the stage gains" : "does not own them");
        Rig rig;
        rig.target ({2.0f, 0.7f, 1.0f, 1.0f}, {}, 1.0f, 1.0f);
        rig.ramps.jumpToTargets();
        // Lane 0 is the left one. Its mirror is set to 0.25, far from the own gain of 2, so the
        // output tells which ramp was played: 0.5 * 0.25 = 0.125 against 1.0.
        rig.ramps.mirror[0].reset (0.25f);
        GainPathSetup setup;
        setup.numSamples = 64;
        setup.role = 2;
        setup.pairActive = true;
        setup.ownsStageGains = owns;
        setup.followingLanes = 0b0001;

        std::vector<float> left (64, 0.5f), right (64, -0.5f);
        renderGainPath (rig.ramps, rig.morph, rig.meters, left.data(), right.data(), setup);
        EXPECT_FLOAT_EQ (left.back(), 0.5f * 0.25f) << "left plays its mirror";
        // The right lane is not followed, so it depends on ownership: -0.35 with its own gain of
        // 0.7, or -0.5 unchanged at unity.
        EXPECT_FLOAT_EQ (right.back(), owns ? -0.5f * 0.7f : -0.5f);
        EXPECT_EQ (rig.ramps.ownOutputs().left, 0.25f) << "the own ramp went along with the mirror";
    }
}
