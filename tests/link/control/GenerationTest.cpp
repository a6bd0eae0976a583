/*
 * Checks the wrapping 32-bit counters that order changes between the two sides. Zero stands for no
 * generation, so counting skips it, and comparisons keep working when the counter wraps.
 */
#include "support/Generation.h"

#include <gtest/gtest.h>

namespace Brennick
{

TEST (Generation, CountersSkipNoneAndWrapToOne)
{
    std::atomic<Generation::Value> counter{0xFFFFFFFEu};
    EXPECT_EQ (Generation::next (counter), 0xFFFFFFFFu);
    EXPECT_EQ (Generation::next (counter), 1u);
    EXPECT_EQ (Generation::next (counter), 2u);
}

TEST (Generation, OrderIsTheSignedDifferenceSoItSurvivesTheWrap)
{
    // 1 - 0xFFFFFFFF is 2 in 32-bit arithmetic, which is positive as a signed number, so 1 is the
    // newer.
    EXPECT_TRUE (Generation::isNewer (1, 0xFFFFFFFFu));
    EXPECT_FALSE (Generation::isNewer (0xFFFFFFFFu, 1));
    EXPECT_FALSE (Generation::isNewer (5, 5));
    EXPECT_TRUE (Generation::strictlyNewer (3, Generation::none));
    EXPECT_FALSE (Generation::strictlyNewer (Generation::none, 3));
    EXPECT_FALSE (Generation::strictlyNewer (3, 3));
}

// On equal nonzero generations role one takes the peer's value and role two keeps its own, so both
// end up with the same one. A local 0 yields to the peer on either role.
TEST (Generation, TiesGoToTheRoleTwoValue)
{
    struct Case
    {
        Generation::Value peer, local;
        bool winsOnRoleOne, winsOnRoleTwo;
    };
    for (const auto& c : {
             Case{5, 5, true, false}, Case{0, 0, true, true}, Case{0, 7, false, false}, Case{7, 0, true, true},
             Case{1, 0xFFFFFFFFu, true, true}, Case{0xFFFFFFFFu, 1, false, false},
             Case{0x80000001u, 1, true, false}, // exactly 2^31 apart: neither is newer
         })
    {
        SCOPED_TRACE (testing::Message() << c.peer << " against " << c.local);
        EXPECT_EQ (Generation::peerGenerationWins (c.peer, c.local, true), c.winsOnRoleOne);
        EXPECT_EQ (Generation::peerGenerationWins (c.peer, c.local, false), c.winsOnRoleTwo);
    }
}

TEST (Generation, RaiseNeverGoesBack)
{
    std::atomic<Generation::Value> word{0};
    EXPECT_TRUE (Generation::raise (word, 0xFFFFFFFFu));
    EXPECT_TRUE (Generation::raise (word, 2)); // newer across the wrap
    // After the wrap 0xFFFFFFFF is older than 2, though numerically larger.
    EXPECT_FALSE (Generation::raise (word, 0xFFFFFFFFu));
    EXPECT_FALSE (Generation::raise (word, Generation::none));
    EXPECT_EQ (word.load(), 2u);
}

}
