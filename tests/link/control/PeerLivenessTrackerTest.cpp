/*
 * Runs PeerLivenessTracker on a stepped clock and checks, to the tick, when its connection state
 * changes. LivenessRig plays the peer: a tick moves the clock by 5 ms, advances the block counter
 * and the slower system counter as its flags allow, and hands both to the tracker. Blocks that
 * keep coming mean Connected, a running process without blocks Dormant, and neither of them
 * Disconnected, while a peer that was lost passes through Recovering on its return.
 */
#include "link/control/PeerLivenessTracker.h"

#include <gtest/gtest.h>

using namespace Brennick;
using namespace std::chrono_literals;
using State = Enums::ConnectionState;

namespace
{
/** A peer as the link tick sees it every 5 ms: a block counter that moves while its host plays and a 100 ms tick
    that moves while its process runs. */
struct LivenessRig
{
    static constexpr auto tickLength = 5ms;

    SteppedClock clock;
    PeerLivenessTracker tracker{clock};
    std::uint32_t audioHeartbeat = 0;
    std::uint64_t systemHeartbeat = 0;
    bool hostPlays = true;
    bool processRuns = true;
    bool peerHoldsRole = true;
    // Keeps growing while the process stands still, so after a freeze of 100 ms or more the first
    // tick of a thawed peer brings a system beat at once.
    std::chrono::milliseconds sinceSystemBeat{0};

    State tick()
    {
        clock.advance (tickLength);
        if (hostPlays)
            ++audioHeartbeat;
        sinceSystemBeat += tickLength;
        if (processRuns && sinceSystemBeat >= 100ms)
        {
            ++systemHeartbeat;
            sinceSystemBeat = 0ms;
        }
        // A peer without its role is reported as gone instead of updated, though its counters have
        // already moved on.
        if (! peerHoldsRole)
        {
            tracker.markPeerGone();
            return tracker.state();
        }
        return tracker.update (audioHeartbeat, systemHeartbeat);
    }

    /** Ticks until the state differs from the current one; how long that took. */
    std::chrono::milliseconds timeToLeave (State from, std::chrono::milliseconds limit = 120s)
    {
        // Gives 0 if the state already differs from the one passed in, and the limit if it never
        // changes, so a stuck state fails the comparison instead of looping for ever.
        std::chrono::milliseconds elapsed{0};
        while (elapsed < limit && tracker.state() == from)
        {
            tick();
            elapsed += tickLength;
        }
        return elapsed;
    }

    void runFor (std::chrono::milliseconds duration)
    {
        for (auto elapsed = 0ms; elapsed < duration; elapsed += tickLength)
            tick();
    }

    void tickUntilSystemBeat()
    {
        // Ticks at least once and needs processRuns to be true: a stopped process never sets
        // sinceSystemBeat back to 0, and the loop would not end.
        do
            tick();
        while (sinceSystemBeat != 0ms);
    }

    void freeze() { hostPlays = processRuns = false; }
    void thaw() { hostPlays = processRuns = true; }

    /** A peer that was connected, froze and was given up. */
    void loseConnectedPeer()
    {
        tick();
        runFor (1s);
        freeze();
        timeToLeave (State::Connected);
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_EQ (tracker.state(), State::Disconnected);
    }
};
}

TEST (PeerLivenessTracker, FirstContactConnectsAtOnceButCountersStillAtZeroDoNot)
{
    LivenessRig rig;
    EXPECT_EQ (rig.tracker.update (0, 0), State::Disconnected);
    EXPECT_EQ (rig.tracker.update (0, 0), State::Disconnected);
    // The block counter's step from 0 to 1 is enough; the system counter is still 0.
    EXPECT_EQ (rig.tick(), State::Connected);
    EXPECT_TRUE (peerAppeared (State::Disconnected, State::Connected));
}

TEST (PeerLivenessTracker, AStoppedTransportIsDormantAfterTwoSecondsAndConnectsWithTheNextBlock)
{
    LivenessRig rig;
    rig.runFor (1s);
    ASSERT_EQ (rig.tracker.state(), State::Connected);

    rig.hostPlays = false;
    EXPECT_EQ (rig.timeToLeave (State::Connected), 2000ms);
    EXPECT_EQ (rig.tracker.state(), State::Dormant);

    rig.runFor (30s);
    EXPECT_EQ (rig.tracker.state(), State::Dormant);

    rig.hostPlays = true;
    EXPECT_EQ (rig.tick(), State::Connected);
}

TEST (PeerLivenessTracker, AFrozenPeerIsDisconnectedTwoSecondsAfterItsLastBlock)
{
    LivenessRig rig;
    rig.runFor (1s);
    rig.freeze();
    // timeToLeave stops at the first new state, so the check below also shows that a frozen peer
    // does not pass through Dormant: its system counter has stood still as well.
    EXPECT_EQ (rig.timeToLeave (State::Connected), 2000ms);
    EXPECT_EQ (rig.tracker.state(), State::Disconnected);
}

TEST (PeerLivenessTracker, ADormantPeerWhoseProcessStopsIsDisconnectedAfterOneAndAHalfSeconds)
{
    LivenessRig rig;
    rig.runFor (1s);
    rig.hostPlays = false;
    rig.timeToLeave (State::Connected);
    ASSERT_EQ (rig.tracker.state(), State::Dormant);

    // Stopping right after a beat makes the wait exactly 1500 ms; stopped 40 ms after one, it
    // would be 1460.
    rig.tickUntilSystemBeat();
    rig.processRuns = false;
    EXPECT_EQ (rig.timeToLeave (State::Dormant), 1500ms);
    EXPECT_EQ (rig.tracker.state(), State::Disconnected);
}

TEST (PeerLivenessTracker, APeerThatComesBackRecoversAfterThirtyChanges)
{
    LivenessRig rig;
    rig.loseConnectedPeer();

    rig.thaw();
    EXPECT_EQ (rig.tick(), State::Recovering);
    EXPECT_TRUE (peerAppeared (State::Disconnected, State::Recovering));
    // Thirty changes at one per 5 ms tick make 150 ms, counted after the tick that began the
    // recovery.
    EXPECT_EQ (rig.timeToLeave (State::Recovering), 150ms);
    EXPECT_EQ (rig.tracker.state(), State::Connected);
}

TEST (PeerLivenessTracker, ARecoveringPeerThatFreezesAgainStartsItsCountAfresh)
{
    LivenessRig rig;
    rig.loseConnectedPeer();
    rig.thaw();
    rig.tick();
    // These 100 ms are 20 of the 30 changes. Had they been kept over the freeze, the last check
    // would measure 50 ms instead of 150.
    rig.runFor (100ms);
    ASSERT_EQ (rig.tracker.state(), State::Recovering);

    rig.freeze();
    EXPECT_EQ (rig.timeToLeave (State::Recovering), 2000ms);
    EXPECT_EQ (rig.tracker.state(), State::Disconnected);

    rig.thaw();
    rig.tick();
    EXPECT_EQ (rig.timeToLeave (State::Recovering), 150ms);
}

TEST (PeerLivenessTracker, OfflineRenderingHoldsTheStateWhateverTheHeartbeatsDo)
{
    LivenessRig rig;
    rig.runFor (1s);
    rig.tracker.setHold (true);
    rig.freeze();
    rig.runFor (60s);
    EXPECT_EQ (rig.tracker.state(), State::Connected);

    rig.tracker.setHold (false);
    // The minute under the hold does not count: the full 2000 ms start when the hold ends.
    EXPECT_EQ (rig.timeToLeave (State::Connected), 2000ms);
    EXPECT_EQ (rig.tracker.state(), State::Disconnected);
}

TEST (PeerLivenessTracker, AClockReadingEarlierThanTheLastUpdateAgesNothing)
{
    SteppedClock clock;
    PeerLivenessTracker tracker{clock};
    ASSERT_EQ (tracker.update (1, 1, 10'000), State::Connected);

    // Were the elapsed time computed from the earlier reading, it would wrap to a huge age.
    EXPECT_EQ (tracker.update (1, 1, 4'000), State::Connected);
    // This is 1,999 ms after the last change at 10,000, and one more millisecond disconnects. The
    // reading of 4,000 must not become the new reference, or the counters would already be 7,999
    // ms old here.
    EXPECT_EQ (tracker.update (1, 1, 11'999), State::Connected);
    EXPECT_EQ (tracker.update (1, 1, 12'000), State::Disconnected);
}

TEST (PeerLivenessTracker, APeerThatLeftCleanlyMustRecoverButAClearedTrackerConnectsAtOnce)
{
    LivenessRig rig;
    rig.runFor (1s);
    rig.peerHoldsRole = false;
    EXPECT_EQ (rig.tick(), State::Disconnected);
    rig.runFor (5s);

    rig.peerHoldsRole = true;
    EXPECT_EQ (rig.tick(), State::Recovering);

    // clear makes the tracker forget the peer it knew, so the next block counts as a first
    // contact.
    rig.tracker.clear();
    EXPECT_EQ (rig.tick(), State::Connected);
}
