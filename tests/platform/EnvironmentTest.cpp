#include "platform/Environment.h"

#include <gtest/gtest.h>

TEST (Environment, ReadsWhatIsSetAndNothingElse)
{
    EXPECT_FALSE (Brennick::Platform::environmentVariable ("BRNNCK_SURELY_NOT_SET_ANYWHERE").has_value());
    EXPECT_TRUE (Brennick::Platform::environmentVariable ("PATH").has_value());
}
