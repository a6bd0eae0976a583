#include "platform/SpaceClaim.h"
#include "ChildProcess.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace
{
using Brennick::Platform::SpaceClaim;

// A record of the test's own, so that a running plug-in or another test never shares it.
std::string freshRecordName()
{
    static std::atomic<int> next{0};
    return "brnnck-space-claim-test-" + std::to_string (Brennick::Platform::currentProcessId()) + "-" +
           std::to_string (next++);
}

TEST (SpaceClaim, OnePressSeenByTwoEditorsIsGrantedOnceAndTheNextAfterTheWindow)
{
    const auto name = freshRecordName();
    SpaceClaim first (name);
    SpaceClaim second (name);
    EXPECT_TRUE (first.claim (10'000));
    EXPECT_FALSE (second.claim (10'000));
    EXPECT_FALSE (second.claim (10'120));
    EXPECT_TRUE (second.claim (10'121));
    EXPECT_FALSE (first.claim (10'200));
}

TEST (SpaceClaim, IsSharedWithOtherProcesses)
{
    const auto name = freshRecordName();
    ChildProcess other;
    EXPECT_EQ (other.ask ("claim " + name + " 50000"), "granted");
    SpaceClaim here (name);
    EXPECT_FALSE (here.claim (50'060));
    EXPECT_TRUE (here.claim (50'121));
    EXPECT_EQ (other.ask ("claim " + name + " 50200"), "refused");
}

TEST (SpaceClaim, ARecordHeldTooLongRefusesAndAHolderThatDiesReleasesIt)
{
    const auto name = freshRecordName();
    ChildProcess holder;
    ASSERT_EQ (holder.ask ("hold " + name), "held");
    SpaceClaim here (name);
    EXPECT_FALSE (here.claim (70'000)) << "the wait for the record is bounded";
    holder.kill();
    EXPECT_TRUE (here.claim (70'001));
}
}
