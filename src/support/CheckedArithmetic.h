#pragma once

#include <cstdint>
#include <limits>
#include <optional>

/** Sums and differences of 64-bit sample positions that refuse to overflow, in standard C++ (every compiler the
    module is built with, MSVC included). [any] Wait-free. */
namespace Brennick
{

/** a + b, or nothing when it does not fit. */
constexpr std::optional<std::int64_t> checkedAdd (std::int64_t a, std::int64_t b) noexcept
{
    if ((b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) ||
        (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b))
        return std::nullopt;
    return a + b;
}

/** a - b, or nothing when it does not fit. */
constexpr std::optional<std::int64_t> checkedSubtract (std::int64_t a, std::int64_t b) noexcept
{
    if ((b < 0 && a > std::numeric_limits<std::int64_t>::max() + b) ||
        (b > 0 && a < std::numeric_limits<std::int64_t>::min() + b))
        return std::nullopt;
    return a - b;
}

}
