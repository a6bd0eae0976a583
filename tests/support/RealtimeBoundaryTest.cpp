/*
 * Checks that blocking calls are refused only while a ScopedRealtimeBoundary is open, nested ones
 * included. The death tests need RealtimeSanitizer to notice the lock, so they are built only with
 * BRNNCK_SANITIZE_REALTIME.
 */
#include "support/RealtimeBoundary.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
void lockAndUnlock()
{
    static std::mutex mutex;
    const std::lock_guard lock (mutex);
}
}

TEST (RealtimeBoundary, AllowsBlockingCallsOutsideIt)
{
    {
        const Brennick::ScopedRealtimeBoundary outer;
        // The inner boundary closes first, then the outer, so the lock below runs outside both.
        const Brennick::ScopedRealtimeBoundary inner;
    }
    lockAndUnlock();
    SUCCEED();
}

#if defined(BRNNCK_SANITIZE_REALTIME)
TEST (RealtimeBoundaryDeathTest, EndsTheProgramOnALockInsideIt)
{
    EXPECT_DEATH (
        {
            const Brennick::ScopedRealtimeBoundary boundary;
            lockAndUnlock();
        },
        "RealtimeSanitizer");
}

TEST (RealtimeBoundaryDeathTest, StillHoldsAfterAnInnerBoundaryCloses)
{
    // If closing the inner boundary ended the outer one as well, the lock would go unnoticed and
    // this test would fail.
    EXPECT_DEATH (
        {
            const Brennick::ScopedRealtimeBoundary outer;
            {
                const Brennick::ScopedRealtimeBoundary inner;
            }
            lockAndUnlock();
        },
        "RealtimeSanitizer");
}
#endif
