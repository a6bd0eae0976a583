#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Brennick
{

/** The three bypass switches that the pair lands on one shared-timeline sample. */
enum class BypassFlagKind : std::uint8_t
{
    bypass = 0,
    stereoChain = 1,
    midSideChain = 2,
};

inline constexpr std::size_t bypassFlagKinds = 3;

/** The kind as an index; kinds outside 0-2 count as `bypass`. */
constexpr std::size_t flagIndexOf (BypassFlagKind kind) noexcept
{
    const auto index = static_cast<std::size_t> (kind);
    return index < bypassFlagKinds ? index : 0;
}

/** One bypass switch change that lands inside the current block: the block's sample `offset` where the switch
    takes `value` (-1: nothing lands), and the recall generation that published it (0 an ordinary change). */
struct DueBypassChange
{
    static constexpr std::int32_t noOffset = -1;

    std::int32_t offset = noOffset;
    std::uint8_t value = 0;
    std::int32_t generation = 0;

    bool lands() const noexcept { return offset >= 0; }
    bool on() const noexcept { return value != 0; }
    bool landsAt (int sample) const noexcept { return offset == sample; }
};

/** The block's due changes of `bypass`, `bypassStereoChain` and `bypassMidSideChain`, in kind order. */
using DueBypassChanges = std::array<DueBypassChange, bypassFlagKinds>;

}
