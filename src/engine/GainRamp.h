#pragma once

#include <array>
#include <cstdint>

/** One smoothed linear gain: slew-limited toward its target, or following a scheduled geometric ramp that starts at
    a timeline position (a change the pair lands on the same sample).
    A ramp's gain is exact (start × ratio^(elapsed / length), in double precision) at the first sample of each
    `rampSegmentSamples` stretch counted from the ramp's start, and that gain times ratio^(k / length) at the k-th
    sample after it. The stretches are fixed on the timeline, so a ramp gives the same samples one by one or in
    blocks of any size, joined anywhere, at either end of the pair.
    [audio] Not thread-safe; `reset` and `setTarget` also run from `prepareToPlay` while the host is not processing. */
namespace Brennick
{

/** A copy of a ramp's trajectory, as the pair publishes it. */
struct GainRampState
{
    float output = 1.0f;
    float target = 1.0f;
    float rampStart = 1.0f;
    float rampEnd = 1.0f;
    float upRatio = 1.0f;
    std::uint32_t rampLength = 0;
    std::int64_t rampStartPosition = -1;
    std::uint8_t flag = 0; ///< the landing flag while a ramp is scheduled, else the landed flag

    bool scheduled() const noexcept { return rampLength != 0 && rampStartPosition >= 0; }
    bool settled() const noexcept { return ! scheduled() && output == target; }
    bool valid() const noexcept;
    GainRampState reciprocal() const noexcept;
};

class GainRamp
{
public:
    static constexpr double defaultSampleRate = 48000.0;
    static constexpr float defaultSlewDbPerSecond = 1200.0f;
    static constexpr float minSlewDbPerSecond = 1.0f;
    static constexpr float maxSlewDbPerSecond = 9600.0f;
    /** A ramp that starts further ahead than this is stale and dropped. */
    static constexpr std::int64_t staleRampSamples = 65536;
    /** Power of two; the powers of one sample's step drift over a stretch some six orders below a float's rounding. */
    static constexpr std::int64_t rampSegmentSamples = 64;

    GainRamp() noexcept { initDefault(); }

    void initDefault() noexcept;
    void setSampleRate (double sampleRate) noexcept;
    void setSlewRate (float decibelsPerSecond) noexcept;
    void setSharedRamp (bool landingRampsSurviveTargets) noexcept { sharedRamp = landingRampsSurviveTargets ? 1 : 0; }

    void reset (float gain) noexcept;
    void setTarget (float gain) noexcept;
    void scheduleRamp (float start, float end, std::uint32_t length, std::int64_t position, bool landing) noexcept;
    void jumpTo (float gain) noexcept;

    /** The gain of the sample at `position`; advances the ramp by one sample. */
    float valueAt (std::int64_t position) noexcept;
    /** One slew step toward the target (no scheduled ramp). */
    float slewStep() noexcept;
    /** `valueAt` for `count` consecutive samples from `position`; a steady stretch is filled without stepping. */
    void render (std::int64_t position, float* gains, int count) noexcept;
    /** No scheduled ramp, and the gain is on its way to the target. */
    bool isSlewing() const noexcept { return ! hasScheduledRamp() && (goal > current || goal < current); }
    /** `render` of `count` samples for each of `rampCount` slewing ramps, `gains[j]` for `ramps[j]`, with the same
        samples: their steps do not wait on each other, so they are taken side by side. At most `mostSlewsTogether`. */
    static void renderSlews (GainRamp* const* ramps, float* const* gains, int rampCount, int count) noexcept;
    static constexpr int mostSlewsTogether = 16;

    float output() const noexcept { return out; }
    float target() const noexcept { return goal; }
    bool hasScheduledRamp() const noexcept { return rampLength != 0 && rampStartPosition >= 0; }
    bool hasLanded() const noexcept { return landed != 0; }
    bool hasLandingRamp() const noexcept { return hasScheduledRamp() && landingFlag != 0; }
    /** Neither slewing nor scheduled: every following sample gives `output()`. */
    bool isSteady() const noexcept { return ! hasScheduledRamp() && current == goal; }
    float slewRate() const noexcept { return slewDbPerSecond; }

    GainRampState saveState() const noexcept;
    void restoreState (const GainRampState& state) noexcept;

private:
    void updateRatios() noexcept;
    void clearRamp() noexcept;
    void setCurrent (float gain) noexcept;
    float rampValueAt (std::int64_t position) noexcept;
    double exactRampValue (std::int64_t elapsed) const noexcept;
    /** The stretch holding `elapsed` becomes the current one; answers the sample's index in it. */
    std::int64_t enterSegment (std::int64_t elapsed) noexcept;
    void renderRamp (std::int64_t position, float* gains, int count) noexcept;
    void renderSlew (float* gains, int count) noexcept;
    void forgetSegment() noexcept { segmentStart = -1; }

    float current;
    float goal;
    float upRatio;
    float downRatio;
    float out;
    float rampStart;
    float rampEnd;
    std::uint32_t rampLength;
    std::int64_t rampStartPosition;
    std::uint8_t landingFlag;
    std::uint8_t landed;
    std::uint8_t sharedRamp;
    double segmentGain;        ///< the exact gain at the first sample of the current stretch
    std::int64_t segmentStart; ///< that sample, in samples since the ramp's start; -1 before the ramp's first
    std::array<double, rampSegmentSamples> stepPowers; ///< ratio^(k / length), valid from the ramp's first stretch
    double sampleRate;
    float slewDbPerSecond;
};

/** The two gains of one stage: L and R of a left/right stage, or M and S of a mid/side stage. */
class StereoGainRamp
{
public:
    GainRamp& channel (int index) noexcept { return channels[index & 1]; }
    const GainRamp& channel (int index) const noexcept { return channels[index & 1]; }

    void setSampleRate (double sampleRate) noexcept;
    void setSlewRate (float decibelsPerSecond) noexcept;
    void setSharedRamp (bool landingRampsSurviveTargets) noexcept;
    void reset (float gain0, float gain1) noexcept;
    void setTargets (float gain0, float gain1) noexcept;
    void jumpToTargets() noexcept;

    float output (int index) const noexcept { return channels[index & 1].output(); }
    float target (int index) const noexcept { return channels[index & 1].target(); }
    bool hasScheduledRamp() const noexcept { return channels[0].hasScheduledRamp() || channels[1].hasScheduledRamp(); }
    bool isSteady() const noexcept { return channels[0].isSteady() && channels[1].isSteady(); }

    /** Both gains at one timeline position. */
    void valuesAt (std::int64_t position, float& gain0, float& gain1) noexcept;

private:
    GainRamp channels[2];
};

}
