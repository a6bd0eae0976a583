#pragma once

#include <cstdint>
#include <span>

/** The one checksum of the system's records: 32-bit FNV-1a over little-endian bytes.
    [any] constexpr, no state. */
namespace Brennick
{

inline constexpr std::uint32_t fnvOffsetBasis = 0x811C9DC5u;
inline constexpr std::uint32_t fnvPrime = 0x01000193u;

/** FNV-1a over the four bytes of each word, lowest byte first, words in order. A result of 0 is given as 1, because
    0 means "none" wherever a checksum doubles as a generation. */
constexpr std::uint32_t hashParameterWords (std::span<const std::uint32_t> words) noexcept
{
    auto hash = fnvOffsetBasis;
    for (const auto word : words)
        for (int shift = 0; shift < 32; shift += 8)
        {
            hash ^= (word >> shift) & 0xFFu;
            hash *= fnvPrime;
        }
    return hash == 0 ? 1u : hash;
}

}
