#pragma once

#include "parameters/ParameterTable.h"

#include <array>
#include <bit>
#include <cstdint>

/** The 24 synchronised parameter values of the pair in `snapshotOrder`, in the parameters' own units (dB for gains
    and trims, 0 or 1 for switches), compared and hashed as 32-bit words.
    [any] A plain value. */
namespace Brennick
{

struct ParameterSnapshot
{
    std::array<float, numSnapshotParams> values{};

    float operator[] (int index) const noexcept { return values[static_cast<std::size_t> (index)]; }
    float& operator[] (int index) noexcept { return values[static_cast<std::size_t> (index)]; }
    float operator[] (Param p) const noexcept { return (*this)[info (p).snapshotIndex]; }
    float& operator[] (Param p) noexcept { return (*this)[info (p).snapshotIndex]; }

    std::uint32_t word (int index) const noexcept { return std::bit_cast<std::uint32_t> ((*this)[index]); }
    bool on (Param p) const noexcept { return (*this)[p] >= 0.5f; }

    /** Bitwise equality of all 24 words. */
    bool sameWords (const ParameterSnapshot& other) const noexcept;
    /** Bitwise equality, skipping the entries of `skipped` (snapshot indices). */
    bool sameWordsExcept (const ParameterSnapshot& other, std::initializer_list<int> skipped) const noexcept;
};

/** FNV-1a over the 96 little-endian bytes of the 24 words; never 0. */
std::uint32_t hashParameterWords (const ParameterSnapshot& set) noexcept;

/** `hashParameterWords` that remembers the last set it hashed: a set that comes back word for word costs a compare.
    [audio] Not thread-safe. */
class RememberedParameterHash
{
public:
    std::uint32_t of (const ParameterSnapshot& set) noexcept
    {
        if (checksum == 0 || ! set.sameWords (hashed))
        {
            hashed = set;
            checksum = hashParameterWords (set);
        }
        return checksum;
    }

private:
    ParameterSnapshot hashed;
    std::uint32_t checksum = 0; ///< 0 until the first set is hashed: a checksum is never 0
};

}
