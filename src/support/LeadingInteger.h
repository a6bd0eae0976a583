#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace Brennick
{

/** [any] The decimal integer a text starts with, read as the C library's `atol` reads it: white space skipped, an
    optional sign, then digits. A text without digits reads 0; a reading beyond 64 bits saturates. */
constexpr std::int64_t readLeadingInteger (std::string_view text) noexcept
{
    constexpr std::string_view whiteSpace = " \t\n\v\f\r";
    std::size_t at = 0;
    while (at < text.size() && whiteSpace.find (text[at]) != std::string_view::npos)
        ++at;

    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';

    constexpr auto limit = static_cast<std::uint64_t> (std::numeric_limits<std::int64_t>::max());
    const std::uint64_t bound = negative ? limit + 1 : limit;
    std::uint64_t magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    {
        const auto digit = static_cast<std::uint64_t> (text[at] - '0');
        if (magnitude > (bound - digit) / 10)
        {
            magnitude = bound;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }

    if (! negative)
        return static_cast<std::int64_t> (magnitude);
    return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t> (magnitude);
}

}
