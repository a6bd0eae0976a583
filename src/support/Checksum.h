#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

/** The one checksum of the plug-in: 32-bit FNV-1a, with a result of 0 stored as 1 so that 0 can mean "none".
    [any] Pure functions. */
namespace Brennick
{

inline constexpr std::uint32_t fnv1aOffsetBasis = 0x811c9dc5u;
inline constexpr std::uint32_t fnv1aPrime = 16777619u;

/** Folds bytes into a running FNV-1a state. */
constexpr std::uint32_t fnv1aAppend (std::uint32_t state, std::span<const std::byte> bytes) noexcept
{
    for (auto b : bytes)
        state = (state ^ static_cast<std::uint32_t> (b)) * fnv1aPrime;
    return state;
}

/** Folds a 32-bit word in little-endian byte order, whatever the machine's order. */
constexpr std::uint32_t fnv1aAppendWord (std::uint32_t state, std::uint32_t word) noexcept
{
    for (int shift = 0; shift < 32; shift += 8)
        state = (state ^ ((word >> shift) & 0xffu)) * fnv1aPrime;
    return state;
}

/** The stored form of a finished checksum: never 0. */
constexpr std::uint32_t nonZeroChecksum (std::uint32_t state) noexcept
{
    return state == 0 ? 1u : state;
}

}
