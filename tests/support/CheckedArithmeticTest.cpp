/*
 * Checks that checkedAdd and checkedSubtract return the exact 64-bit result when it fits and an
 * empty optional when it does not.
 */
#include "support/CheckedArithmetic.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
constexpr auto most = std::numeric_limits<std::int64_t>::max();
constexpr auto least = std::numeric_limits<std::int64_t>::min();

// An empty sum or difference means that the result lies outside the 64-bit range.
struct Case
{
    std::int64_t a, b;
    std::optional<std::int64_t> sum, difference;
};
}

TEST (CheckedArithmetic, GivesEveryResultThatFitsAndRefusesEveryOneThatDoesNot)
{
    // The range reaches one further down than up, so the signs are not symmetric: -1 - most is
    // exactly least, but 0 - least would be most + 1 and is refused.
    const Case cases[] = {
        {2, 3, 5, -1},
        {most, 0, most, most},
        {most, 1, std::nullopt, most - 1},
        {most, -1, most - 1, std::nullopt},
        {least, -1, std::nullopt, least + 1},
        {least, 1, least + 1, std::nullopt},
        {least, least, std::nullopt, 0},
        {most, most, std::nullopt, 0},
        {-1, most, most - 1, least},
        {0, least, least, std::nullopt},
        {-1, least, std::nullopt, most},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ (Brennick::checkedAdd (c.a, c.b), c.sum);
        EXPECT_EQ (Brennick::checkedSubtract (c.a, c.b), c.difference);
    }
}
