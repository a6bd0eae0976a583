/*
 * Plays one block in place through input trim, gain stages and output trim, and takes the input
 * levels right after the input trim. `renderGainPath` picks one of three renderers: sample by
 * sample when a crossfade, duck, landing or followed lane is involved, constant gains when the
 * ramps are steady, and otherwise gains worked out ahead for a short stretch. They share the rule
 * for the stage order and must leave the ramps where single steps would, because the next block
 * may use another renderer and carries on from that state.
 */
#include "engine/GainPath.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace Brennick
{
namespace
{
// Both the stretch length of the block passes and the size of their gain arrays, so no pass over
// those arrays may get a larger count. A block of 150 samples runs as 64, 64 and 22.
constexpr int chunkSamples = 64;

/** Which ramps carry the in half and the out half of the pair. */
struct Halves
{
    const StageGains& in;
    const StageGains& out;
};

// The result only refers to the two arguments, so both must outlive it. Any role other than 2 puts
// the own gains in the in half.
Halves halvesFor (int role, const StageGains& own, const StageGains& partner) noexcept
{
    return role == 2 ? Halves{partner, own} : Halves{own, partner};
}

// With the pair active this end runs one half, and the out half has the reverse order of the in
// half. With the flag set, role 1 runs mid/side then left/right, while role 2 gets true != true
// and runs left/right then mid/side. The two left/right stages thus meet in the middle, as they do
// when one end runs both halves.
bool midSideFirstFor (const GainPathSetup& setup) noexcept
{
    return setup.pairActive ? setup.stageOrder != (setup.role == 2) : setup.stageOrder;
}

struct ChunkPeaks
{
    float left = 0.0f;
    float right = 0.0f;

    // The maximum carries over from call to call, so one object gathers a whole block and a new
    // block needs a fresh one.
    void take (const float* l, const float* r, int count) noexcept
    {
        left = std::max (left, blockPeak (l, count));
        right = std::max (right, blockPeak (r, count));
    }
};

/** The per-sample gains of one stretch, one array per stage gain (L, R, M, S), so that the passes over them
    vectorise. */
struct ChunkGains
{
    // Indexes the first dimension of `Stages`, in the same L, R, M, S order as the lane bits of
    // `followingLanes`.
    enum Stage
    {
        left,
        right,
        mid,
        side,
    };
    using Stages = float[4][chunkSamples];

    // The arrays start out uninitialised and `renderChunkGains` fills only the first `count`
    // entries, so the passes after it must use the same count.
    float trim[chunkSamples];
    float remTrim[chunkSamples];
    Stages own;
    Stages partner;
};

void scale (float* x, const float* gains, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        x[i] = x[i] * gains[i];
}

void scale (float* x, float gain, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        x[i] = x[i] * gain;
}

/** The mid/side stage over a stretch with constant gains; the caller skips it at exact unity. */
void midSidePass (float* l, float* r, float gainM, float gainS, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        // The halving sits in the encoding, which leaves the decoding a plain sum and difference.
        // With l 0.8, r 0.4, gainM 1 and gainS 0.5, mid is 0.6 and side 0.1, giving 0.7 and 0.5.
        const float mid = (l[i] + r[i]) * 0.5f * gainM;
        const float side = (l[i] - r[i]) * 0.5f * gainS;
        l[i] = mid + side;
        r[i] = mid - side;
    }
}

/** Per-sample gains: a sample whose two gains are exactly 1 passes unchanged, as the stage rule says. */
void midSidePass (float* l, float* r, const float* gainM, const float* gainS, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float mid = (l[i] + r[i]) * 0.5f * gainM[i];
        const float side = (l[i] - r[i]) * 0.5f * gainS[i];
        // The trip through mid and side rounds even at unity: l = 1 and r = 1e-9 give mid and side
        // 0.5 each, and r comes back as 0. Selecting the input keeps such a sample bit for bit.
        const bool identity = gainM[i] == 1.0f && gainS[i] == 1.0f;
        l[i] = identity ? l[i] : mid + side;
        r[i] = identity ? r[i] : mid - side;
    }
}

void leftRightPass (float* l, float* r, float gainL, float gainR, int count) noexcept
{
    scale (l, gainL, count);
    scale (r, gainR, count);
}

void midSideStep (float* l, float* r, float gainM, float gainS, int count) noexcept
{
    // One gain away from exactly 1 is enough to need the stage; at 1 and 1 the rounding of the
    // mid/side trip must not touch the samples.
    if (gainM != 1.0f || gainS != 1.0f)
        midSidePass (l, r, gainM, gainS, count);
}

/** The stage sequence of a stretch with constant gains. */
void constantStages (float* l, float* r, const StageGains& own, const StageGains& partner, const GainPathSetup& setup,
                     int count) noexcept
{
    const bool midSideFirst = midSideFirstFor (setup);
    if (setup.pairActive)
    {
        if (midSideFirst)
            midSideStep (l, r, own.mid, own.side, count);
        leftRightPass (l, r, own.left, own.right, count);
        if (! midSideFirst)
            midSideStep (l, r, own.mid, own.side, count);
        return;
    }
    const auto [in, out] = halvesFor (setup.role, own, partner);
    if (midSideFirst)
    {
        midSideStep (l, r, in.mid, in.side, count);
        // The left/right stages of both halves are neighbours in this order, so one pass with the
        // product of their gains does for both.
        leftRightPass (l, r, in.left * out.left, in.right * out.right, count);
        midSideStep (l, r, out.mid, out.side, count);
        return;
    }
    leftRightPass (l, r, in.left, in.right, count);
    // Here the mid/side stages are the neighbours, and the unity test sees their product: mid
    // gains of 2 and 0.5 with side gains of 1 cancel, and the stage is skipped.
    midSideStep (l, r, in.mid * out.mid, in.side * out.side, count);
    leftRightPass (l, r, out.left, out.right, count);
}

void multiply (float* product, const float* a, const float* b, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        product[i] = a[i] * b[i];
}

/** The stage sequence of a stretch whose gains move: the same arithmetic, one gain per sample. */
void movingStages (float* l, float* r, const ChunkGains& gains, const GainPathSetup& setup, int count) noexcept
{
    using enum ChunkGains::Stage;
    const bool midSideFirst = midSideFirstFor (setup);
    if (setup.pairActive)
    {
        const auto& own = gains.own;
        if (midSideFirst)
            midSidePass (l, r, own[mid], own[side], count);
        scale (l, own[left], count);
        scale (r, own[right], count);
        if (! midSideFirst)
            midSidePass (l, r, own[mid], own[side], count);
        return;
    }
    const bool ownIsIn = setup.role != 2;
    const auto& in = ownIsIn ? gains.own : gains.partner;
    const auto& out = ownIsIn ? gains.partner : gains.own;
    // Products of the two neighbouring stages, sample by sample: left and right when mid/side
    // comes first, otherwise mid and side.
    float middle[2][chunkSamples];
    if (midSideFirst)
    {
        multiply (middle[0], in[left], out[left], count);
        multiply (middle[1], in[right], out[right], count);
        midSidePass (l, r, in[mid], in[side], count);
        scale (l, middle[0], count);
        scale (r, middle[1], count);
        midSidePass (l, r, out[mid], out[side], count);
        return;
    }
    multiply (middle[0], in[mid], out[mid], count);
    multiply (middle[1], in[side], out[side], count);
    scale (l, in[left], count);
    scale (r, in[right], count);
    midSidePass (l, r, middle[0], middle[1], count);
    scale (l, out[left], count);
    scale (r, out[right], count);
}

// Fills the gains of one stretch and moves the ramps on by `count` samples, so the stretches must
// come in timeline order, with none left out or repeated. `position` is the timeline position of
// the stretch's first sample.
void renderChunkGains (GainRamps& ramps, ChunkGains& gains, std::int64_t position, bool ownsStageGains,
                       int count) noexcept
{
    using enum ChunkGains::Stage;
    const std::pair<GainRamp*, float*> every[] = {
        {&ramps.trim, gains.trim},
        {&ramps.ownLeftRight.channel (0), gains.own[left]},
        {&ramps.ownLeftRight.channel (1), gains.own[right]},
        {&ramps.ownMidSide.channel (0), gains.own[mid]},
        {&ramps.ownMidSide.channel (1), gains.own[side]},
        {&ramps.partnerLeftRight.channel (0), gains.partner[left]},
        {&ramps.partnerLeftRight.channel (1), gains.partner[right]},
        {&ramps.partnerMidSide.channel (0), gains.partner[mid]},
        {&ramps.partnerMidSide.channel (1), gains.partner[side]},
        {&ramps.remTrim, gains.remTrim},
    };
    // The slews run side by side; a scheduled or settled ramp renders on its own.
    GainRamp* slewing[std::size (every)];
    float* slewGains[std::size (every)];
    int slews = 0;
    for (const auto& [ramp, values] : every)
    {
        // Slewing ramps are packed to the front of both lists, so that entry j of one belongs to
        // entry j of the other.
        if (ramp->isSlewing())
        {
            slewing[slews] = ramp;
            slewGains[slews++] = values;
        }
        else
            ramp->render (position, values, count);
    }
    GainRamp::renderSlews (slewing, slewGains, slews, count);
    // The own ramps run on either way; an end that does not own its stage gains plays them at unity.
    if (! ownsStageGains)
        for (auto& stage : gains.own)
            std::fill (stage, stage + count, 1.0f);
}

// Expects samples that already carry the input trim and have not yet met a gain stage; the peaks
// and the RMS windows then describe the same signal.
void measureInput (Meters& meters, ChunkPeaks& peaks, const float* l, const float* r, int count) noexcept
{
    peaks.take (l, r, count);
    meters.window (MeterSide::input, 0).pushSamples (l, count);
    meters.window (MeterSide::input, 1).pushSamples (r, count);
}

/** Nothing moves: the gains of the first sample hold for the whole block. */
void renderSteady (GainRamps& ramps, Meters& meters, ChunkPeaks& peaks, float* left, float* right,
                   const GainPathSetup& setup) noexcept
{
    // The outputs are read without stepping the ramps, which holds only because the caller has
    // checked `allSteady`; a ramp still under way would fall a block behind.
    const float trim = ramps.trim.output();
    const float remTrim = ramps.remTrim.output();
    const StageGains own = setup.ownsStageGains ? ramps.ownOutputs() : StageGains::unity();
    const StageGains partner = ramps.partnerOutputs();
    for (int start = 0; start < setup.numSamples; start += chunkSamples)
    {
        const int count = std::min (chunkSamples, setup.numSamples - start);
        float* l = left + start;
        float* r = right + start;
        scale (l, trim, count);
        scale (r, trim, count);
        if (setup.measureInput)
            measureInput (meters, peaks, l, r, count);
        constantStages (l, r, own, partner, setup, count);
        scale (l, remTrim, count);
        scale (r, remTrim, count);
    }
}

/** The ramps move but nothing else does: per-sample gains, the stages as passes over the stretch. */
void renderMoving (GainRamps& ramps, Meters& meters, ChunkPeaks& peaks, float* left, float* right,
                   const GainPathSetup& setup) noexcept
{
    ChunkGains gains;
    for (int start = 0; start < setup.numSamples; start += chunkSamples)
    {
        const int count = std::min (chunkSamples, setup.numSamples - start);
        float* l = left + start;
        float* r = right + start;
        // Scheduled ramps go by the timeline, so each stretch passes its own start: in a block at
        // position 1000 the third stretch begins at 1128.
        renderChunkGains (ramps, gains, setup.position + start, setup.ownsStageGains, count);
        scale (l, gains.trim, count);
        scale (r, gains.trim, count);
        if (setup.measureInput)
            measureInput (meters, peaks, l, r, count);
        movingStages (l, r, gains, setup, count);
        scale (l, gains.remTrim, count);
        scale (r, gains.remTrim, count);
    }
}

/** A following lane plays its mirror ramp; its own ramp jumps along, so that it carries on from there when the
    following stops. */
void followMirrors (GainRamps& ramps, StageGains& own, std::int64_t p, std::uint8_t following) noexcept
{
    // The order of these pointers is the bit order of `following`: a mask of 5 selects lanes 0 and
    // 2, left and mid.
    float* gains[] = {&own.left, &own.right, &own.mid, &own.side};
    for (int lane = 0; lane < 4; ++lane)
    {
        if ((following & (1u << lane)) == 0)
            continue;
        // Reading a ramp also steps it, so a mirror may be read only once per sample.
        const float mirrored = ramps.mirror[static_cast<std::size_t> (lane)].valueAt (p);
        auto& channel = lane < 2 ? ramps.ownLeftRight.channel (lane) : ramps.ownMidSide.channel (lane - 2);
        // The jump drops a scheduled ramp but keeps the target, so when the following stops the
        // own ramp slews on from the mirrored gain instead of leaping.
        channel.jumpTo (mirrored);
        *gains[lane] = mirrored;
    }
}

/** A crossfade, a duck, landings or followed lanes inside the block: one sample at a time, in the rule's own
    order. */
void renderSampleBySample (GainRamps& ramps, StageOrderMorph& morph, Meters& meters, ChunkPeaks& peaks, float* left,
                           float* right, const GainPathSetup& setup) noexcept
{
    for (int i = 0; i < setup.numSamples; ++i)
    {
        const std::int64_t p = setup.position + i;
        // Comes before any gain of this sample is read, so that a change landing at sample i is
        // already heard in sample i.
        if (i > 0 && setup.landings != nullptr)
            setup.landings->landAt (i);

        const float trim = ramps.trim.valueAt (p);
        StageGains own, partner;
        ramps.ownLeftRight.valuesAt (p, own.left, own.right);
        ramps.ownMidSide.valuesAt (p, own.mid, own.side);
        // The own ramps have been read above all the same, so they keep moving while their values
        // are replaced.
        if (! setup.ownsStageGains)
            own = StageGains::unity();
        // Comes after the unity replacement, so a followed lane plays its mirror even at an end
        // that does not own its stage gains.
        if (setup.followingLanes != 0)
            followMirrors (ramps, own, p, setup.followingLanes);
        // Stepped even when the active pair leaves these gains unused; otherwise the partner ramps
        // would lag once this end plays both halves again.
        ramps.partnerLeftRight.valuesAt (p, partner.left, partner.right);
        ramps.partnerMidSide.valuesAt (p, partner.mid, partner.side);

        const Frame x{trim * left[i], trim * right[i]};
        if (setup.measureInput)
            measureInput (meters, peaks, &x.left, &x.right, 1);

        Frame staged;
        // Asked again at each sample, so a block can pass from the crossfade to the plain order
        // part-way through.
        if (morph.isRunning())
            staged = morph.stageOrderSample (p, x, own, partner, setup.pairActive, setup.role);
        else if (setup.pairActive)
            staged = applyOwnStages (x, own, midSideFirstFor (setup));
        else
        {
            const auto [in, out] = halvesFor (setup.role, own, partner);
            staged = applyBothHalves (x, in, out, setup.stageOrder);
        }

        const float remTrim = ramps.remTrim.valueAt (p);
        // The duck acts last, on the output alone; the input meters have already taken the sample.
        const float duck = morph.duckGain (p);
        left[i] = remTrim * staged.left * duck;
        right[i] = remTrim * staged.right * duck;
    }
}
}

ChannelLevels renderGainPath (GainRamps& ramps, StageOrderMorph& morph, Meters& meters, float* left, float* right,
                              const GainPathSetup& setup) noexcept
{
    ChunkPeaks peaks;
    if (setup.numSamples > 0)
    {
        // Tested before `allSteady`, because a duck, a landing or a crossfade can change samples
        // while the ramps stand still.
        if (morph.isRunning() || morph.hasDuck() || setup.landings != nullptr || setup.followingLanes != 0)
            renderSampleBySample (ramps, morph, meters, peaks, left, right, setup);
        else if (ramps.allSteady())
            renderSteady (ramps, meters, peaks, left, right, setup);
        else
            renderMoving (ramps, meters, peaks, left, right, setup);
    }

    ChannelLevels input;
    // The RMS is read only after the whole block has gone into the windows. An empty block leaves
    // the peaks at 0 but still reads the windows.
    if (setup.measureInput)
    {
        input.peakLeft = peaks.left;
        input.peakRight = peaks.right;
        input.rmsLeft = meters.window (MeterSide::input, 0).read();
        input.rmsRight = meters.window (MeterSide::input, 1).read();
    }
    return input;
}

}
