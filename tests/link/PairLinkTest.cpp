/*
 * Checks how instances find each other and share out the in and out roles, whatever order or
 * thread the host calls them on. A bring-up is written as a list of host calls that the rig
 * replays; the rig is then stepped so that the ends can meet, and roles and connection states are
 * read back. The later tests take an end away and check who holds its role afterwards.
 */
#include "rig/PairRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Brennick::LinkRole;
using Brennick::Rig::PairRig;
using ConnectionState = Brennick::Enums::ConnectionState;
using Call = PairRig::Call;
using namespace std::chrono_literals;

namespace
{
/** Every order a host may bring two instances up in: each end is created first, then restored and prepared in
    either order, and the two ends' calls interleave in every way. */
std::vector<std::vector<PairRig::HostCall>> everyBringUpOrder()
{
    // Two restore/prepare orders for each end times the 20 ways to interleave three calls with
    // three gives 80 sequences.
    std::vector<std::vector<PairRig::HostCall>> orders;
    for (const bool firstRestoresFirst : {true, false})
        for (const bool secondRestoresFirst : {true, false})
        {
            const auto callsOf = [] (int end, bool restoreFirst)
            {
                return std::vector<PairRig::HostCall>{{Call::create, end},
                                                      {restoreFirst ? Call::restore : Call::prepare, end},
                                                      {restoreFirst ? Call::prepare : Call::restore, end}};
            };
            const auto first = callsOf (0, firstRestoresFirst);
            const auto second = callsOf (1, secondRestoresFirst);
            // Which of the six places the first end's calls take.
            std::vector<int> takesFirst{1, 1, 1, 0, 0, 0};
            // The list starts in descending order, the largest permutation, so stepping to the
            // previous one visits each arrangement once; found turns false when it wraps round.
            do
            {
                std::vector<PairRig::HostCall> order;
                std::size_t a = 0, b = 0;
                // A 1 takes the first end's next call and a 0 the second's. With three of each,
                // neither index passes its list, and each end's own calls keep their order.
                for (const int fromFirst : takesFirst)
                    order.push_back (fromFirst ? first[a++] : second[b++]);
                orders.push_back (order);
            } while (std::ranges::prev_permutation (takesFirst).found);
        }
    return orders;
}

std::string describe (const std::vector<PairRig::HostCall>& order)
{
    std::string text;
    for (const auto& [call, end] : order)
        text += std::string (call == Call::create    ? "create"
                             : call == Call::restore ? "restore"
                                                     : "prepare") +
                std::to_string (end) + ' ';
    return text;
}

/** Long enough for a pair to meet, short of the two seconds after which a peer whose audio stands still reads
    Dormant. A peer that comes back after it was lost reads Recovering meanwhile. */
constexpr auto meetingTime = 1s;

// The caller names which end should hold which role, since a replacement instance may take over
// the in role. Connected is not demanded here; a test that needs exactly that state checks it
// separately.
void expectPaired (const PairRig& rig, int in, int out)
{
    EXPECT_EQ (rig.role (in), LinkRole::in);
    EXPECT_EQ (rig.role (out), LinkRole::out);
    EXPECT_TRUE (Brennick::Enums::isPaired (rig.connection (in))) << static_cast<int> (rig.connection (in));
    EXPECT_TRUE (Brennick::Enums::isPaired (rig.connection (out))) << static_cast<int> (rig.connection (out));
}
}

TEST (PairLink, FormsWithTheRestoredRolesInEveryOrderOfCreateRestoreAndPrepare)
{
    const auto orders = everyBringUpOrder();
    // Guards the generator: a shorter list would let the loop below pass while testing less.
    ASSERT_EQ (orders.size(), 80u);
    for (const auto& order : orders)
    {
        SCOPED_TRACE (describe (order));
        PairRig rig;
        rig.run (order);
        rig.step (meetingTime);

        expectPaired (rig, 0, 1);
        EXPECT_EQ (rig.connection (0), ConnectionState::Connected) << "a first meeting needs no recovery";
        EXPECT_EQ (rig.groupText (0), "A");
        EXPECT_EQ (rig.groupText (1), "A");
        EXPECT_EQ (rig.processor (1).preferredIpcRole(), LinkRole::out) << "the role held is the role saved";
        // The checks above do not stop the test, so the loop ends at the first order that fails
        // instead of repeating the failure for the rest.
        if (testing::Test::HasFailure())
            break;
    }
}

TEST (PairLink, AThirdInstanceReadsGroupFullAndTakesTheRoleThatFrees)
{
    PairRig rig ({.ends = 3});
    rig.run ({{Call::create, 0}, {Call::prepare, 0}, {Call::create, 1}, {Call::prepare, 1}});
    rig.step (200ms);
    ASSERT_EQ (rig.role (0), LinkRole::in);
    ASSERT_EQ (rig.role (1), LinkRole::out);

    rig.create (2);
    // Saved without a role, this instance can take whichever one comes free: here in, once end 0
    // is destroyed.
    rig.restore (2, rig.savedState ("A", LinkRole::unassigned));
    rig.prepare (2);
    rig.step (200ms);
    EXPECT_EQ (rig.connection (2), ConnectionState::GroupFull);
    EXPECT_EQ (rig.role (2), LinkRole::unassigned);
    EXPECT_EQ (rig.groupText (2), "A") << "a group without a free role stays selected";
    expectPaired (rig, 0, 1);

    rig.destroy (0);
    rig.step (meetingTime);
    // The newcomer fills the gap as in, while end 1 keeps out; the survivor does not change roles.
    expectPaired (rig, 2, 1);
}

TEST (PairLink, ARoleGivenUpIsTakenBackWhenTheInstanceComesBack)
{
    PairRig rig;
    rig.bringUpBothEnds();
    rig.step (500ms);
    // Taken while the instance still exists, because the new one created below learns its group
    // and role from this state.
    const auto saved = rig.save (1);

    rig.destroy (1);
    rig.step (500ms);
    EXPECT_NE (rig.connection (0), ConnectionState::Connected) << "the peer's heartbeat stopped";

    rig.create (1);
    rig.restore (1, saved);
    rig.prepare (1);
    rig.step (meetingTime);
    expectPaired (rig, 0, 1);
}

TEST (PairLink, PrepareRestoreAndDestroyOnAHostThreadDoNotRaceTheTicks)
{
    PairRig rig;
    rig.bringUpBothEnds();
    rig.step (300ms);
    // One state serves all the rounds and the final re-creation, so end 1 is asked for the same
    // group and role each time.
    const auto outState = rig.save (1);

    for (int round = 0; round < 4; ++round)
    {
        // The three calls run in this order on one thread: audio is released before the state is
        // replaced, and prepared again after it.
        rig.onHostThread (
            [&]
            {
                rig.release (1);
                rig.restore (1, outState);
                rig.prepare (1);
            });
        rig.step (50ms);
    }
    rig.onHostThread ([&] { rig.destroy (1); });
    rig.step (50ms);
    // Creation stays on the test's own thread; only the destroy, restore and prepare calls move to
    // the host thread.
    rig.create (1);
    rig.onHostThread (
        [&]
        {
            rig.restore (1, outState);
            rig.prepare (1);
        });
    rig.step (meetingTime);
    // However the calls fell between the ticks, the pair has to end with the roles it started
    // with.
    expectPaired (rig, 0, 1);
}
