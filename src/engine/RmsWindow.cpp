#include "engine/RmsWindow.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Brennick
{

RmsWindow::RmsWindow()
    : ring (std::make_unique<float[]> (static_cast<std::size_t> (capacitySamples)))
{
}

std::int64_t RmsWindow::windowFor (double sampleRate) noexcept
{
    if (! (sampleRate >= 1000.0))
        return 400;
    const auto length = static_cast<std::int64_t> (std::round (0.4 * std::min (sampleRate, 384000.0)));
    return std::clamp<std::int64_t> (length, 1, capacitySamples);
}

void RmsWindow::setSampleRate (double sampleRate) noexcept
{
    const auto length = windowFor (sampleRate);
    if (length == window)
        return;
    window = length;
    clear();
}

void RmsWindow::clear() noexcept
{
    writeIndex = 0;
    count = 0;
    sum = 0.0;
}

namespace
{
/** The stored square of a sample: silence for NaN and infinity, at most `RmsWindow::maximumSquare`. */
float squareOf (float sample) noexcept
{
    // Selects on bits and a clamp, with no branch, so that the block loop vectorises: the exponent test is
    // std::isfinite, and a NaN or infinite square clamps first and is then masked to silence.
    constexpr std::uint32_t exponentBits = 0x7F800000u;
    const auto bits = std::bit_cast<std::uint32_t> (sample);
    const std::uint32_t keep = (bits & exponentBits) != exponentBits ? ~0u : 0u;
    const float square = sample * sample;
    const float bounded = square < RmsWindow::maximumSquare ? square : RmsWindow::maximumSquare;
    return std::bit_cast<float> (std::bit_cast<std::uint32_t> (bounded) & keep);
}

/** The squares of a run replace the ones in its slots. Answers (added - removed), summed over independent lanes so
    that the additions do not wait on each other; their order moves the sum by no more than its own rounding. */
double replaceSquares (float* slots, const float* samples, std::int64_t count) noexcept
{
    constexpr int lanes = 8;
    double delta[lanes] = {};
    std::int64_t i = 0;
    for (; i + lanes <= count; i += lanes)
        for (int lane = 0; lane < lanes; ++lane)
        {
            const float square = squareOf (samples[i + lane]);
            delta[lane] += static_cast<double> (square) - static_cast<double> (slots[i + lane]);
            slots[i + lane] = square;
        }
    for (; i < count; ++i)
    {
        const float square = squareOf (samples[i]);
        delta[0] += static_cast<double> (square) - static_cast<double> (slots[i]);
        slots[i] = square;
    }
    double total = 0.0;
    for (const double lane : delta)
        total += lane;
    return total;
}
}

void RmsWindow::push (float sample) noexcept
{
    if (count < window)
        ++count;
    else
        sum -= static_cast<double> (ring[static_cast<std::size_t> (writeIndex)]);

    const float square = squareOf (sample);
    ring[static_cast<std::size_t> (writeIndex)] = square;
    if (++writeIndex == window)
        writeIndex = 0;
    sum += static_cast<double> (square);
}

float RmsWindow::pushBlock (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return 0.0f;
    pushSamples (samples, numSamples);
    return read();
}

void RmsWindow::pushSamples (const float* samples, int numSamples) noexcept
{
    int i = 0;
    while (i < numSamples && count < window)
        push (samples[i++]);
    // A full window: each square replaces the oldest, a run at a time up to the end of the ring.
    while (i < numSamples)
    {
        const auto run = std::min<std::int64_t> (numSamples - i, window - writeIndex);
        sum += replaceSquares (ring.get() + writeIndex, samples + i, run);
        writeIndex += run;
        if (writeIndex == window)
            writeIndex = 0;
        i += static_cast<int> (run);
    }
}

float RmsWindow::read() const noexcept
{
    if (count == 0 || sum <= 0.0)
        return 0.0f;
    const double meanSquare = sum / static_cast<double> (count);
    if (! std::isfinite (meanSquare) || meanSquare <= 0.0)
        return 0.0f;
    const double rms = std::sqrt (meanSquare);
    if (! std::isfinite (rms) || rms <= 0.0)
        return 0.0f;
    return static_cast<float> (std::min (rms, static_cast<double> (maximumRms)));
}

}
