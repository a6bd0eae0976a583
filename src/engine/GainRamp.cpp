/*
 * Moves a gain over time in two ways: a slew that multiplies by a fixed ratio per sample until it
 * meets the goal, and a scheduled ramp whose value follows from the timeline position. Both are
 * geometric, hence straight lines in decibels. Gains come singly from `valueAt` or in stretches
 * from `render` and `renderSlews`, which work on the same state and must leave it as single steps
 * would. A scheduled ramp has precedence; once it lands, is dropped or is cancelled, the slew goes
 * on from the current gain.
 */
#include "engine/GainRamp.h"

#include "engine/Gain.h"

#include <algorithm>
#include <cmath>

namespace Brennick
{
namespace
{
// Applies to the gain given out, while `current` keeps its own value: a `current` set to 0 could
// not rise again by multiplication.
float handedOut (float gain) noexcept
{
    return std::abs (gain) < outputFloor ? 0.0f : gain;
}

// Strictly above: a value equal to the floor fails, and so does NaN.
bool finiteAbove (float value, float floor) noexcept
{
    return std::isfinite (value) && value > floor;
}
}

bool GainRampState::valid() const noexcept
{
    // The strict floor also turns down a gain resting at exactly 1e-6. What passes can be
    // inverted, as its reciprocal stays finite and below about 1e6.
    return finiteAbove (output, minimumRampGain) && finiteAbove (target, minimumRampGain) &&
           finiteAbove (rampStart, minimumRampGain) && finiteAbove (rampEnd, minimumRampGain) &&
           finiteAbove (upRatio, 0.0f);
}

// Only the gains are inverted. A ramp from 0.5 to 2 becomes one from 2 to 0.5 that passes 1 at the
// same position, so length, start, flag and ratio stay as they are. The gains must not be zero.
GainRampState GainRampState::reciprocal() const noexcept
{
    auto inverse = *this;
    inverse.output = 1.0f / output;
    inverse.target = 1.0f / target;
    inverse.rampStart = 1.0f / rampStart;
    inverse.rampEnd = 1.0f / rampEnd;
    return inverse;
}

void GainRamp::initDefault() noexcept
{
    // With both ratios at 1 a slew stands still, so `setSampleRate` or `setSlewRate` has to run
    // before the gain can move towards a new goal.
    current = goal = upRatio = downRatio = out = rampStart = rampEnd = 1.0f;
    rampLength = 0;
    rampStartPosition = -1;
    landingFlag = landed = sharedRamp = 0;
    segmentGain = 1.0;
    segmentStart = -1;
    stepPowers.fill (1.0);
    sampleRate = defaultSampleRate;
    slewDbPerSecond = defaultSlewDbPerSecond;
}

void GainRamp::setSampleRate (double rate) noexcept
{
    // An unusable rate leaves the previous one in force.
    if (std::isfinite (rate) && rate > 0.0)
        sampleRate = rate;
    updateRatios();
}

void GainRamp::setSlewRate (float decibelsPerSecond) noexcept
{
    // Has to come before the clamp, since NaN compares false with both limits and would pass
    // through it.
    if (! std::isfinite (decibelsPerSecond))
        decibelsPerSecond = defaultSlewDbPerSecond;
    slewDbPerSecond = std::clamp (decibelsPerSecond, minSlewDbPerSecond, maxSlewDbPerSecond);
    updateRatios();
}

void GainRamp::updateRatios() noexcept
{
    const double rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : defaultSampleRate;
    // The decibels per sample turned into a factor: 480 dB per second at 48000 Hz is 0.01 dB per
    // sample, a ratio of about 1.00115.
    upRatio = static_cast<float> (std::pow (10.0, static_cast<double> (slewDbPerSecond) / rate / 20.0));
    downRatio = 1.0f / upRatio;
}

// Leaves `current`, `goal` and `landed` alone; each caller decides what becomes of them.
void GainRamp::clearRamp() noexcept
{
    forgetSegment();
    rampLength = 0;
    rampStartPosition = -1;
    landingFlag = 0;
}

void GainRamp::setCurrent (float gain) noexcept
{
    current = gain;
    out = handedOut (gain);
}

// Moves the goal along with the gain, so nothing is left to slew to, unlike `jumpTo`, which keeps
// the goal.
void GainRamp::reset (float gain) noexcept
{
    const float value = sanitiseGain (gain);
    current = goal = out = rampStart = rampEnd = value;
    clearRamp();
    landed = 0;
}

void GainRamp::setTarget (float gain) noexcept
{
    // The goal is a sanitised gain, so an equal one would sanitise to itself and change nothing below.
    if (gain == goal && ! hasScheduledRamp())
        return;
    const float value = sanitiseGain (gain);
    // A landing ramp marked as shared plays to its end even when the target changes. With a ramp
    // to 0.5 and a new target of 0.8, the gain lands on 0.5 and then slews up to 0.8.
    const bool rampSurvives = sharedRamp != 0 && landingFlag != 0;
    if (hasScheduledRamp() && std::abs (value - rampEnd) > 1.0e-6f && ! rampSurvives)
    {
        clearRamp();
        landed = 0;
    }
    // `landed` speaks for the gain the ramp ended on, so it lapses as soon as the goal moves
    // elsewhere.
    if (std::abs (value - goal) > 1.0e-6f)
        landed = 0;
    goal = value;
}

void GainRamp::scheduleRamp (float start, float end, std::uint32_t length, std::int64_t position, bool landing) noexcept
{
    rampStart = sanitiseGain (start);
    // The goal moves to the ramp's end too, so that the slew has nothing to do after the landing.
    rampEnd = goal = sanitiseGain (end);
    // Without a length there is nothing to interpolate, and a negative position cannot be
    // scheduled, as -1 stands for no ramp. The gain takes the end value at once and counts as
    // landed if `landing` asks for it.
    if (length == 0 || position < 0)
    {
        current = out = rampEnd;
        clearRamp();
        landed = landing ? 1 : 0;
        return;
    }
    rampLength = length;
    rampStartPosition = position;
    landingFlag = landing ? 1 : 0;
    landed = 0;
    forgetSegment();
}

// Keeps the goal: unless it equals the new gain, the next step slews back towards it.
void GainRamp::jumpTo (float gain) noexcept
{
    clearRamp();
    current = out = sanitiseGain (gain);
    landed = 0;
}

float GainRamp::slewStep() noexcept
{
    if (goal > current)
    {
        // Multiplying can overshoot, so the result is clamped and meets the goal exactly. It also
        // needs a positive `current`, which `sanitiseGain` ensures by its floor.
        current *= upRatio;
        if (current > goal)
            current = goal;
    }
    else if (goal < current)
    {
        current *= downRatio;
        if (current < goal)
            current = goal;
    }
    out = handedOut (current);
    return out;
}

// Start times (end / start) to the power of the elapsed fraction: from 0.25 to 1 over 100 samples,
// sample 50 gives 0.25 * 4^0.5 = 0.5. Needs a length above zero.
double GainRamp::exactRampValue (std::int64_t elapsed) const noexcept
{
    const double fraction = static_cast<double> (elapsed) / static_cast<double> (rampLength);
    const double ratio = static_cast<double> (rampEnd) / static_cast<double> (rampStart);
    return static_cast<double> (rampStart) * std::pow (ratio, fraction);
}

std::int64_t GainRamp::enterSegment (std::int64_t elapsed) noexcept
{
    // Rounds down to the start of a segment, which works for a segment length that is a power of
    // two. With 64, an elapsed count of 130 would give start 128 and index 2.
    const auto start = elapsed & ~(rampSegmentSamples - 1);
    if (start != segmentStart)
    {
        // The table of step powers depends only on the ramp's ends and length, so it is built on
        // the first segment and reused for the later ones.
        if (segmentStart < 0)
        {
            const double step = std::pow (static_cast<double> (rampEnd) / static_cast<double> (rampStart),
                                          1.0 / static_cast<double> (rampLength));
            stepPowers[0] = 1.0;
            for (std::size_t k = 1; k < stepPowers.size(); ++k)
                stepPowers[k] = stepPowers[k - 1] * step;
        }
        // Starting each segment from the exact value keeps the rounding of the repeated products
        // from building up along a long ramp.
        segmentGain = exactRampValue (start);
        segmentStart = start;
    }
    return elapsed - start;
}

// The value follows from the position, not from the previous sample, so a jump of the timeline
// inside the ramp still gives the right gain. The position must lie within the ramp.
float GainRamp::rampValueAt (std::int64_t position) noexcept
{
    const auto k = enterSegment (position - rampStartPosition);
    setCurrent (static_cast<float> (segmentGain * stepPowers[static_cast<std::size_t> (k)]));
    return out;
}

/** `count` samples inside the ramp, a stretch at a time. */
/** `count` samples inside the ramp, a stretch at a time. */
void GainRamp::renderRamp (std::int64_t position, float* gains, int count) noexcept
{
    int i = 0;
    while (i < count)
    {
        const auto first = enterSegment (position + i - rampStartPosition);
        const auto n = static_cast<int> (std::min<std::int64_t> (count - i, rampSegmentSamples - first));
        const double gain = segmentGain;
        const double* powers = stepPowers.data() + first;
        for (int k = 0; k < n; ++k)
            gains[i + k] = handedOut (static_cast<float> (gain * powers[k]));
        i += n;
    }
    // Leaves the state at the last sample written, whose segment is still the one entered last.
    // Needs a count of at least 1.
    current = static_cast<float> (
        segmentGain * stepPowers[static_cast<std::size_t> (position + count - 1 - rampStartPosition - segmentStart)]);
    out = handedOut (current);
}

float GainRamp::valueAt (std::int64_t position) noexcept
{
    if (! hasScheduledRamp())
        return slewStep();

    if (position >= rampStartPosition + static_cast<std::int64_t> (rampLength))
    {
        // Lands on the exact end value. A ramp of 256 samples from position 1000 covers 1000 to
        // 1255, and 1256 lands. `landingFlag` must be copied first, because `clearRamp` resets it.
        current = out = rampEnd;
        landed = landingFlag;
        clearRamp();
        return rampEnd;
    }
    if (position >= rampStartPosition)
        return rampValueAt (position);
    // Ahead of its start the ramp waits and the gain holds still. A start further away than
    // `staleRampSamples` means the position is far behind the schedule, so the ramp is dropped and
    // the gain slews to the goal instead.
    if (rampStartPosition - position <= staleRampSamples)
        return out;

    clearRamp();
    landed = 0;
    return slewStep();
}

void GainRamp::render (std::int64_t position, float* gains, int count) noexcept
{
    int i = 0;
    while (i < count)
    {
        // Asked again after each step, since `valueAt` below may land or drop the ramp; the rest
        // of the stretch is then a slew.
        if (! hasScheduledRamp())
        {
            renderSlew (gains + i, count - i);
            return;
        }
        const auto p = position + i;
        const auto rampEndPosition = rampStartPosition + static_cast<std::int64_t> (rampLength);
        if (p >= rampStartPosition && p < rampEndPosition)
        {
            const auto inRamp = static_cast<int> (std::min<std::int64_t> (count - i, rampEndPosition - p));
            renderRamp (p, gains + i, inRamp);
            i += inRamp;
            continue;
        }
        gains[i++] = valueAt (p);
    }
}

namespace
{
/** Slew steps of `current` by `ratio` in runs of `slewRun` while a whole run stays on the near side of `goal` (where
    the clamp to the goal would not act), so the loop tests the goal once a run. Answers the samples written; the
    remainder is the clamped loop's. */
template <typename Short>
int unclampedSlewRuns (float& current, float ratio, float goal, float* gains, int count, Short shortOfGoal) noexcept
{
    constexpr int slewRun = 8;
    int i = 0;
    for (; i + slewRun <= count; i += slewRun)
    {
        float steps[slewRun];
        float x = current;
        bool shortOfIt = true;
        for (int k = 0; k < slewRun; ++k)
        {
            x *= ratio;
            steps[k] = x;
            shortOfIt = shortOfIt && shortOfGoal (x, goal);
        }
        // The run that would reach the goal is thrown away whole and `current` stays put, so the
        // clamped loop repeats it from the same value.
        if (! shortOfIt)
            break;
        for (int k = 0; k < slewRun; ++k)
            gains[i + k] = handedOut (steps[k]);
        current = x;
    }
    return i;
}
}

/** `slewStep` for each of `count` samples: one direction until the target, then the target to the end. */
void GainRamp::renderSlew (float* gains, int count) noexcept
{
    int i = 0;
    if (goal > current)
    {
        const float ratio = upRatio;
        i = unclampedSlewRuns (current, ratio, goal, gains, count, [] (float x, float g) { return x < g; });
        // Takes over from the last full run and stops on the goal; `count` bounds it when the goal
        // is not reached in this stretch.
        for (; i < count && current != goal; ++i)
            gains[i] = handedOut (current = std::min (current * ratio, goal));
    }
    else if (goal < current)
    {
        const float ratio = downRatio;
        i = unclampedSlewRuns (current, ratio, goal, gains, count, [] (float x, float g) { return x > g; });
        for (; i < count && current != goal; ++i)
            gains[i] = handedOut (current = std::max (current * ratio, goal));
    }
    out = handedOut (current);
    std::fill (gains + i, gains + count, out);
}

// For ramps without a scheduled ramp, since positions play no part here. At most
// `mostSlewsTogether` ramps may be passed, as any beyond that get no gains.
void GainRamp::renderSlews (GainRamp* const* ramps, float* const* gains, int rampCount, int count) noexcept
{
    // Once a slew meets its positive target the clamp holds it there, and a ratio of at least 1 upwards (at most 1
    // downwards) keeps it so: the steps past the target are the target, as the single ramp's fill is.
    const int n = std::clamp (rampCount, 0, mostSlewsTogether);
    float value[mostSlewsTogether], ratio[mostSlewsTogether], goal[mostSlewsTogether];
    bool rising[mostSlewsTogether];
    for (int j = 0; j < n; ++j)
    {
        const auto& ramp = *ramps[j];
        value[j] = ramp.current;
        goal[j] = ramp.goal;
        // The direction is fixed for the whole stretch. A ramp already at its goal counts as
        // falling, and the clamp from below holds it there.
        rising[j] = ramp.goal > ramp.current;
        ratio[j] = rising[j] ? ramp.upRatio : ramp.downRatio;
    }
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < n; ++j)
        {
            const float step = value[j] * ratio[j];
            value[j] = rising[j] ? std::min (step, goal[j]) : std::max (step, goal[j]);
            gains[j][i] = handedOut (value[j]);
        }
    for (int j = 0; j < n; ++j)
    {
        ramps[j]->current = value[j];
        ramps[j]->out = handedOut (value[j]);
    }
}

GainRampState GainRamp::saveState() const noexcept
{
    GainRampState state;
    state.output = out;
    state.target = goal;
    state.rampStart = rampStart;
    state.rampEnd = rampEnd;
    state.upRatio = upRatio;
    if (hasScheduledRamp())
    {
        state.rampLength = rampLength;
        state.rampStartPosition = rampStartPosition;
        // One field with two meanings: whether a scheduled ramp is a landing one, or, with none
        // scheduled, whether the last one has landed.
        state.flag = landingFlag;
    }
    else
    {
        state.flag = landed;
    }
    return state;
}

void GainRamp::restoreState (const GainRampState& state) noexcept
{
    current = out = sanitiseGain (state.output);
    goal = sanitiseGain (state.target);
    rampStart = sanitiseGain (state.rampStart);
    rampEnd = sanitiseGain (state.rampEnd);
    rampLength = state.rampLength;
    rampStartPosition = state.rampStartPosition;
    // The saved flag is not taken over, so a restored ramp gives way to a differing target even
    // when shared.
    landingFlag = landed = 0;
    forgetSegment();
    // The saved ratio holds until the next change of sample rate or slew rate works it out anew.
    upRatio = finiteAbove (state.upRatio, 0.0f) ? state.upRatio : 1.0f;
    downRatio = 1.0f / upRatio;
}

void StereoGainRamp::setSampleRate (double sampleRate) noexcept
{
    for (auto& ramp : channels)
        ramp.setSampleRate (sampleRate);
}

void StereoGainRamp::setSlewRate (float decibelsPerSecond) noexcept
{
    for (auto& ramp : channels)
        ramp.setSlewRate (decibelsPerSecond);
}

void StereoGainRamp::setSharedRamp (bool landingRampsSurviveTargets) noexcept
{
    for (auto& ramp : channels)
        ramp.setSharedRamp (landingRampsSurviveTargets);
}

void StereoGainRamp::reset (float gain0, float gain1) noexcept
{
    channels[0].reset (gain0);
    channels[1].reset (gain1);
}

void StereoGainRamp::setTargets (float gain0, float gain1) noexcept
{
    channels[0].setTarget (gain0);
    channels[1].setTarget (gain1);
}

void StereoGainRamp::jumpToTargets() noexcept
{
    // `jumpTo` keeps the goal, so both channels come to rest at their targets.
    for (auto& ramp : channels)
        ramp.jumpTo (ramp.target());
}

// Steps both channels by one sample, so it may be called only once per sample.
void StereoGainRamp::valuesAt (std::int64_t position, float& gain0, float& gain1) noexcept
{
    gain0 = channels[0].valueAt (position);
    gain1 = channels[1].valueAt (position);
}

}
