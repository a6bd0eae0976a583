#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

namespace Brennick
{

/** The one checksum of the shared records, parameter sets and saved texts: 32-bit FNV-1a over the little-endian
    bytes of each field in turn. A result of 0 is stored as 1, so that 0 can mean "no checksum".
    [any] constexpr, no allocation. */
class Fnv1a
{
public:
    static constexpr std::uint32_t offsetBasis = 0x811C9DC5u;
    static constexpr std::uint32_t prime = 16777619u;

    constexpr Fnv1a& addByte (std::uint8_t byte) noexcept
    {
        hash = (hash ^ byte) * prime;
        return *this;
    }

    constexpr Fnv1a& addBytes (std::span<const std::uint8_t> bytes) noexcept
    {
        for (const auto byte : bytes)
            addByte (byte);
        return *this;
    }

    constexpr Fnv1a& addBytes (std::span<const std::byte> bytes) noexcept
    {
        for (const auto byte : bytes)
            addByte (static_cast<std::uint8_t> (byte));
        return *this;
    }

    /** An integer field, least significant byte first whatever the machine's order. */
    template <std::integral Integer> constexpr Fnv1a& add (Integer value) noexcept
    {
        using Unsigned = std::make_unsigned_t<Integer>;
        auto bits = static_cast<Unsigned> (value);
        for (std::size_t i = 0; i < sizeof (Integer); ++i)
        {
            addByte (static_cast<std::uint8_t> (bits & 0xFFu));
            bits = static_cast<Unsigned> (bits >> 8);
        }
        return *this;
    }

    constexpr Fnv1a& add (float value) noexcept { return add (std::bit_cast<std::uint32_t> (value)); }
    constexpr Fnv1a& add (double value) noexcept { return add (std::bit_cast<std::uint64_t> (value)); }

    /** The hash as it is stored: never 0. */
    constexpr std::uint32_t stored() const noexcept { return hash == 0 ? 1u : hash; }

    /** The plain running hash, 0 included, for callers that chain it. */
    constexpr std::uint32_t raw() const noexcept { return hash; }
    /** A hash carried on from a running value that `raw` gave. */
    static constexpr Fnv1a resumedFrom (std::uint32_t running) noexcept
    {
        Fnv1a resumed;
        resumed.hash = running;
        return resumed;
    }

private:
    std::uint32_t hash = offsetBasis;
};

/** [any] The stored checksum of a run of bytes. */
constexpr std::uint32_t fnv1a (std::span<const std::uint8_t> bytes) noexcept
{
    return Fnv1a{}.addBytes (bytes).stored();
}

/** [any] The stored checksum of 32-bit words, each lowest byte first, words in order: the form the parameter sets
    and the saved routing record use. */
constexpr std::uint32_t hashParameterWords (std::span<const std::uint32_t> words) noexcept
{
    Fnv1a hash;
    for (const auto word : words)
        hash.add (word);
    return hash.stored();
}

}
