/*
 * Shows PeerGainApplier snapshots in which the peer holds other gains, and checks which value this
 * side ends up with. Each GainRig tick lets the journal observe the peer's generations and then
 * applies the gains. A newer generation wins and a tie goes by role, while a held knob, a recent
 * change or a relink hold postpones the peer's value without losing it. Time is stepped with
 * advance, so the limits can be tested to the millisecond.
 */
#include "link/control/PeerGainApplier.h"
#include "link/control/JournalRig.h"

#include <gtest/gtest.h>

#include <limits>

namespace Brennick
{

using namespace std::chrono_literals;

namespace
{
struct GainRig : Testing::JournalRig
{
    PeerGainApplier applier{processor.parameters, journal, presence};

    /** One tick with the peer showing `snapshot`. */
    void tick (const PeerSnapshot& snapshot)
    {
        journal.observePeerGenerations (snapshot);
        applier.applyPeerGains (snapshot);
    }

    // Index 0 is the slot of gainInL; its grouped out-gain sits four places on, at 4. Everything
    // but these two fields stays as the quiet peer has it.
    PeerSnapshot peerWithInL (float valueDb, Generation::Value generation) const
    {
        auto snapshot = quietPeer();
        snapshot.inputGainsDb[0] = valueDb;
        snapshot.gainGenerations[0] = generation;
        return snapshot;
    }
};
}

TEST (PeerGainApplier, TakesANewerPeerValueAndOffersItToTheNextPeer)
{
    GainRig rig;
    const auto writesBefore = rig.journal.localWriteGen();
    rig.tick (rig.peerWithInL (6.0f, 5));
    EXPECT_NEAR (rig.valueOf (Param::gainInL), 6.0f, 1e-4);
    EXPECT_EQ (rig.journal.localWriteGen(), writesBefore) << "an applied value is not a local change";
    EXPECT_EQ (rig.journal.lastLocalChangeMs (Param::gainInL), 0);

    // What the writer publishes to a peer that connects later must be the value now held, not the one before it,
    // under the peer's own generation, and at the next write rather than at some later full flush.
    const auto slot = rig.journal.gainSlot (gainSlotOf (Param::gainInL));
    EXPECT_FLOAT_EQ (slot.valueDb, 6.0f);
    EXPECT_EQ (slot.generation, 5u);
    EXPECT_TRUE (rig.journal.consumePendingWrite (Param::gainInL));

    // The check above has used up the first mark, so a mark found after this tick would be a new
    // one.
    rig.journal.forceFullFlush.store (true);
    rig.tick (rig.peerWithInL (6.0f, 5));
    EXPECT_FALSE (rig.journal.consumePendingWrite (Param::gainInL)) << "a value already held is not sent again";
}

// Both sides must settle on the same value. Role 1 gives up its 2 for the peer's -3 and role 2
// keeps its 2, so each case ends with the value held by the role 2 side.
TEST (PeerGainApplier, EqualGenerationsGoToTheRoleTwoValue)
{
    for (const bool roleOne : {true, false})
    {
        SCOPED_TRACE (roleOne ? "role 1" : "role 2");
        GainRig rig;
        rig.presence.roleOne = roleOne;
        rig.edit (Param::gainInL, 2.0f);
        const auto local = rig.journal.gainSlot (0).generation;
        rig.advance (100ms);
        rig.tick (rig.peerWithInL (-3.0f, local));
        EXPECT_NEAR (rig.valueOf (Param::gainInL), roleOne ? -3.0f : 2.0f, 1e-4);
    }
}

TEST (PeerGainApplier, AHeldKnobKeepsItsValueUntilReleased)
{
    GainRig rig;
    rig.edit (Param::gainInL, 2.0f);
    rig.advance (100ms);
    rig.journal.noteLocalGesture (info (Param::gainInL).exchangeIndex, true);
    // The refused value comes back with this same generation after the release, so refusing it
    // must not record it as already taken.
    const auto newer = rig.journal.gainGenerationCounter() + 3;
    rig.tick (rig.peerWithInL (-6.0f, newer));
    EXPECT_NEAR (rig.valueOf (Param::gainInL), 2.0f, 1e-4);

    rig.journal.noteLocalGesture (info (Param::gainInL).exchangeIndex, false);
    rig.advance (5ms);
    rig.tick (rig.peerWithInL (-6.0f, newer));
    EXPECT_NEAR (rig.valueOf (Param::gainInL), -6.0f, 1e-4) << "a strictly newer value does not wait for the grace";
}

TEST (PeerGainApplier, ARecentIntakeHoldsThePeerBackForFiftyMilliseconds)
{
    GainRig rig;
    // Ungrouped, so that the out-gain of the pair has no part in the result.
    rig.set (Param::stereoUngroup, 1.0f);
    rig.set (Param::gainInL, 1.0f);
    rig.journal.stampLocalChange (Param::gainInL);
    rig.advance (20ms);
    const auto peer = rig.peerWithInL (4.0f, rig.journal.gainGenerationCounter() + 1);
    rig.tick (peer);
    EXPECT_NEAR (rig.valueOf (Param::gainInL), 1.0f, 1e-4);
    // With the 20 ms before, this makes exactly 50 ms since the stamp, and at that point the
    // peer's value is let in again.
    rig.advance (30ms);
    rig.tick (peer);
    EXPECT_NEAR (rig.valueOf (Param::gainInL), 4.0f, 1e-4);
}

TEST (PeerGainApplier, UntrustedPeerGainsAreIgnoredWhenNoNumberAndHeldToTheRange)
{
    struct Case
    {
        float peerDb;
        float expectedDb;
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();
    // NaN and both infinities leave the local 1 dB, while finite values are held to the range from
    // -24 to 24: 1.0e9 gives 24 and -300 gives -24.
    for (const auto& c :
         {Case{nan, 1.0f}, Case{infinity, 1.0f}, Case{-infinity, 1.0f}, Case{1.0e9f, 24.0f}, Case{-300.0f, -24.0f}})
    {
        SCOPED_TRACE (c.peerDb);
        GainRig rig;
        rig.set (Param::gainInL, 1.0f);
        // set alone does not bring the value into the journal, so the slots are filled from the
        // parameters here.
        rig.journal.initGainSlots();
        rig.tick (rig.peerWithInL (c.peerDb, 9));
        EXPECT_NEAR (rig.valueOf (Param::gainInL), c.expectedDb, 1e-4);
        EXPECT_FLOAT_EQ (rig.journal.gainSlot (0).valueDb, c.expectedDb);
        // The baseline takes the limited value of a finite gain and stays at 0 when the peer's
        // value was refused.
        EXPECT_FLOAT_EQ (rig.journal.gainBaseline().inputDb[0], std::isfinite (c.peerDb) ? c.expectedDb : 0.0f);
    }
}

TEST (PeerGainApplier, AGroupedPairIsConfirmedWhenThePeerShowsIt)
{
    GainRig rig;
    rig.set (Param::gainInL, 3.0f);
    rig.set (Param::gainOutL, -3.0f);
    rig.journal.stampLocalChange (Param::gainInL);
    const auto generation = rig.journal.gainSlot (0).generation;
    // Pending again, as if the partner's half had not been published yet.
    rig.journal.publishGainValue (Param::gainInL, 3.0f, true);
    const auto pending = rig.journal.pairGeneration (0);
    ASSERT_TRUE (rig.journal.isPairPending (0));
    // The second publish gave the pair a new generation. Were it equal to the stamped one, the
    // test could not tell which of the two the confirmation goes by.
    ASSERT_NE (pending, generation);

    rig.advance (100ms);
    auto peer = rig.quietPeer();
    // Both halves show the pending generation, the in-gain at 0 and the out-gain at 4, and that
    // completes the pair.
    peer.gainGenerations[0] = peer.gainGenerations[4] = pending;
    rig.tick (peer);
    EXPECT_FALSE (rig.journal.isPairPending (0));
    EXPECT_EQ (rig.journal.pairCompleted (0), pending);
}

TEST (PeerGainApplier, HoldsKeepThePeerOffAndAFlushFollowsTheirEnd)
{
    GainRig rig;
    rig.journal.armRelinkHold();
    auto peer = rig.quietPeer();
    peer.inputGainsDb[1] = 5.0f;
    peer.outputGainsDb[1] = -5.0f;
    peer.gainGenerations[1] = peer.gainGenerations[5] = 4;
    rig.tick (peer);
    EXPECT_NEAR (rig.valueOf (Param::gainInR), 0.0f, 1e-4) << "a relink hold stops the in-gains";
    EXPECT_NEAR (rig.valueOf (Param::gainOutR), -5.0f, 1e-4) << "but not the out-gains";
    EXPECT_TRUE (rig.journal.flushAfterHold.load());

    rig.advance (250ms);
    rig.tick (peer);
    // The first tick after the hold turns the remembered flushAfterHold into a full flush. The
    // withheld in-gain is checked one tick later.
    EXPECT_TRUE (rig.journal.forceFullFlush.load());
    rig.tick (peer);
    EXPECT_NEAR (rig.valueOf (Param::gainInR), 5.0f, 1e-4);
}

}
