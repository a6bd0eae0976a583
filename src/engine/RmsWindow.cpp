#include "engine/RmsWindow.h"

#include <algorithm>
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

void RmsWindow::push (float sample) noexcept
{
    if (! std::isfinite (sample))
        sample = 0.0f;
    if (count < window)
        ++count;
    else
        sum -= static_cast<double> (ring[static_cast<std::size_t> (writeIndex)]);

    const float square = std::min (sample * sample, maximumSquare);
    ring[static_cast<std::size_t> (writeIndex)] = square;
    if (++writeIndex == window)
        writeIndex = 0;
    sum += static_cast<double> (square);
}

float RmsWindow::pushBlock (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return 0.0f;
    for (int i = 0; i < numSamples; ++i)
        push (samples[i]);
    return read();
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
