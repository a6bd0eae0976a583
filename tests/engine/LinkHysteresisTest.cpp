/*
 * Checks how a link follows repeated update calls, whose first argument reports a linked state and
 * whose second a broken one; with both false the call is neutral. Edges are returned by update
 * itself, while the requests to restart the lane timing or reset the lane tracking stay latched
 * until they are taken.
 */
#include "engine/LinkHysteresis.h"

#include <gtest/gtest.h>

using Brennick::LinkHysteresis;

TEST (LinkHysteresis, RisesAtOnceAndFallsOnlyAfterAHundredNeutralCalls)
{
    LinkHysteresis link;
    EXPECT_EQ (link.update (true, false), LinkHysteresis::Edge::rose);

    // Calls 1 to 99 report nothing; the hundredth, after the loop, is the fall.
    for (int call = 1; call < 100; ++call)
        ASSERT_EQ (link.update (false, false), LinkHysteresis::Edge::none) << "neutral call " << call;
    EXPECT_TRUE (link.isActive());

    EXPECT_EQ (link.update (false, false), LinkHysteresis::Edge::fell);
    EXPECT_TRUE (link.takeLaneTrackingReset());
    EXPECT_FALSE (link.takeLaneTrackingReset()) << "the reset is taken once";
}

TEST (LinkHysteresis, ALinkedCallRestartsTheCountdownAndABrokenStateEndsItAtOnce)
{
    LinkHysteresis link;
    link.update (true, false);
    for (int call = 0; call < 99; ++call)
        link.update (false, false);
    link.update (true, false);
    for (int call = 0; call < 99; ++call)
        link.update (false, false);
    EXPECT_TRUE (link.isActive());

    EXPECT_EQ (link.update (false, true), LinkHysteresis::Edge::fell);
    EXPECT_EQ (link.update (false, false), LinkHysteresis::Edge::none)
        << "a neutral call on a fallen link changes nothing";
}

TEST (LinkHysteresis, ARiseAsksTheBlockPathOnceToRestartTheLaneTimingUnlessAFallFollowsIt)
{
    LinkHysteresis link;
    link.update (true, false);
    link.update (true, false);
    EXPECT_TRUE (link.takeLaneTimingRestart());
    EXPECT_FALSE (link.takeLaneTimingRestart()) << "taken once";

    // The rise in the middle asks for a restart again, and the fall after it withdraws that
    // request and leaves the tracking reset in its place.
    link.update (false, true);
    link.update (true, false);
    link.update (false, true);
    EXPECT_FALSE (link.takeLaneTimingRestart()) << "the fall came last";
    EXPECT_TRUE (link.takeLaneTrackingReset());

    link.update (true, false);
    EXPECT_TRUE (link.reset());
    EXPECT_FALSE (link.takeLaneTimingRestart()) << "leaving the group is a fall";
}
