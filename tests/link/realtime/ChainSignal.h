#pragma once

#include <cstdint>

namespace Brennick::Testing
{

/** A hash of a number to [0, 1). */
inline double unitHash (std::uint64_t x) noexcept
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<double> (x >> 11) / static_cast<double> (1ull << 53);
}

/** Noise in [-0.25, 0.25] that every call reproduces, for each sample and channel, with a level that jumps every
    2 ms as music's does, so that the envelopes of two stretches of it can be lined up. */
inline float chainNoise (int channel, std::int64_t sample) noexcept
{
    constexpr std::int64_t segmentSamples = 96;
    const auto segment = static_cast<std::uint64_t> (sample >= 0 ? sample / segmentSamples
                                                                 : (sample - segmentSamples + 1) / segmentSamples);
    const double level = 0.1 + 0.9 * unitHash (segment * 7919 + 17);
    const double carrier =
        unitHash (static_cast<std::uint64_t> (sample) * 2 + static_cast<std::uint64_t> (channel)) - 0.5;
    return static_cast<float> (level * carrier * 0.5);
}

}
