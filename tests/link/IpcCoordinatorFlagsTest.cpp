/*
 * Checks when bypass changes and whole recalls land on the shared timeline, with two linked
 * instances on one stepped clock or with one alone. One end publishes a change or commits a
 * recall, and an end is then asked what falls in a given block; the expected offsets follow from
 * the lead, which is two blocks at both sizes used here. Recalls are either written straight into
 * the block as staged state or go through the link's commit calls, which can run inside a
 * transaction that holds the tables. The sequence words compared along the way are even at rest
 * and odd while a writer is inside.
 */
#include "LinkInstance.h"
#include "link/IpcCoordinator.h"
#include "link/realtime/FlagSlotAccess.h"
#include "parameters/ParameterStateRig.h"
#include "rig/IpcNamespace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using Brennick::BypassFlagKind;
using Brennick::LinkRole;
using Brennick::SharedBlock::landsAnyTime;
using State = Brennick::Enums::ConnectionState;

namespace
{
constexpr std::uint8_t groupA = 1;

using Instance = Brennick::Testing::LinkInstance;

/** The change of `kind` that the block [position, position + numSamples) takes, when one lands in it. */
std::optional<Brennick::DueBypassChange> dueChange (Instance& end, BypassFlagKind kind, std::int64_t position,
                                                    int numSamples, std::uint32_t expected)
{
    // The result has an entry for a kind even when nothing is due; turning that into an empty
    // optional lets a test assert on it directly.
    const auto due = end.link.readBypassFlagChanges (position, numSamples, expected)[static_cast<std::size_t> (kind)];
    return due.lands() ? std::optional (due) : std::nullopt;
}

/** Two linked instances whose peers' audio heartbeats move, at 48 kHz in blocks of `blockSize`. */
struct LinkedPair
{
    explicit LinkedPair (int blockSize)
    {
        // The block size decides the lead the tests count with: 256 gives 512 samples and 512
        // gives 1024.
        for (auto* end : {&in, &out})
            end->link.setAudioFormat (48000.0, blockSize);
        in.link.connectToGroup (groupA, LinkRole::in);
        out.link.connectToGroup (groupA, LinkRole::out);
        // Both ends beat and tick before the clock moves, so over the 100 rounds each can see the
        // other's heartbeat advance. The tests rely on the pair being connected when this returns.
        for (std::uint32_t block = 1; block <= 100; ++block)
        {
            for (auto* end : {&in, &out})
            {
                end->link.publishAudioHeartbeat (block);
                end->link.tick();
            }
            clock.advance (std::chrono::milliseconds (IpcCoordinator::tickIntervalMs));
        }
    }

    /** Every slot of recall `generation` at `landing`, and the block naming it, as a staged recall leaves them. */
    void stageRecall (std::uint32_t generation, std::int64_t landing)
    {
        auto& block = in.block();
        for (auto& flag : block.bypassFlags)
        {
            // The slot must be free at this point, as the result is dereferenced unchecked;
            // entering a held slot would give nothing to leave.
            auto entered = Brennick::FlagSlots::enter (flag);
            flag.landing.store (landing);
            flag.generation.store (static_cast<std::int32_t> (generation));
            Brennick::FlagSlots::leave (*entered, false);
        }
        for (auto& lane : block.lanes)
        {
            // The first step makes the sequence odd, which tells readers that the lane is being
            // written, and the second makes it even again. A missing step would leave the lane
            // looking busy for good.
            lane.sequence.fetch_add (1);
            lane.landing.store (landing);
            lane.generation.store (static_cast<std::int32_t> (generation));
            lane.sequence.fetch_add (1);
        }
        block.header.mainSequence.fetch_add (1);
        // The generation is split over two 16-bit fields: 9 gives high 0 and low 9, and 0x00010002
        // would give high 1 and low 2. Both change under one odd main word, so a reader cannot
        // pair halves of two recalls.
        block.header.recallGenerationHigh.store (static_cast<std::int16_t> (generation >> 16));
        block.header.recallGenerationLow.store (static_cast<std::uint16_t> (generation & 0xFFFFu));
        block.header.mainSequence.fetch_add (1);
    }

    // Members are built in this order and destroyed in reverse, so the namespace is in place
    // before an instance opens a block, and the clock outlives the instances that refer to it.
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    Instance in{clock}, out{clock};
};
}

TEST (IpcCoordinatorFlags, LinkedAChangeLandsOneFlagLeadAheadAtBothEndsAndAloneAtItsPositionAtOnlyThisOne)
{
    for (const int blockSize : {256, 512})
    {
        SCOPED_TRACE (blockSize);
        LinkedPair pair (blockSize);
        ASSERT_EQ (pair.in.link.connectionState(), State::Connected);
        const std::int64_t landing = 5000 + (blockSize == 256 ? 512 : 1024);

        // With blocks of 256 the change lands at 5000 + 512 = 5512. The block asked about starts
        // at 5502, hence the offset of 10 at both ends.
        pair.out.link.publishBypassChange (BypassFlagKind::midSideChain, true, 5000);
        for (auto* end : {&pair.in, &pair.out})
        {
            const auto due = dueChange (*end, BypassFlagKind::midSideChain, landing - 10, 256, 0);
            ASSERT_TRUE (due);
            EXPECT_EQ (due->offset, 10);
            EXPECT_TRUE (due->on());
        }

        pair.in.link.disconnect();
        pair.in.link.setTimelinePosition (7000, 0);
        // A position of -1 stands for the timeline position set above, so the change lands at
        // 7000, ten samples into a block that starts at 6990.
        pair.in.link.publishBypassChange (BypassFlagKind::bypass, true, -1);
        const auto alone = dueChange (pair.in, BypassFlagKind::bypass, 6990, 256, 0);
        ASSERT_TRUE (alone);
        EXPECT_EQ (alone->offset, 10) << "the present position, no lead";
        EXPECT_FALSE (dueChange (pair.out, BypassFlagKind::bypass, 6990, 256, 0));
    }
}

TEST (IpcCoordinatorFlags, AChangeAStagedRecallRefusedIsPublishedByTheFirstFlushOneLeadAfterTheRecallLanded)
{
    LinkedPair pair (256);
    pair.stageRecall (9, 10000);

    // The slot already belongs to the recall landing at 10000, so the change may not overwrite it.
    // It is kept as a pending record for a later flush instead.
    pair.in.link.publishBypassChange (BypassFlagKind::bypass, true, 9000);
    EXPECT_EQ (pair.in.block().bypassFlags[0].landing.load(), 10000) << "refused";
    EXPECT_TRUE (pair.in.link.flagSlots().hasPendingRecord (BypassFlagKind::bypass));

    // The recall landed at 10000 and its lead is 512, so 10512 is the first block position that
    // may publish; this block starts 256 samples short of it.
    pair.in.link.flushPendingPublications (9, 10256, 256);
    EXPECT_TRUE (pair.in.link.flagSlots().hasPendingRecord (BypassFlagKind::bypass))
        << "the recall's lead has not passed";
    pair.in.link.flushPendingPublications (9, 10512, 256);
    EXPECT_FALSE (pair.in.link.flagSlots().hasPendingRecord (BypassFlagKind::bypass));

    // The flushing block ends at 10768 and the change lands one lead later, at 11280, which is 512
    // samples into the block asked about.
    const auto due = dueChange (pair.out, BypassFlagKind::bypass, 10512 + 256, 1024, 9);
    ASSERT_TRUE (due);
    EXPECT_EQ (due->offset, 512) << "one flag lead after the block";
    // Generation 0 marks a change of its own, not part of a recall; it lands although the reader
    // expects recall 9.
    EXPECT_EQ (due->generation, 0);
}

TEST (IpcCoordinatorFlags, ArmingLandsAStagedRecallOneLeadAheadForBothAndDisarmingMakesItWaitAgain)
{
    LinkedPair pair (256);
    pair.stageRecall (9, landsAnyTime);
    // This makes the first end the one that armed the recall, which is what later lets it move the
    // landing when the peer may not.
    pair.in.link.flagSlots().armedRecallGeneration.store (9);
    const auto mainWord = pair.in.block().header.mainSequence.load();

    EXPECT_TRUE (pair.out.link.armRecall (9, 20000)) << "the peer's recall still waits to be armed";
    EXPECT_EQ (pair.in.link.getRecallLanding (9), 20512);
    EXPECT_EQ (pair.out.link.getRecallLanding (9), 20512);
    // Arming rewrites landings under the main word, one step in and one out, so the count grows by
    // exactly two and is even again.
    EXPECT_EQ (pair.in.block().header.mainSequence.load(), mainWord + 2);

    EXPECT_FALSE (pair.out.link.armRecall (9, 30000)) << "armed already, and not by this end";
    // The end that holds generation 9 as armed may arm it again, and the landing moves to 30000 +
    // 512.
    EXPECT_TRUE (pair.in.link.armRecall (9, 30000));
    EXPECT_EQ (pair.out.link.getRecallLanding (9), 30512);

    EXPECT_TRUE (pair.in.link.disarmRecall (9));
    EXPECT_EQ (pair.out.link.getRecallLanding (9), landsAnyTime);
    EXPECT_FALSE (pair.out.link.armRecall (8, 40000)) << "not the block's recall";

    // An odd main word looks like another writer inside. The call gives up without waiting, and
    // the landing is still unset when the word is even again.
    pair.in.block().header.mainSequence.fetch_add (1);
    EXPECT_FALSE (pair.in.link.armRecall (9, 40000)) << "one attempt at a busy main word";
    pair.in.block().header.mainSequence.fetch_add (1);
    EXPECT_EQ (pair.out.link.getRecallLanding (9), landsAnyTime);
}

TEST (IpcCoordinatorFlags, AStructureChangeOfThePeerDisarmsTheRecallThisEndStagedBeforeIt)
{
    LinkedPair pair (256);
    pair.stageRecall (9, landsAnyTime);
    auto& armed = pair.in.link.flagSlots().armedRecallGeneration;
    armed.store (9);
    // The block taken is the same each time, so a difference in the armed generation can only come
    // from the structure change noted between the calls.
    const auto take = [&]
    {
        Brennick::DueLaneChange due;
        pair.in.link.consumeLaneChange (4, 20000, 256, 9, true, due);
    };

    take();
    EXPECT_EQ (armed.load(), 9u) << "no structure change yet";
    pair.in.link.lanes().consumption().noteStructureEpochChanged();
    take();
    EXPECT_EQ (armed.load(), 0u);

    armed.store (9);
    take();
    EXPECT_EQ (armed.load(), 9u) << "a structure change is taken once; a recall armed after it stays armed";
}

namespace
{
Brennick::RecallEntries abRecall (std::uint32_t generation)
{
    Brennick::RecallEntries recall;
    recall.generation = generation;
    recall.kind = 1;
    recall.activeSlot = 1;
    recall.isAb = 1;
    recall.text = "slot b";
    // Targets 0 to 2 are the flags and the rest are lanes. The middle flag is off and its
    // neighbours are on, so a mixed-up order would show.
    for (std::uint8_t target = 0; target < recall.entries.size(); ++target)
        recall.entries[target] = {target, target < 3 ? (target == 1 ? 0.0f : 1.0f) : 2.0f};
    return recall;
}

Brennick::RecallHeader headerOf (const Brennick::RecallEntries& recall)
{
    // The fields are filled by position. The fourth is the load request, which has to be set for
    // an A/B recall, so it is taken from isAb.
    return {"slot a", "slot b", recall.activeSlot, recall.isAb, recall.generation};
}

/** Every slot word of the block's thirteen, and its main word. */
std::vector<std::uint32_t> wordsOf (const Brennick::IpcSharedBlock& block)
{
    // The main word comes first; a test below counts on index 0 when it expects only the header to
    // have moved.
    std::vector<std::uint32_t> words{block.header.mainSequence.load()};
    for (const auto& flag : block.bypassFlags)
        words.push_back (flag.word.load());
    for (const auto& lane : block.lanes)
        words.push_back (lane.sequence.load());
    return words;
}

void scheduleLane (Brennick::LaneChange& lane, std::int64_t landing, std::int32_t ramp)
{
    // The ramp runs from the landing, so it ends at landing + ramp.
    lane.sequence.fetch_add (1);
    lane.landing.store (landing);
    lane.rampLength.store (ramp);
    lane.sequence.fetch_add (1);
}
}

TEST (IpcCoordinatorSyncedRecall, ARecallLandsEveryValueAtOneSampleAfterWhatTheTableHoldsButNoLaterThanItsCap)
{
    // At 48 kHz in blocks of 512, both leads are two blocks (1024) and five milliseconds are 240 samples.
    constexpr std::int64_t now = 100000;
    struct Case
    {
        const char* what;
        std::int64_t rampEnd; ///< of a change already in the table, relative to now; 0 none
        std::int64_t landing; ///< relative to now
    };
    // With a lead of 1024, a ramp ending at 1500 puts the recall at 2524. One ending at 3000 would
    // put it at 4024, which is past the cap, so it lands at 3552.
    const Case cases[] = {
        {"nothing scheduled", 0, 1024},
        {"a ramp ending soon", 1500, 2524},
        {"a ramp ending far ahead", 3000, 3552},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LinkedPair pair (512);
        pair.in.link.setTimelinePosition (now, 0);
        // The ramp is 1000 long and starts 1000 before its end: for 1500 it runs from 100500 to
        // 101500.
        if (c.rampEnd != 0)
            scheduleLane (pair.in.block().lanes[3], now + c.rampEnd - 1000, 1000);
        const auto mainWord = pair.in.block().header.mainSequence.load();

        const auto recall = abRecall (5);
        // The last argument names an open transaction; 0 means there is none and the commit takes
        // the tables by itself.
        ASSERT_TRUE (pair.in.link.commitSyncedRecall (recall, headerOf (recall), 0));
        EXPECT_EQ (pair.out.link.getRecallLanding (5), now + c.landing);
        EXPECT_EQ (pair.in.link.flagSlots().armedRecallGeneration.load(), 5u);

        const auto& block = pair.out.block();
        EXPECT_EQ (block.header.mainSequence.load(), mainWord + 2);
        EXPECT_EQ (block.header.recallGenerationLow.load(), 5);
        EXPECT_EQ (block.header.abActiveSlot.load(), 1);
        EXPECT_EQ (block.header.abLoadRequest.load(), 1);
        // The recall is of slot 1, whose text "slot b" has six characters, the last of them at
        // index 5.
        EXPECT_EQ (block.header.abTextLength[1].load(), 6);
        EXPECT_EQ (block.abSlotText[1][5].load(), 'b');
        EXPECT_EQ (block.lanes[9].target.load(), 2.0f);
        EXPECT_EQ (block.lanes[9].rampLength.load(), 240);

        const auto landing = now + c.landing;
        EXPECT_FALSE (dueChange (pair.out, BypassFlagKind::bypass, landing, 512, 0)) << "another recall is expected";
        // The block starts exactly at the landing, so an offset of 0 for both kinds shows that
        // they share one sample.
        const auto changes = pair.out.link.readBypassFlagChanges (landing, 512, 5);
        for (const auto kind : {BypassFlagKind::bypass, BypassFlagKind::stereoChain})
        {
            const auto due = std::optional (changes[static_cast<std::size_t> (kind)]);
            ASSERT_TRUE (due->lands());
            EXPECT_EQ (due->offset, 0);
            EXPECT_EQ (due->generation, 5);
            EXPECT_EQ (due->on(), kind == BypassFlagKind::bypass);
        }
    }
}

TEST (IpcCoordinatorSyncedRecall, ARecallThatIsNotWholeOrDoesNotMatchItsHeaderIsRefusedAndTakesNothing)
{
    using Spoil = std::function<void (Brennick::RecallEntries&, Brennick::RecallHeader&)>;
    // Where a wrong value stands in both the recall and its header, both are changed alike, so the
    // refusal comes from the value and not from a mismatch between the two.
    const std::pair<const char*, Spoil> cases[] = {
        {"generation 0", [] (auto& e, auto& h) { e.generation = h.recallGeneration = 0; }},
        {"kind 2", [] (auto& e, auto&) { e.kind = 2; }},
        {"slot 2", [] (auto& e, auto& h) { e.activeSlot = h.activeSlot = 2; }},
        {"A/B and preset", [] (auto& e, auto&) { e.isPreset = 1; }},
        {"a target twice", [] (auto& e, auto&) { e.entries[12].target = 11; }},
        {"a target out of range", [] (auto& e, auto&) { e.entries[12].target = 13; }},
        {"a value that is no number", [] (auto& e, auto&) { e.entries[4].value = std::nanf (""); }},
        {"another slot's text", [] (auto& e, auto&) { e.text = "slot a"; }},
        {"another generation in the header", [] (auto&, auto& h) { h.recallGeneration = 6; }},
        {"no load request for an A/B recall", [] (auto&, auto& h) { h.loadRequest = 0; }},
        {"a text longer than its area", [] (auto&, auto& h) { h.slotA = juce::String::repeatedString ("x", 4097); }},
        {"a preset with a text",
         [] (auto& e, auto& h) { e.isAb = 0, e.isPreset = 1, h.loadRequest = 0, e.text = "slot b"; }},
    };
    // One pair serves all the cases, which works because a refused recall leaves nothing behind
    // for the next one.
    LinkedPair pair (256);
    for (const auto& [what, spoil] : cases)
    {
        SCOPED_TRACE (what);
        auto recall = abRecall (5);
        auto header = headerOf (recall);
        spoil (recall, header);
        const auto words = wordsOf (pair.in.block());
        EXPECT_FALSE (pair.in.link.commitSyncedRecall (recall, header, 0));
        // Equal words mean more than unchanged values: a finished write would have moved a
        // sequence on by two.
        EXPECT_EQ (wordsOf (pair.in.block()), words);
    }
    // This differs from the last case above only in its empty text, so it shows that the text was
    // what got that one refused.
    auto preset = abRecall (5);
    preset.isAb = 0, preset.isPreset = 1, preset.text = {};
    auto header = headerOf (preset);
    header.loadRequest = 0;
    EXPECT_TRUE (pair.in.link.commitSyncedRecall (preset, header, 0)) << "the same preset recall unspoilt";
}

TEST (IpcCoordinatorSyncedRecall, ATransactionHoldsTheTablesUntilItIsAbortedUnchangedOrCommitted)
{
    LinkedPair pair (256);
    const auto before = wordsOf (pair.in.block());
    // The number returned identifies the transaction and is passed to commit or abort; 0 means
    // that none was opened.
    const auto first = pair.in.link.beginLaneTransaction();
    ASSERT_NE (first, 0u);
    EXPECT_EQ (pair.in.link.beginLaneTransaction(), 0u) << "one at a time";
    EXPECT_TRUE (pair.in.link.isLaneTransactionOpen (first));

    // The open transaction holds all the flag slots, so the peer's change cannot be written and
    // waits as a pending record.
    pair.out.link.publishBypassChange (BypassFlagKind::bypass, true, 1000);
    EXPECT_TRUE (pair.out.link.flagSlots().hasPendingRecord (BypassFlagKind::bypass)) << "the slot is held";
    pair.in.link.abortLaneTransaction (first);
    // An abort puts the words back as they were, without the step of two that a commit leaves.
    EXPECT_EQ (wordsOf (pair.in.block()), before) << "readers see no change";

    const auto recall = abRecall (7);
    const auto headerOnly = pair.in.link.beginLaneTransaction();
    ASSERT_TRUE (pair.in.link.commitLaneTransaction (headerOnly, headerOf (recall)));
    auto expected = before;
    // Only the main word moves, by two. The flags and lanes were held as well but come back with
    // their old words, since nothing was staged in them.
    expected[0] += 2;
    EXPECT_EQ (wordsOf (pair.in.block()), expected) << "the header only";
    EXPECT_EQ (pair.in.block().header.recallGenerationLow.load(), 7);
    EXPECT_FALSE (pair.in.link.commitLaneTransaction (headerOnly, headerOf (recall))) << "closed";

    const auto staging = pair.in.link.beginLaneTransaction();
    // A wrong number is refused without closing the transaction, so the right one still commits on
    // the next line.
    EXPECT_FALSE (pair.in.link.commitSyncedRecall (recall, headerOf (recall), staging + 1)) << "not the open one";
    ASSERT_TRUE (pair.in.link.commitSyncedRecall (recall, headerOf (recall), staging));
    EXPECT_FALSE (pair.in.link.isLaneTransactionOpen (staging));
    EXPECT_EQ (pair.out.link.getRecallLanding (7).has_value(), true);

    // The transaction is left open on purpose. Disconnecting has to release the words it holds, or
    // the peer would find them odd and take the tables for busy.
    pair.in.link.beginLaneTransaction();
    pair.in.link.disconnect();
    EXPECT_EQ (pair.out.block().header.mainSequence.load() % 2, 0u) << "leaving lets the peer's block go";
    EXPECT_EQ (pair.out.block().lanes[0].sequence.load() % 2, 0u);
}

TEST (IpcCoordinatorSyncedRecall, AloneARecallLandsInTheOwnTablesAtThePresentAndArmsThere)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    // This instance joins no group, so the recall goes to its own tables and there is no peer to
    // wait for.
    Instance alone (clock);
    alone.link.setAudioFormat (48000.0, 256);
    alone.link.setTimelinePosition (9000, 0);

    const auto recall = abRecall (3);
    ASSERT_TRUE (alone.link.commitSyncedRecall (recall, headerOf (recall), 0));
    EXPECT_EQ (alone.link.flagSlots().localRecallGeneration.load(), 3u);
    // Without a peer the recall lands at the present position, 9000, with no lead added.
    EXPECT_EQ (alone.link.getRecallLanding (3), 9000);

    ASSERT_TRUE (alone.link.armRecall (3, 20000));
    // Arming does add the lead, even alone: 20000 + 512. A block starting at 20500 therefore meets
    // the landing at offset 12.
    EXPECT_EQ (alone.link.getRecallLanding (3), 20512);
    const auto due = dueChange (alone, BypassFlagKind::midSideChain, 20500, 256, 3);
    ASSERT_TRUE (due);
    EXPECT_EQ (due->offset, 12);
    EXPECT_TRUE (due->on());
}
