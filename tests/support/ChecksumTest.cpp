/*
 * Checks the 32-bit FNV-1a hash against known values, the byte order of typed fields, and the
 * replacement of a zero result.
 */
#include "support/Checksum.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

using namespace Brennick;

namespace
{
std::uint32_t hashOf (std::string_view text)
{
    Fnv1a hash;
    for (const char c : text)
        hash.addByte (static_cast<std::uint8_t> (c));
    return hash.stored();
}
}

TEST (Fnv1a, MatchesTheReferenceValues)
{
    EXPECT_EQ (hashOf (""), 0x811C9DC5u);
    EXPECT_EQ (hashOf ("a"), 0xE40C292Cu);
    EXPECT_EQ (hashOf ("foobar"), 0xBF9CF968u);
}

TEST (Fnv1a, TakesFieldsLeastSignificantByteFirst)
{
    // The fields laid end to end: 1.0f is 00 00 80 3F and the 16-bit -2 is FE FF, so 4 + 4 + 2 + 4
    // bytes make 14.
    constexpr std::array<std::uint8_t, 14> bytes{0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80,
                                                 0x3F, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00};
    const auto fields = Fnv1a{}.add (std::uint32_t{0x01020304}).add (1.0f).add (std::int16_t{-2}).add (std::int32_t{0});
    EXPECT_EQ (fields.stored(), fnv1a (bytes));
}

TEST (Fnv1a, StoresAZeroHashAsOne)
{
    constexpr std::array<std::uint8_t, 5> hashesToZero{0x3D, 0x48, 0xF2, 0x00, 0xE2};
    // raw() shows the true hash of 0, while the stored form turns it into 1, so a stored hash is
    // never 0.
    EXPECT_EQ (Fnv1a{}.addBytes (hashesToZero).raw(), 0u);
    EXPECT_EQ (fnv1a (hashesToZero), 1u);
}
