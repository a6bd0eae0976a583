/*
 * Feeds hand-made peer snapshots to PeerFlagsApplier and PeerTrimFollower and checks the parameter
 * values, host gestures and journal state that follow. FlagsRig adds the flag and gain appliers to
 * the journal rig, and GestureLedger listens on the processor's parameters and counts what a host
 * would hear. Time moves when a test calls advance, and presence.peerSeen states which of this
 * side's writes the peer has read, so a test can separate "too recent" from "not yet seen". Tests
 * that call applyPeerFlags directly leave out the gain and gesture steps of a full tick.
 */
#include "link/control/PeerFlagsApplier.h"
#include "link/control/JournalRig.h"
#include "link/control/PeerGainApplier.h"
#include "link/control/PeerTrimFollower.h"
#include "parameters/PeerStore.h"

#include <gtest/gtest.h>

#include <thread>

#include <limits>
#include <map>

namespace Brennick
{

using namespace std::chrono_literals;

namespace
{
/** Counts the gestures the host hears, and reports them to the journal as the state coordinator does. */
class GestureLedger final : public juce::AudioProcessorParameter::Listener
{
public:
    // The ledger registers itself with the processor, so it must be destroyed before the rig. The
    // tests declare it after the rig, which gives that order.
    GestureLedger (Testing::JournalRig& rigToWatch)
        : rig (rigToWatch)
    {
        for (const auto& row : parameterTable)
            rig.processor.parameter (row.param).addListener (this);
    }
    ~GestureLedger() override
    {
        for (const auto& row : parameterTable)
            rig.processor.parameter (row.param).removeListener (this);
    }

    void parameterValueChanged (int, float) override {}
    // The index is taken as a Param without a check, which relies on the processor holding its
    // parameters in Param order. Mirrored gestures are passed to the journal like any others, so a
    // test can see whether they end up counted as this side's own.
    void parameterGestureChanged (int index, bool starting) override
    {
        const auto param = static_cast<Param> (index);
        (starting ? begun : ended)[param] += 1;
        rig.journal.noteLocalGesture (info (param).exchangeIndex, starting);
    }

    // One means open, zero balanced, and a negative count an end without a begin. Reading through
    // operator[] adds a zero entry for a parameter not met before, which leaves the sum in events
    // unchanged.
    int openCount (Param param) { return begun[param] - ended[param]; }
    // Adds begins and ends instead of subtracting them, so a gesture closed and reopened between
    // two readings shows as 2 more although openCount is the same.
    int events() const
    {
        int total = 0;
        for (const auto& [param, count] : begun)
            total += count;
        for (const auto& [param, count] : ended)
            total += count;
        return total;
    }

    std::map<Param, int> begun, ended;

private:
    Testing::JournalRig& rig;
};

struct FlagsRig : Testing::JournalRig
{
    PeerFlagsApplier flags{processor.parameters, journal, presence};
    PeerGainApplier gains{processor.parameters, journal, presence};

    // Observing the generations first lifts this side's counter to the peer's level, so a local
    // edit made after the tick gets a newer generation than the peer's.
    void tick (const PeerSnapshot& snapshot)
    {
        journal.observePeerGenerations (snapshot);
        gains.applyPeerGains (snapshot);
        // The two grouping arguments decide whether the grouped partner's gesture is opened along
        // with the one in the mask.
        flags.applyPeerGestureMask (snapshot.gestureMask, snapshot.stereoGroupedOnBothSides(),
                                    snapshot.midSideGroupedOnBothSides());
        flags.applyPeerFlags (snapshot);
    }
};
}

// One bit in the peer's mask opens two gestures, gainInL and its partner gainOutL, so events
// stands at 2 and must still be 2 after three flush ticks. Ungrouping then ends the partner's
// gesture, and clearing the mask ends the other.
TEST (PeerFlagsApplier, MirroredGesturesStayBalancedAndAreNotThisSidesOwn)
{
    FlagsRig rig;
    GestureLedger ledger (rig);
    auto peer = rig.quietPeer();
    peer.gestureMask = 1u << info (Param::gainInL).exchangeIndex;
    rig.tick (peer);
    EXPECT_EQ (ledger.openCount (Param::gainInL), 1);
    EXPECT_EQ (ledger.openCount (Param::gainOutL), 1) << "the grouped partner follows";
    EXPECT_EQ (rig.journal.gestureMask(), 0u);

    // A full flush re-applies every peer value; it must neither reopen gestures nor keep itself alive.
    rig.journal.forceFullFlush.store (true);
    const auto before = ledger.events();
    for (int tick = 0; tick < 3; ++tick)
    {
        // Cleared before each tick, so the check below sees what this tick alone did.
        rig.journal.flushBlockedByGesture.store (false);
        rig.tick (peer);
        EXPECT_FALSE (rig.journal.flushBlockedByGesture.load());
    }
    EXPECT_EQ (ledger.events(), before);

    // One side's ungroup bit is enough to break the grouping. gainInL is still in the mask, so
    // just the partner has cause to close.
    peer.ungroupBits = stereoUngroupBit;
    rig.journal.forceFullFlush.store (false);
    rig.tick (peer);
    EXPECT_EQ (ledger.openCount (Param::gainOutL), 0) << "ungrouped, the partner's gesture closes";
    peer.gestureMask = 0;
    rig.tick (peer);
    // The whole table is checked, so a gesture left open on an unrelated parameter fails too.
    for (const auto& row : parameterTable)
        EXPECT_EQ (ledger.openCount (row.param), 0) << idOf (row.param);
    EXPECT_FALSE (rig.journal.isGestureProtected (Param::gainInL, 100));
}

TEST (PeerFlagsApplier, GesturesReleasedOnAHostsThreadEndOnTheMessageThread)
{
    // The host hears gestures only on its message thread: one ended elsewhere would stay open for good.
    FlagsRig rig;
    GestureLedger ledger (rig);
    auto peer = rig.quietPeer();
    peer.gestureMask = 1u << info (Param::gainInL).exchangeIndex;
    rig.tick (peer);
    ASSERT_EQ (ledger.openCount (Param::gainInL), 1);

    // Called off the message thread, the release leaves the gestures open for a later
    // releaseDeferredGestures. The join makes the host thread finish before the ledger's unlocked
    // maps are read.
    std::thread host ([&] { rig.flags.releaseMirroredGestures(); });
    host.join();
    EXPECT_EQ (ledger.openCount (Param::gainInL), 1) << "nothing is ended off the message thread";

    rig.flags.releaseDeferredGestures();
    EXPECT_EQ (ledger.openCount (Param::gainInL), 0);
    EXPECT_EQ (ledger.openCount (Param::gainOutL), 0);
    // A second release that ended the gesture again would bring the count to -1.
    rig.flags.releaseDeferredGestures();
    EXPECT_EQ (ledger.openCount (Param::gainInL), 0) << "released once";
}

// With no flush pending, the peer's 1 replaces the local 0 and is marked for this side's next
// write. With one pending, the local 0 stays and no mark is left.
TEST (PeerFlagsApplier, TakesThePeersLinkUnlessAFullFlushIsPending)
{
    for (const bool flushing : {false, true})
    {
        FlagsRig rig;
        rig.set (Param::stereoLink, 0.0f);
        auto peer = rig.quietPeer();
        peer.stereoLink = 1;
        rig.journal.forceFullFlush.store (flushing);
        rig.flags.applyPeerFlags (peer);
        EXPECT_EQ (rig.valueOf (Param::stereoLink), flushing ? 0.0f : 1.0f);
        EXPECT_EQ (rig.journal.consumePendingWrite (Param::stereoLink), ! flushing);
    }
}

TEST (PeerFlagsApplier, ALocalRemLinkEditOutlastsASlowPeerThatHasNotSeenIt)
{
    // Long after the edit's protection window a peer that has not read this side's write still shows the old rem
    // link: that is old news and must not take the edit back. Once the peer has seen the write, or changes the value
    // itself, its value counts again.
    struct Case
    {
        const char* name;
        bool peerCaughtUp;
        std::uint8_t peerShows;
        float expected;
    };
    for (const auto& [name, peerCaughtUp, peerShows, expected] :
         {Case{"slow peer, old value", false, 0, 1.0f}, Case{"peer saw the edit, keeps 0", true, 0, 0.0f}})
    {
        SCOPED_TRACE (name);
        FlagsRig rig;
        auto peer = rig.quietPeer();
        peer.remStereoLink = 0;
        // Shows the peer's 0 once before the edit, so that the same 0 afterwards counts as
        // unchanged and not as a new choice of the peer.
        rig.flags.applyPeerFlags (peer);

        rig.edit (Param::remStereoLink, 1.0f);
        rig.advance (200ms);
        // Read after the edit, the write generation covers it; 0 stands for a peer that has not
        // read the edit.
        rig.presence.peerSeen = peerCaughtUp ? rig.journal.localWriteGen() : 0;
        peer.remStereoLink = peerShows;
        rig.flags.applyPeerFlags (peer);
        EXPECT_EQ (rig.valueOf (Param::remStereoLink), expected);
    }

    FlagsRig rig;
    auto peer = rig.quietPeer();
    peer.remMidSideLink = 1;
    rig.flags.applyPeerFlags (peer);
    rig.edit (Param::remMidSideLink, 0.0f);
    rig.advance (200ms);
    // The peer moves from 1 to 0, which agrees with the local edit, and then back to 1. That last
    // step is a change on the peer's side, so it counts although this part of the test never
    // raises peerSeen.
    peer.remMidSideLink = 0;
    rig.flags.applyPeerFlags (peer);
    peer.remMidSideLink = 1;
    rig.flags.applyPeerFlags (peer);
    EXPECT_EQ (rig.valueOf (Param::remMidSideLink), 1.0f) << "the peer's own later change was not taken";
}

TEST (PeerFlagsApplier, ALocalSwitchStoreThatLandsAfterTheTickBeganIsNotOverwritten)
{
    // A host's thread stores the switch after the tick drained the journal: the change is still on its way, so the
    // tick cannot know of it, and the peer's unchanged value must not take it back. The next tick knows of it.
    for (const auto param : {Param::remStereoLink, Param::stereoLink, Param::swapChannels})
    {
        SCOPED_TRACE (std::string (idOf (param)));
        FlagsRig rig;
        const float peerShows = rig.valueOf (param);
        auto peer = rig.quietPeer();
        peer.remStereoLink = peer.stereoLink = peer.swapChannels = static_cast<std::uint8_t> (peerShows);
        rig.flags.applyPeerFlags (peer);
        rig.advance (200ms);

        // The order matters: set has to come after beginTick and before applyPeerFlags. Unlike
        // edit, set stores the value without registering it in the journal.
        rig.flags.beginTick();
        rig.set (param, 1.0f - peerShows);
        // The state coordinator's listener has confirmed the store; its change is queued for the next drain.
        auto* gate = State::storeGateOf (&rig.processor.parameter (param));
        ASSERT_NE (gate, nullptr);
        gate->acknowledge (gate->valueWord());
        // The peer's value is offered twice in the same tick, with and without a pending full
        // flush, because neither route may take the store back.
        rig.journal.forceFullFlush.store (true);
        rig.flags.applyPeerFlags (peer);
        rig.journal.forceFullFlush.store (false);
        rig.flags.applyPeerFlags (peer);
        rig.flags.endTick();
        EXPECT_EQ (rig.valueOf (param), 1.0f - peerShows) << "the unregistered store was taken back";

        // From here the journal knows of the edit. The store now precedes beginTick, so the next
        // tick has to refuse the peer's old value on the journal's word.
        rig.journal.onLocalParameterChanged (param);
        rig.flags.beginTick();
        rig.flags.applyPeerFlags (peer);
        rig.flags.endTick();
        EXPECT_EQ (rig.valueOf (param), 1.0f - peerShows) << "once registered, the edit waits for the peer";
    }
}

// Twenty milliseconds after the edit the peer's 0 is refused and the bypass stays on. Once the
// peer shows 1, the expectation is settled and remBypass is on as well.
TEST (PeerFlagsApplier, AFreshLocalBypassWaitsForThePeerToShowIt)
{
    FlagsRig rig;
    rig.edit (Param::bypass, 1.0f);
    rig.advance (20ms);
    auto peer = rig.quietPeer();
    peer.bypass = 0;
    peer.swapChannels = 0;
    rig.flags.applyPeerFlags (peer);
    EXPECT_EQ (rig.valueOf (Param::bypass), 1.0f);

    peer.bypass = 1;
    rig.flags.applyPeerFlags (peer);
    EXPECT_EQ (rig.valueOf (Param::bypass), 1.0f);
    EXPECT_EQ (rig.valueOf (Param::remBypass), 1.0f);
    EXPECT_FALSE (rig.journal.holds().expected[LinkHolds::bypass].active());
}

TEST (PeerFlagsApplier, ThePeerRegroupingAStageMergesItsLinks)
{
    FlagsRig rig;
    auto peer = rig.quietPeer();
    peer.ungroupBits = stereoUngroupBit;
    // The first snapshot records the peer as ungrouped. Without it the second would show no change
    // from ungrouped to grouped, and there would be no regrouping to react to.
    rig.flags.applyPeerFlags (peer);
    rig.set (Param::stereoLink, 0.0f);
    rig.set (Param::remStereoLink, 1.0f);
    peer.ungroupBits = 0;
    rig.flags.applyPeerFlags (peer);
    // The local links differed, 0 and 1, and both end at 1.
    EXPECT_EQ (rig.valueOf (Param::stereoLink), 1.0f);
    EXPECT_EQ (rig.valueOf (Param::remStereoLink), 1.0f);
    // The mid-side stage has a 15-tick hold although it is the stereo stage that regrouped.
    EXPECT_EQ (rig.journal.holds().regroupHold[LinkHolds::midSide].ticks, 15);
}

TEST (PeerFlagsApplier, TrimsFollowGenerationsAndIgnoreUntrustedValues)
{
    FlagsRig rig;
    const int slot = info (Param::trim).journalSlot;
    PeerSnapshot earlier;
    // Lifts the counter to at least 100 before the edit, so that local - 3 below is an older
    // generation and cannot wrap below zero.
    earlier.trimGeneration = 100;
    rig.journal.observePeerGenerations (earlier);
    rig.edit (Param::trim, 2.0f);
    const auto local = rig.journal.slotGeneration (slot);
    rig.advance (200ms);
    // The peer has seen the edit and its protection time is over, which leaves the generation and
    // the value to decide.
    rig.presence.peerSeen = rig.journal.localWriteGen();

    float lastSeen = 0.0f;
    rig.flags.applyPeerTrim (Param::trim, -5.0f, local - 3, lastSeen);
    EXPECT_NEAR (rig.valueOf (Param::trim), 2.0f, 1e-4) << "an older peer trim is ignored";
    // Even a trim that is refused as too old has its generation recorded as seen.
    EXPECT_EQ (rig.journal.lastSeenPeerGeneration (slot), local - 3);

    rig.flags.applyPeerTrim (Param::trim, std::numeric_limits<float>::quiet_NaN(), local + 5, lastSeen);
    EXPECT_NEAR (rig.valueOf (Param::trim), 2.0f, 1e-4);

    // The generation of the refused NaN is used again: a value that is no number must not use its
    // generation up. The 99 is then held to the upper end of the range, 24.
    rig.flags.applyPeerTrim (Param::trim, 99.0f, local + 5, lastSeen);
    EXPECT_NEAR (rig.valueOf (Param::trim), 24.0f, 1e-4);
    EXPECT_TRUE (rig.journal.consumePendingWrite (Param::trim));
}

TEST (PeerFlagsApplier, ALocalTrimEditAfterAPeerOfManyEditsStillWinsThere)
{
    // Another process's counter can be far ahead of this one's: its trim generations raise this side's counter.
    FlagsRig mine;
    auto peer = mine.quietPeer();
    peer.trimDb = -4.0f;
    // The counter is static, so other tests in the process may have moved it, and the peer's
    // generation is set relative to it. With the counter at 40 the peer shows 5040, and the edit
    // must get at least 5041.
    peer.trimGeneration = LocalChangeJournal::switchGenerationCounter() + 5000;
    mine.tick (peer);
    EXPECT_NEAR (mine.valueOf (Param::trim), -4.0f, 1e-4);

    mine.edit (Param::trim, 3.0f);
    const auto edit = mine.journal.slotGeneration (info (Param::trim).journalSlot);
    EXPECT_GT (edit, peer.trimGeneration);

    // The peer still shows its old trim under its old generation: the edit stands here, and is newer there.
    mine.advance (200ms);
    mine.presence.peerSeen = mine.journal.localWriteGen();
    mine.tick (peer);
    EXPECT_NEAR (mine.valueOf (Param::trim), 3.0f, 1e-4);
}

TEST (PeerTrimFollower, TheBlockUsesANewerPeerTrimWithoutWritingTheParameter)
{
    Testing::JournalRig rig;
    PeerTrimFollower follower (rig.journal);
    Testing::RecordingListener listener (rig.processor.parameter (Param::remTrim));
    const auto newer = LocalChangeJournal::switchGenerationCounter() + 10;

    // The follower keeps the offered trim for the audio block to use; the listener on remTrim
    // shows that the parameter itself is not written.
    follower.offer (Param::remTrim, 6.0f, newer);
    EXPECT_EQ (follower.peerTrimDb (Param::remTrim), 6.0f);
    follower.offer (Param::trim, std::numeric_limits<float>::infinity(), newer);
    EXPECT_FALSE (follower.peerTrimDb (Param::trim).has_value());
    EXPECT_TRUE (listener.heard.empty());

    PeerSnapshot peer;
    peer.remTrimGeneration = newer;
    // Without this the counter could still lie 10 below the offered generation, and the edit made
    // next would look older than the offer.
    rig.journal.observePeerGenerations (peer);
    rig.edit (Param::remTrim, -1.0f);
    EXPECT_FALSE (follower.peerTrimDb (Param::remTrim).has_value()) << "a later local edit stands";
}

TEST (PeerFlagsApplier, RoleOneTakesThePeersGroupingOnlyOnceThePeerHasSeenItsOwnAndTheTwoStayedApart)
{
    // This side ungrouped the stereo stage; the peer shows it grouped and its bit never moves. An unrelated gain
    // changes every tick here, so this side always has a write the peer has not yet echoed.
    constexpr int patience = static_cast<int> (PeerFlagsApplier::groupingsApartTicks);
    for (const bool roleOne : {true, false})
    {
        SCOPED_TRACE (roleOne ? "role 1" : "role 2");
        FlagsRig rig;
        rig.presence.roleOne = roleOne;
        rig.edit (Param::stereoUngroup, 1.0f);
        const auto peer = rig.quietPeer();
        const auto tick = [&] (bool peerEchoes)
        {
            // Taken before this tick's gain edit, so an echoing peer has seen the ungrouping but
            // still lags behind the newest write. A rule that waited for the peer to have seen
            // everything would never be met here.
            const auto before = rig.journal.localWriteGen();
            rig.edit (Param::gainInS, rig.valueOf (Param::gainInS) == 0.0f ? 1.0f : 0.0f);
            if (peerEchoes)
                rig.presence.peerSeen = before;
            rig.advance (5ms);
            rig.flags.applyPeerFlags (peer);
        };

        // Three times the patience passes without effect, as ticks in which the peer has not seen
        // this side's grouping do not count.
        for (int i = 0; i < 3 * patience; ++i)
            tick (false);
        EXPECT_EQ (rig.valueOf (Param::stereoUngroup), 1.0f) << "the peer has not seen this side's grouping";

        for (int i = 0; i < patience; ++i)
            tick (true);
        EXPECT_EQ (rig.valueOf (Param::stereoUngroup), 1.0f) << "not yet apart for long enough";
        for (int i = 0; i < 3; ++i)
            tick (true);
        // Role 1 gives way and role 2 stands, so two sides that disagree cannot swap their
        // groupings and remain apart.
        EXPECT_EQ (rig.valueOf (Param::stereoUngroup), roleOne ? 0.0f : 1.0f);
        EXPECT_EQ (rig.valueOf (Param::remStereoUngroup), 0.0f);
    }
}

}
