#include "engine/ParameterSnapshot.h"

#include <array>

#include "support/Checksum.h"

#include <algorithm>

namespace Brennick
{

bool ParameterSnapshot::sameWords (const ParameterSnapshot& other) const noexcept
{
    // Every word is looked at, with no early exit, so that the loop is a few vector compares: the sets are compared
    // several times a block and are nearly always equal.
    std::uint32_t differing = 0;
    for (int i = 0; i < numSnapshotParams; ++i)
        differing |= word (i) ^ other.word (i);
    return differing == 0;
}

bool ParameterSnapshot::sameWordsExcept (const ParameterSnapshot& other,
                                         std::initializer_list<int> skipped) const noexcept
{
    for (int i = 0; i < numSnapshotParams; ++i)
        if (std::find (skipped.begin(), skipped.end(), i) == skipped.end() && word (i) != other.word (i))
            return false;
    return true;
}

std::uint32_t hashParameterWords (const ParameterSnapshot& set) noexcept
{
    std::array<std::uint32_t, numSnapshotParams> words;
    for (int i = 0; i < numSnapshotParams; ++i)
        words[static_cast<std::size_t> (i)] = set.word (i);
    return hashParameterWords (std::span<const std::uint32_t> (words));
}

}
