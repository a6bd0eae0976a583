/*
 * Checks how a host write to one parameter of a linked pair carries over to the other. Gains move
 * by the opposite amount and link switches are copied, provided the pair is grouped and the link
 * is connected with a role. A write on the message thread moves the partner at once, while one
 * from another thread posts a job that has to be dispatched first. Regrouping brings pairs back
 * together that drifted apart while ungrouped.
 */
#include "state/CoordinatorRig.h"

#include <gtest/gtest.h>

using Brennick::Param;
using Brennick::Enums::ConnectionState;
using Brennick::Testing::CoordinatorRig;

TEST (LinkedPairs, AGroupedGainMovesItsPartnerOppositelyOnlyWhileConnected)
{
    struct Case
    {
        const char* name;
        bool ungrouped;
        ConnectionState state;
        std::uint8_t role;
        float expectedOutDb;
    };
    // After the first row, each one changes a single condition, so a failing name points at the
    // condition that broke.
    for (const auto& c : {Case{"grouped and connected", false, ConnectionState::Connected, 1, -3.0f},
                          Case{"the out end mirrors too", false, ConnectionState::Connected, 2, -3.0f},
                          Case{"ungrouped", true, ConnectionState::Connected, 1, 0.0f},
                          Case{"recovering", false, ConnectionState::Recovering, 1, 0.0f},
                          Case{"no role", false, ConnectionState::Connected, 0, 0.0f}})
    {
        CoordinatorRig rig;
        // Set before the gain is written, because the mirror goes by the link's state at the time
        // of the write.
        rig.link.state = c.state;
        rig.link.linkRole = c.role;
        if (c.ungrouped)
            rig.hostWrites (Param::stereoUngroup, 1.0f);

        rig.hostWrites (Param::gainInL, 3.0f);

        EXPECT_FLOAT_EQ (rig.value (Param::gainInL), 3.0f) << c.name;
        EXPECT_FLOAT_EQ (rig.value (Param::gainOutL), c.expectedOutDb) << c.name;
        EXPECT_FLOAT_EQ (rig.treeValue (Param::gainOutL), c.expectedOutDb) << c.name;
    }
}

TEST (LinkedPairs, TheMirrorKeepsTheSumOfAPairThatWasNotCancelled)
{
    CoordinatorRig rig;
    // With the link down the next write stays alone, which leaves the R pair at In 0 and Out +2
    // instead of cancelling out.
    rig.link.state = ConnectionState::Disconnected;
    rig.hostWrites (Param::gainOutR, 2.0f);
    rig.link.state = ConnectionState::Connected;

    // In rises by 5, from 0 to 5, so Out falls by 5, from 2 to -3. Negating the new In value would
    // give -5 instead.
    rig.hostWrites (Param::gainInR, 5.0f);
    EXPECT_FLOAT_EQ (rig.value (Param::gainOutR), -3.0f) << "In + Out stays at +2 dB";

    // Out falls by 1, from -3 to -4, so In rises by 1, from 5 to 6.
    rig.hostWrites (Param::gainOutR, -4.0f);
    EXPECT_FLOAT_EQ (rig.value (Param::gainInR), 6.0f) << "the out gain moves its in gain the same way";
}

TEST (LinkedPairs, ASwitchTakesItsTwinAlongAndAChainBypassHasNone)
{
    CoordinatorRig rig;
    rig.hostWrites (Param::midSideLink, 1.0f);
    rig.hostWrites (Param::bypassStereoChain, 1.0f);

    EXPECT_FLOAT_EQ (rig.value (Param::remMidSideLink), 1.0f);
    EXPECT_FLOAT_EQ (rig.treeValue (Param::remMidSideLink), 1.0f);
    EXPECT_FLOAT_EQ (rig.value (Param::bypassMidSideChain), 0.0f);
}

TEST (LinkedPairs, RegroupingMergesTheLinkSwitchWithItsTwin)
{
    CoordinatorRig rig;
    rig.hostWrites (Param::stereoUngroup, 1.0f);
    // Ungrouping has to come first: while grouped, the 1 written to the twin would be copied to
    // this switch and no difference would be left to merge.
    rig.hostWrites (Param::stereoLink, 0.0f);
    rig.hostWrites (Param::remStereoLink, 1.0f);
    ASSERT_FLOAT_EQ (rig.value (Param::stereoLink), 0.0f) << "ungrouped, the twins are independent";

    // The merge lets the switch that is on win: 0 and 1 become 1 on both sides.
    rig.hostWrites (Param::stereoUngroup, 0.0f);

    EXPECT_FLOAT_EQ (rig.value (Param::stereoLink), 1.0f);
    EXPECT_FLOAT_EQ (rig.treeValue (Param::stereoLink), 1.0f);
    EXPECT_FLOAT_EQ (rig.value (Param::remStereoLink), 1.0f);
}

TEST (LinkedPairs, RegroupingRepairsAPairWhoseInGainAloneMovedWhileUngrouped)
{
    CoordinatorRig rig;
    rig.hostWrites (Param::stereoUngroup, 1.0f);
    rig.hostWrites (Param::gainInL, 6.0f);
    rig.hostWrites (Param::gainInR, 2.0f);
    rig.hostWrites (Param::gainOutR, 1.0f); // both ends of R moved: no repair for R
    ASSERT_FLOAT_EQ (rig.value (Param::gainOutL), 0.0f);

    // L has In +6 and Out 0, so the repair sets Out to -6. R stays at In 2 and Out 1, as both of
    // its gains were set by hand.
    rig.hostWrites (Param::stereoUngroup, 0.0f);

    // The repair need not be finished when the write returns, so the test waits for it.
    EXPECT_TRUE (rig.runUntil ([&] { return rig.value (Param::gainOutL) == -6.0f; }));
    EXPECT_FLOAT_EQ (rig.treeValue (Param::gainOutL), -6.0f);
    EXPECT_FLOAT_EQ (rig.value (Param::gainOutR), 1.0f);
    EXPECT_FLOAT_EQ (rig.value (Param::gainInR), 2.0f);
}

TEST (LinkedPairs, HostAutomationOffTheMessageThreadMovesThePartnerWithItsNewestValue)
{
    CoordinatorRig rig;
    // Both writes arrive before any dispatch. The partner then takes one move to -4, the mirror of
    // the newest value, and not one move for each write.
    rig.hostWritesFromAnotherThread (Param::gainInL, 2.0f);
    rig.hostWritesFromAnotherThread (Param::gainInL, 4.0f);
    EXPECT_FLOAT_EQ (rig.value (Param::gainOutL), 0.0f) << "the partner is written on the message thread only";

    dispatchPendingMessages();

    EXPECT_FLOAT_EQ (rig.value (Param::gainOutL), -4.0f);
    EXPECT_FLOAT_EQ (rig.treeValue (Param::gainOutL), -4.0f);
    ASSERT_EQ (rig.link.linkedPairs.size(), 1u) << "one job for the pair, carrying its newest change";
    EXPECT_EQ (rig.link.linkedPairs[0].second, rig.link.generation.load());
}

TEST (LinkedPairs, AJobPostedBeforeShutdownDoesNothingWhenItRuns)
{
    CoordinatorRig rig;
    rig.hostWritesFromAnotherThread (Param::gainInL, 2.0f);
    // The job is already queued at this point, so it still gets its turn in the dispatch below and
    // has to notice the shutdown itself; otherwise gainOutL would go to -2. The second call shows
    // that shutting down twice does no harm.
    rig.coordinator->shutdown();
    rig.coordinator->shutdown();

    dispatchPendingMessages();

    EXPECT_FLOAT_EQ (rig.value (Param::gainOutL), 0.0f);
}
