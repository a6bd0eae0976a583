#include "platform/ProcessLiveness.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>

using Brennick::Platform::ProcessLiveness;
using Brennick::Platform::processLiveness;

TEST (ProcessLiveness, ARunningProcessIsRunningAndAnEndedOneIsGone)
{
    EXPECT_EQ (processLiveness (currentTestProcessId()), ProcessLiveness::running);
    ChildProcess child;
    ASSERT_EQ (child.ask ("read-nothing"), "?");
    const auto id = child.id();
    EXPECT_EQ (processLiveness (id), ProcessLiveness::running);
    child.kill();
    EXPECT_EQ (processLiveness (id), ProcessLiveness::gone);
}

TEST (ProcessLiveness, AProcessThatHasExitedButIsNotYetReapedIsGone)
{
    ChildProcess child;
    child.tell ("exit");
    child.waitForExitWithoutReaping();
    EXPECT_EQ (processLiveness (child.id()), ProcessLiveness::gone);
}

TEST (ProcessLiveness, IdsNoProcessCanHaveAreGone)
{
    EXPECT_EQ (processLiveness (0), ProcessLiveness::gone);
    EXPECT_EQ (processLiveness (0xFFFFFFF0u), ProcessLiveness::gone);
}
