/*
 * Checks the journal that records this side's parameter edits and decides how long they are
 * protected from the peer's values. Each test drives a real parameter state through JournalRig,
 * sets the peer's presence by hand and moves a stepped clock, so time limits can be tested to the
 * millisecond. The rig's set changes a parameter without telling the journal, while edit also
 * reports it. Edits yield generations, write counts and holds, which the tests read back from the
 * journal.
 */
#include "link/control/JournalRig.h"

#include <gtest/gtest.h>

namespace Brennick
{

using namespace std::chrono_literals;
using Testing::JournalRig;

TEST (LocalChangeJournal, NumbersParametersByTheTable)
{
    EXPECT_EQ (LocalChangeJournal::slotIndexOf ("gainOutL"), 14);
    EXPECT_EQ (LocalChangeJournal::slotIndexOf ("remStereoUngroup"), -1);
    // Unknown names and parameters without a slot both give -1, whereas exchangeIndexOf signals
    // the same with 255.
    EXPECT_EQ (LocalChangeJournal::slotIndexOf ("nonsense"), -1);
    EXPECT_EQ (LocalChangeJournal::gainSlotOf ("gainOutS"), 7);
    EXPECT_EQ (LocalChangeJournal::gainSlotOf ("trim"), -1);
    EXPECT_EQ (LocalChangeJournal::exchangeIndexOf ("bypassMidSideChain"), 21);
    EXPECT_EQ (LocalChangeJournal::exchangeIndexOf ("dummy"), 255);
}

TEST (LocalChangeJournal, AnEditIsRecentUntilThePeerHasSeenItOrItsWindowPasses)
{
    JournalRig rig;
    rig.edit (Param::bypass, 1.0f);
    rig.advance (20ms);
    EXPECT_TRUE (rig.journal.isRecentLocalEdit (Param::bypass));
    // Claims the peer has seen the latest write, which ends the protection at 20 ms, before the
    // switch's 40 ms window is over.
    rig.presence.peerSeen = rig.journal.localWriteGen();
    EXPECT_FALSE (rig.journal.isRecentLocalEdit (Param::bypass));

    // Withdraws the acknowledgement, so that only time can end the windows from here on.
    rig.presence.peerSeen = 0;
    rig.edit (Param::gainInL, 3.0f);
    rig.advance (9ms);
    EXPECT_TRUE (rig.journal.isRecentLocalEdit (Param::gainInL));
    rig.advance (1ms);
    EXPECT_FALSE (rig.journal.isRecentLocalEdit (Param::gainInL));
    // The bypass edit is now 20 + 9 + 1 = 30 ms old, while the gain's window closed at 10 ms.
    EXPECT_TRUE (rig.journal.isRecentLocalEdit (Param::bypass)) << "a switch's window is 40 ms";
}

TEST (LocalChangeJournal, GainGenerationsPassEveryPeerGenerationSeen)
{
    JournalRig rig;
    PeerSnapshot peer;
    // The peer's generation is in lane 3 but the edit goes to lane 0, so what was observed in one
    // lane must count for all gains.
    peer.gainGenerations[3] = 0xFFFFFF00u;
    rig.journal.observePeerGenerations (peer);
    rig.edit (Param::gainInL, 1.0f);
    const auto slot = rig.journal.gainSlot (0);
    EXPECT_TRUE (Generation::isNewer (slot.generation, 0xFFFFFF00u));
    EXPECT_FLOAT_EQ (slot.valueDb, 1.0f);
}

TEST (LocalChangeJournal, TrimGenerationsPassThePeersSoAnotherProcessCannotOutnumberThem)
{
    JournalRig rig;
    PeerSnapshot peer;
    // The counter is static and so shared by every journal in this process. Adding 1000 imitates a
    // peer in another process whose counter is far ahead.
    peer.trimGeneration = LocalChangeJournal::switchGenerationCounter() + 1000;
    rig.journal.observePeerGenerations (peer);
    rig.edit (Param::trim, 2.0f);
    EXPECT_GT (rig.journal.slotGeneration (info (Param::trim).journalSlot), peer.trimGeneration);
}

// When grouped, stamping the output gain also publishes the input gain of the same channel with
// the same generation and marks it for writing. When ungrouped, the partner is left alone. The
// pair is complete at once in both cases.
TEST (LocalChangeJournal, AGroupedGainIsPublishedWithItsPartnerUnderOneGeneration)
{
    for (const bool ungrouped : {false, true})
    {
        SCOPED_TRACE (ungrouped ? "ungrouped" : "grouped");
        JournalRig rig;
        rig.set (Param::stereoUngroup, ungrouped ? 1.0f : 0.0f);
        rig.set (Param::gainInR, -2.0f);
        rig.set (Param::gainOutR, 2.0f);
        rig.journal.stampLocalChange (Param::gainOutR);

        const auto out = rig.journal.gainSlot (gainSlotOf (Param::gainOutR));
        const auto in = rig.journal.gainSlot (gainSlotOf (Param::gainInR));
        EXPECT_FLOAT_EQ (out.valueDb, 2.0f);
        EXPECT_EQ (in.generation == out.generation, ! ungrouped);
        EXPECT_EQ (rig.journal.pairCompleted (1), rig.journal.pairGeneration (1));
        EXPECT_TRUE (rig.journal.consumePendingWrite (Param::gainOutR));
        // Consuming the partner's mark succeeds only if the stamp above set it, which happens for
        // a grouped pair.
        EXPECT_EQ (rig.journal.consumePendingWrite (Param::gainInR), ! ungrouped);
        EXPECT_TRUE (rig.journal.isRecentIntake (Param::gainOutR));
        rig.advance (50ms);
        EXPECT_FALSE (rig.journal.isRecentIntake (Param::gainOutR));
    }
}

TEST (LocalChangeJournal, APendingPairSettlesOnlyAfterItsQuarterSecond)
{
    JournalRig rig;
    // The final true leaves the pair pending instead of completing it at once.
    const auto generation = rig.journal.publishGainValue (Param::gainInM, 1.0f, true);
    ASSERT_TRUE (rig.journal.isPairPending (2));
    rig.journal.settlePendingPairs (1000);
    // 249 ms after the first settling call at 1000 the pair is still open; at 1250 the quarter
    // second is full and it closes.
    rig.journal.settlePendingPairs (1249);
    EXPECT_TRUE (rig.journal.isPairPending (2));
    rig.journal.settlePendingPairs (1250);
    EXPECT_FALSE (rig.journal.isPairPending (2));
    EXPECT_EQ (rig.journal.pairCompleted (2), generation);
}

TEST (LocalChangeJournal, AGainSlotNeverGoesBackToAnOlderGeneration)
{
    JournalRig rig;
    rig.journal.storeGainSlot (4, 1.0f, 10);
    // An equal generation may replace the value; only an older one, or none, is ignored.
    rig.journal.storeGainSlot (4, 2.0f, 10);
    EXPECT_FLOAT_EQ (rig.journal.gainSlot (4).valueDb, 2.0f);
    rig.journal.storeGainSlot (4, 3.0f, 9);
    rig.journal.storeGainSlot (4, 3.0f, Generation::none);
    EXPECT_FLOAT_EQ (rig.journal.gainSlot (4).valueDb, 2.0f);
    EXPECT_EQ (rig.journal.gainSlot (4).generation, 10u);
}

TEST (LocalChangeJournal, AGainChangeWithoutAPeerGuardsTheGainsForAWhile)
{
    for (const bool peerPresent : {false, true})
    {
        JournalRig rig;
        rig.presence.peer = peerPresent;
        rig.edit (Param::gainInS, 1.0f);
        // The guard is needed only when no peer is there to receive the change.
        EXPECT_EQ (rig.journal.holds().gainGuard.active, ! peerPresent);
        if (! peerPresent)
        {
            EXPECT_EQ (rig.journal.holds().gainGuard.untilMs, rig.journal.nowMs() + 1500);
        }
    }
}

TEST (LocalChangeJournal, RegroupingHoldsThePeerOffBothStagesAndRaisesTheEpoch)
{
    JournalRig rig;
    // Ungroups without telling the journal, so that the edit on the next line is a real change
    // back to grouped.
    rig.set (Param::stereoUngroup, 1.0f);
    rig.edit (Param::stereoUngroup, 0.0f);
    const auto& holds = rig.journal.holds();
    EXPECT_EQ (holds.ungroupEcho[LinkHolds::stereo].expectedBit, 0);
    EXPECT_EQ (holds.ungroupEcho[LinkHolds::stereo].untilMs, rig.journal.nowMs() + 50);
    // Only the stereo switch was edited, yet the mid/side stage is held as well.
    EXPECT_EQ (holds.regroupHold[LinkHolds::midSide].ticks, 15);
    EXPECT_EQ (rig.journal.structureEpoch(), 1u);
    EXPECT_TRUE (rig.journal.consumeStructureEpochChanged());
}

// Protection depends on the latest event: an open gesture protects until it is older than a
// minute, and a closed one for the grace passed by the caller, counted from its end.
TEST (LocalChangeJournal, GesturesProtectWhileOpenForAMinuteAndForTheGraceAfter)
{
    JournalRig rig;
    const int index = info (Param::gainInL).exchangeIndex;
    rig.journal.noteLocalGesture (index, true);
    rig.journal.noteLocalGesture (index, true);
    rig.journal.noteLocalGesture (index, false);
    // Two starts and one end leave the bit clear, so starts are not counted and need no matching
    // ends.
    EXPECT_EQ (rig.journal.gestureMask() & 1u, 0u) << "the last event wins the mask";
    EXPECT_TRUE (rig.journal.isGestureProtected (Param::gainInL, 100)) << "just ended";

    rig.journal.noteLocalGesture (index, true);
    rig.advance (61s);
    EXPECT_FALSE (rig.journal.isGestureProtected (Param::gainInL, 100)) << "open too long";

    rig.journal.noteLocalGesture (index, false);
    // The end is now 50 ms old: inside a grace of 100 but outside a grace of 0.
    rig.advance (50ms);
    EXPECT_TRUE (rig.journal.isGestureProtected (Param::gainInL, 100));
    EXPECT_FALSE (rig.journal.isGestureProtected (Param::gainInL, 0));
}

TEST (LocalChangeJournal, GesturesMadeForThePeerAreNotThisSidesOwn)
{
    JournalRig rig;
    {
        // Marks changes as coming from the peer only while this object lives, so the inner scope
        // limits it to the one gesture.
        const State::ScopedChangeSource fromPeer (State::ChangeSource::IPC);
        rig.journal.noteLocalGesture (0, true);
    }
    EXPECT_EQ (rig.journal.gestureMask(), 0u);
    EXPECT_FALSE (rig.journal.isGestureProtected (Param::gainInL, 100));
}

TEST (LocalChangeJournal, ChangesFromOtherThreadsWaitForTheDrain)
{
    JournalRig rig;
    // Set here without a report, so the journal first hears of the change from the host thread.
    rig.set (Param::swapChannels, 1.0f);
    std::thread host ([&] { rig.journal.onLocalParameterChangedNewGeneration (Param::swapChannels); });
    host.join();
    const int slot = info (Param::swapChannels).journalSlot;
    const auto generation = rig.journal.slotGeneration (slot);
    EXPECT_NE (generation, Generation::none) << "taken on the changing thread";
    // The write count has not moved, since the rest of the work waits in the event channel.
    EXPECT_EQ (rig.journal.localWriteGen(), 0u);

    rig.journal.eventChannel().drain();
    EXPECT_EQ (rig.journal.localWriteGen(), 1u);
    // The drain keeps the generation taken at the time of the change; a new one here would make
    // the edit look later than it was.
    EXPECT_EQ (rig.journal.slotGeneration (slot), generation);
    EXPECT_EQ (rig.journal.holds().expected[LinkHolds::swapChannels].value, 1);
}

}
