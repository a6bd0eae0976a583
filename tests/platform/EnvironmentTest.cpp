/*
 * Checks the two environment readers with a variable that the scratch home sets and removes,
 * including values that are long or not plain ASCII.
 */
#include "rig/ScratchHome.h"

#include "platform/Environment.h"

#include <gtest/gtest.h>

using namespace Brennick::Platform;

TEST (Environment, BothReadersSeeWhatIsSetAndNothingOnceItIsRemoved)
{
    ScratchHome home;
    constexpr const char* name = "BRNNCK_TEST_VARIABLE";

    home.set (name, "on");
    EXPECT_EQ (environmentVariable (name), "on");
    EXPECT_EQ (environmentVariableText (name), "on");

    // An empty optional removes the variable, and both readers then have to report no value rather
    // than an empty text.
    home.set (name, std::nullopt);
    EXPECT_FALSE (environmentVariable (name).has_value());
    EXPECT_FALSE (environmentVariableText (name).has_value());
    EXPECT_FALSE (environmentVariableText ("BRNNCK_SURELY_NOT_SET_ANYWHERE").has_value());
}

TEST (Environment, TextReaderReturnsLongAndNonAsciiValuesWhole)
{
    ScratchHome home;
    constexpr const char* name = "BRNNCK_TEST_VARIABLE";

    // Longer than any first guess at a buffer, so the value must be read after asking for its size.
    const std::string longValue (5000, 'x');
    home.set (name, longValue);
    EXPECT_EQ (environmentVariableText (name), longValue);

    // UTF-8 text with characters of two, three and four bytes, which must come back byte for byte.
    const std::string nonAscii = "gr\xC3\xBC\xC3\x9F \xE2\x86\x94 \xF0\x9F\x8E\x9A";
    home.set (name, nonAscii);
    EXPECT_EQ (environmentVariableText (name), nonAscii);
}
