#pragma once

#include <cstdint>

namespace Brennick::Test
{

/** Noise that every call reproduces: a level in [-0.25, 0.25] for each sample and channel. Its envelope moves
    from one 32-sample block to the next, as music's does, so that a delay can be found in it. */
inline float chainNoise (int channel, std::int64_t sample) noexcept
{
    auto x = static_cast<std::uint64_t> (sample) * 2 + static_cast<std::uint64_t> (channel) + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<float> (static_cast<double> (x >> 11) / static_cast<double> (1ull << 53) - 0.5) * 0.5f;
}

}
