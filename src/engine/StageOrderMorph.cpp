/*
 * Runs the change of stage order sample by sample. A change records the old order and starts a
 * progress from 0 to 1, which the per-sample call advances and turns either into a mix of both
 * orders or, when paired, into a split of the left/right gain. Progress counts up freely or is
 * read from the distance to an anchor on the timeline. The change must be announced before the
 * block's samples, because it also stores the sample rate that the crossfade and the duck use.
 */
#include "engine/StageOrderMorph.h"

#include "support/EnvToggles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Brennick
{

void StageOrderMorph::prepare (bool order) noexcept
{
    appliedStageOrder = morphFromOrder = order;
    morphActive = false;
    morphProgress = 0.0f;
    forgetPositions();
}

// The stored positions mean nothing on a restarted timeline. A crossfade still running keeps its
// progress and goes on unanchored, adding one step per sample.
void StageOrderMorph::forgetPositions() noexcept
{
    morphAnchor = duckStart = duckEnd = -1;
}

// Crossfade length plus two blocks: at 48 kHz with 512-sample blocks, 96 + 1024 = 1120 samples.
std::int64_t StageOrderMorph::duckTail (double rate, int preparedBlockSize) noexcept
{
    return static_cast<std::int64_t> (std::ceil (rate * crossfadeSeconds)) + 2 * std::max (1, preparedBlockSize);
}

// At least one sample, so a rate of 0 gives a crossfade of a single sample instead of a division
// by zero.
float StageOrderMorph::crossfadeStep() const noexcept
{
    return std::max (1.0f, static_cast<float> (sampleRate * crossfadeSeconds));
}

bool StageOrderMorph::completesWithin (int numSamples, double rate) const noexcept
{
    const double step = std::max (1.0, rate * crossfadeSeconds);
    return ! morphActive || static_cast<double> (numSamples) / step + morphProgress >= 1.0;
}

void StageOrderMorph::beginStageOrderChange (bool order, const StageOrderContext& context) noexcept
{
    // Stored even when the order is unchanged, so a duck or crossfade in progress follows the
    // current rate.
    sampleRate = context.sampleRate;
    if (order == appliedStageOrder)
        return;

    morphAnchor = -1;
    if (morphActive)
    {
        // Turning back swaps the ends and mirrors the progress, which leaves the output where it
        // was: 0.25 of the way from A to B equals 0.75 from B to A. The anchor had to go first, or
        // `advance` would overwrite the mirrored progress.
        morphFromOrder = ! morphFromOrder;
        morphProgress = 1.0f - morphProgress;
        if (duckEnd > 0)
            duckEnd = std::max (duckEnd, context.position + duckTail (sampleRate, context.preparedBlockSize));
    }
    else
    {
        morphFromOrder = appliedStageOrder;
        morphProgress = 0.0f;
        morphActive = true;
        if (EnvToggles::t331Anchor() && context.landingPosition > 0)
        {
            // The landing is used only within one second of the block (at least 8000 samples);
            // otherwise the crossfade starts at once.
            const auto landing = context.landingPosition + context.chainCompensation;
            const auto reach = static_cast<std::int64_t> (std::max (maximumAnchorDistanceMinimum, sampleRate));
            if (std::abs (landing - context.position) <= reach)
                morphAnchor = landing;
        }
        if (EnvToggles::t332Duck() && context.pairActive && context.role == 2)
        {
            duckStart = context.position;
            duckEnd =
                (morphAnchor > 0 ? morphAnchor : context.position) + duckTail (sampleRate, context.preparedBlockSize);
        }
    }

    // The hard swap drops the crossfade but leaves a duck set above in place.
    if (context.pairActive && EnvToggles::t246Hardswap())
    {
        morphActive = false;
        morphProgress = 1.0f;
    }
    appliedStageOrder = order;
}

void StageOrderMorph::advance (std::int64_t position) noexcept
{
    const float step = crossfadeStep();
    // Must run once per sample here, since each call adds a step. With an anchor, position alone
    // decides: anchor 1000 at 48 kHz gives 0 before 1000, 0.5 at 1048 and the end at 1096.
    if (morphAnchor < 1)
        morphProgress += 1.0f / step;
    else if (position < morphAnchor)
        morphProgress = 0.0f;
    else
        morphProgress = std::clamp (static_cast<float> (position - morphAnchor) / step, 0.0f, 1.0f);

    if (morphProgress >= 1.0f)
    {
        morphProgress = 1.0f;
        morphActive = false;
        morphAnchor = -1;
    }
}

Frame StageOrderMorph::stageOrderSample (std::int64_t position, Frame x, const StageGains& own,
                                         const StageGains& partner, bool pairActive, int role) noexcept
{
    advance (position);
    const bool order = appliedStageOrder;
    const StageGains& in = role == 2 ? partner : own;
    const StageGains& out = role == 2 ? own : partner;

    // The sample that completes the crossfade already takes this path.
    if (! morphActive)
        return pairActive ? applyOwnStages (x, own, order != (role == 2)) : applyBothHalves (x, in, out, order);

    if (pairActive)
    {
        // `h` is 0 for left/right first and 1 for mid/side first in role 1 terms, so both ends of
        // the crossfade meet what `applyOwnStages` gives.
        const double from = morphFromOrder ? 1.0 : 0.0;
        const double to = order ? 1.0 : 0.0;
        return splitStage (x, own, (to - from) * static_cast<double> (morphProgress) + from, role);
    }
    const Frame before = applyBothHalves (x, in, out, morphFromOrder);
    const Frame after = applyBothHalves (x, in, out, order);
    return {before.left + (after.left - before.left) * morphProgress,
            before.right + (after.right - before.right) * morphProgress};
}

Frame StageOrderMorph::splitStage (Frame x, const StageGains& own, double h, int role) noexcept
{
    h = std::clamp (h, 0.0, 1.0);
    // The floor keeps a zero gain out of the powers. A gain of 16 at `h` 0.25 in role 1 becomes 8
    // before the mid/side stage and 2 after it.
    const double a = std::max (static_cast<double> (own.left), 1.0e-6);
    const double b = std::max (static_cast<double> (own.right), 1.0e-6);
    const double early = role == 2 ? h : 1.0 - h;
    const double late = 1.0 - early;

    const double l = x.left * std::pow (a, early);
    const double r = x.right * std::pow (b, early);
    const double mid = (l + r) * 0.5 * own.mid;
    const double side = (l - r) * 0.5 * own.side;
    const double outL = (mid + side) * std::pow (a, late);
    const double outR = (mid - side) * std::pow (b, late);
    if (! std::isfinite (outL) || ! std::isfinite (outR))
        return {0.0f, 0.0f};
    return {static_cast<float> (outL), static_cast<float> (outR)};
}

float StageOrderMorph::duckGain (std::int64_t position) noexcept
{
    if (duckEnd <= 0)
        return 1.0f;
    // Passing the end clears the duck, so a later jump back does not replay it.
    if (position > duckEnd)
    {
        duckStart = duckEnd = -1;
        return 1.0f;
    }
    if (position < duckStart)
        return 1.0f;

    // Raised-cosine edges of one crossfade, at least 32 samples. At 48 kHz, 48 samples in, depth
    // is 0.5 and the gain 0.75; full depth gives 0.5.
    const double edge =
        std::trunc (std::max (static_cast<double> (minimumDuckEdgeSamples), sampleRate * crossfadeSeconds));
    const double intoDuck = static_cast<double> (position - duckStart);
    const double untilEnd = static_cast<double> (duckEnd - position);
    double depth = 1.0;
    if (intoDuck < edge)
        depth = (1.0 - std::cos (std::numbers::pi * intoDuck / edge)) / 2.0;
    else if (untilEnd < edge)
        depth = (1.0 - std::cos (std::numbers::pi * untilEnd / edge)) / 2.0;
    return static_cast<float> (1.0 - 0.5 * depth);
}

}
