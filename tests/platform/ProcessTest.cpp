#include "platform/Process.h"

#include <gtest/gtest.h>

using namespace Brennick::Platform;

TEST (Process, NamesTheRunningExecutableAndTheModuleThatHoldsOurCode)
{
    EXPECT_NE (currentProcessId(), 0u);

    const auto executable = executablePath();
    ASSERT_TRUE (executable.has_value());
    EXPECT_TRUE (executable->is_absolute());
    EXPECT_TRUE (std::filesystem::is_regular_file (*executable));
    EXPECT_EQ (executableFileName(), executable->filename().string());

    // These tests link the layer statically, so our code sits in the executable itself.
    const auto module = moduleFilePath();
    ASSERT_TRUE (module.has_value());
    EXPECT_TRUE (std::filesystem::equivalent (*module, *executable));
}
