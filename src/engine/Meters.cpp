/*
 * Measures a block's peak and RMS per channel, publishes the levels through atomics and holds
 * their maxima until a reset is asked for. `measure` scans for peaks and feeds the RMS windows,
 * `publish` stores the result, advances the counter and raises the maxima, and `ownSnapshot`
 * gathers it all for a reader. Resets run on pairs of counters: a request increments one, and the
 * handling side copies the value it saw into the other, so a difference means work is pending.
 */
#include "engine/Meters.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace Brennick
{
// A magnitude's bits, read as an integer, order as the magnitudes do, so the loops are integer maxima, which
// vectorise where a float one would not without fast-math. A NaN's bits lie above infinity's.
namespace
{
constexpr std::int32_t magnitudeBits = 0x7FFFFFFF;
constexpr std::int32_t infinityBits = infiniteMagnitudeBits;
}

// Clearing the sign bit gives the magnitude: -0.75f is 0xBF400000 and becomes 0x3F400000, which
// beats 0.5f at 0x3F000000. An empty block gives 0, the bits of 0.0f.
std::int32_t largestMagnitudeBits (const float* samples, int numSamples) noexcept
{
    std::int32_t peak = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        const std::int32_t magnitude = std::bit_cast<std::int32_t> (samples[i]) & magnitudeBits;
        peak = magnitude > peak ? magnitude : peak;
    }
    return peak;
}

namespace
{
/** The largest magnitude's bits, a NaN counted as 0. */
std::int32_t largestFiniteOrInfiniteBits (const float* samples, int numSamples) noexcept
{
    std::int32_t peak = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        const std::int32_t magnitude = std::bit_cast<std::int32_t> (samples[i]) & magnitudeBits;
        const std::int32_t counted = magnitude > infinityBits ? 0 : magnitude;
        peak = counted > peak ? counted : peak;
    }
    return peak;
}
}

float blockPeak (const float* samples, int numSamples) noexcept
{
    // A block without a NaN, which is every block but a broken one, needs no test of each sample for one.
    auto peak = largestMagnitudeBits (samples, numSamples);
    // One NaN anywhere pushes the integer peak above infinity's bits, so this single test tells
    // whether the slower scan is needed. For 0.5, NaN, -0.75 the second scan yields 0.75; a real
    // infinity passes through as the peak.
    if (peak > infinityBits)
        peak = largestFiniteOrInfiniteBits (samples, numSamples);
    return std::bit_cast<float> (peak);
}

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

float rmsSum (float left, float right) noexcept
{
    return std::sqrt ((left * left + right * right) * 0.5f);
}

// A NaN fails the comparison and leaves the maximum as it was. Load and store are separate steps,
// so raising and clearing must not run concurrently, or a cleared maximum could come back.
void raise (std::atomic<float>& maximum, float value) noexcept
{
    if (value > maximum.load (relaxed))
        maximum.store (value, relaxed);
}
}

void Meters::setSampleRate (double sampleRate) noexcept
{
    for (auto& w : windows)
        w.setSampleRate (sampleRate);
}

ChannelLevels Meters::measure (MeterSide side, const float* left, const float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return {};
    return measureWithPeaks (side, left, right, numSamples, blockPeak (left, numSamples),
                             blockPeak (right, numSamples));
}

// Takes peaks the caller already has and scans only for RMS. The windows carry state from block to
// block, so pushing the same block twice for a side would count its samples twice.
ChannelLevels Meters::measureWithPeaks (MeterSide side, const float* left, const float* right, int numSamples,
                                        float peakLeft, float peakRight) noexcept
{
    ChannelLevels levels;
    if (numSamples <= 0)
        return levels;
    levels.peakLeft = peakLeft;
    levels.peakRight = peakRight;
    levels.rmsLeft = window (side, 0).pushBlock (left, numSamples);
    levels.rmsRight = window (side, 1).pushBlock (right, numSamples);
    return levels;
}

// Each side owns a run of `valuesPerSide` slots, in the order `ownSnapshot` reads them back; the
// last two are written as zero.
void Meters::store (MeterSide side, const ChannelLevels& levels) noexcept
{
    const int first = static_cast<int> (side) * valuesPerSide;
    values[first + 0].store (levels.peakLeft, relaxed);
    values[first + 1].store (levels.peakRight, relaxed);
    values[first + 2].store (levels.rmsLeft, relaxed);
    values[first + 3].store (levels.rmsRight, relaxed);
    values[first + 4].store (0.0f, relaxed);
    values[first + 5].store (0.0f, relaxed);
}

void Meters::raiseMaxima (MeterSide side, const ChannelLevels& levels) noexcept
{
    const int first = static_cast<int> (side) * maximaPerSide;
    raise (maxima[first + 0], levels.peakLeft);
    raise (maxima[first + 1], levels.peakRight);
    raise (maxima[first + 2], levels.rmsLeft);
    raise (maxima[first + 3], levels.rmsRight);
    raise (maxima[first + 4], rmsSum (levels.rmsLeft, levels.rmsRight));
}

void Meters::clearMaxima (MeterSide side) noexcept
{
    const int first = static_cast<int> (side) * maximaPerSide;
    for (int i = 0; i < maximaPerSide; ++i)
        maxima[first + i].store (0.0f, relaxed);
}

void Meters::publish (const MeterValues& published, int numSamples) noexcept
{
    store (MeterSide::input, published.input);
    store (MeterSide::output, published.output);
    // The release comes after the level stores, so a reader that acquires this count also sees
    // levels at least as new.
    meterCounter.fetch_add (1, std::memory_order_release);
    // An empty block still publishes its levels and count but leaves the held maxima alone.
    if (numSamples > 0)
    {
        raiseMaxima (MeterSide::input, published.input);
        raiseMaxima (MeterSide::output, published.output);
    }
}

// Held maxima survive this; they are cleared through `applyResets`. The counter still advances, so
// readers notice the zeroed levels.
void Meters::reset() noexcept
{
    for (auto& w : windows)
        w.clear();
    store (MeterSide::input, {});
    store (MeterSide::output, {});
    meterCounter.fetch_add (1, std::memory_order_release);
}

// Several requests made between two calls collapse into one clear: with 5 requested and 3 handled,
// the maxima are cleared once and 5 is stored as handled.
void Meters::applyResets() noexcept
{
    const auto full = fullResetRequests.load (std::memory_order_acquire);
    const bool fullPending = full != fullResetHandled.load (relaxed);
    for (auto side : {MeterSide::input, MeterSide::output})
    {
        auto& requested = maxResetRequests[static_cast<std::size_t> (side)];
        auto& handled = maxResetHandled[static_cast<std::size_t> (side)];
        const auto sideRequest = requested.load (std::memory_order_acquire);
        if (fullPending || sideRequest != handled.load (relaxed))
        {
            clearMaxima (side);
            // Stores the count read before clearing, not a fresh one, so a request arriving
            // meanwhile still differs and is served by the next call. A full reset settles the
            // side's own request too.
            handled.store (sideRequest, std::memory_order_release);
        }
    }
    // Marked only after both sides are cleared, so `sideResetHandled` cannot report a full reset
    // as done while a side still holds old maxima.
    fullResetHandled.store (full, std::memory_order_release);
}

// Consumes every request made so far with a single true. The check and the store are separate
// steps, so this needs a single consumer.
bool Meters::takeResetRequest() noexcept
{
    const auto requested = resetRequestCounter.load (std::memory_order_acquire);
    if (requested == resetRequestSeen.load (relaxed))
        return false;
    resetRequestSeen.store (requested, std::memory_order_release);
    return true;
}

void Meters::requestMaxHoldReset (MeterSide side) noexcept
{
    maxResetRequests[static_cast<std::size_t> (side)].fetch_add (1, std::memory_order_acq_rel);
}

// A side counts as settled only when no full reset is outstanding either, since that clears its
// maxima as well.
bool Meters::sideResetHandled (MeterSide side) const noexcept
{
    const auto s = static_cast<std::size_t> (side);
    return fullResetHandled.load (std::memory_order_acquire) == fullResetRequests.load (std::memory_order_acquire) &&
           maxResetHandled[s].load (std::memory_order_acquire) == maxResetRequests[s].load (std::memory_order_acquire);
}

MeterSnapshot Meters::ownSnapshot() const noexcept
{
    MeterSnapshot snapshot;
    const auto side = [this] (int first)
    {
        return MeterSnapshot::Side{values[first].load (relaxed),     values[first + 1].load (relaxed),
                                   values[first + 2].load (relaxed), values[first + 3].load (relaxed),
                                   values[first + 4].load (relaxed), values[first + 5].load (relaxed)};
    };
    const auto maximaOf = [this] (int first)
    {
        return MeterSnapshot::Maxima{maxima[first].load (relaxed), maxima[first + 1].load (relaxed),
                                     maxima[first + 2].load (relaxed), maxima[first + 3].load (relaxed),
                                     maxima[first + 4].load (relaxed)};
    };
    snapshot.input = side (0);
    snapshot.output = side (valuesPerSide);
    snapshot.inputReadout = {snapshot.input.peakL, snapshot.input.peakR, snapshot.input.rmsL, snapshot.input.rmsR};
    snapshot.outputReadout = {snapshot.output.peakL, snapshot.output.peakR, snapshot.output.rmsL, snapshot.output.rmsR};
    // Read once and copied to every counter and generation field, so these agree within a snapshot
    // even if a block is published meanwhile.
    const auto count = counter();
    snapshot.counter = snapshot.inputCounter = snapshot.outputCounter = count;
    snapshot.inputReadoutCounter = snapshot.outputReadoutCounter = count;
    snapshot.inputMax = maximaOf (0);
    snapshot.outputMax = maximaOf (maximaPerSide);
    snapshot.inputMaxGeneration = snapshot.outputMaxGeneration = count;
    snapshot.inputMaxAcknowledged = sideResetHandled (MeterSide::input) ? 1 : 0;
    snapshot.outputMaxAcknowledged = sideResetHandled (MeterSide::output) ? 1 : 0;
    snapshot.meterFullEpoch = fullResetRequests.load (std::memory_order_acquire);
    snapshot.inputMaxEpoch = maxResetRequests[0].load (std::memory_order_acquire);
    snapshot.outputMaxEpoch = maxResetRequests[1].load (std::memory_order_acquire);
    snapshot.meterEpochsValid = 1;
    return snapshot;
}

}
