/*
 * Runs two SyncedSwitches ends against each other on one thread and compares the switch changes
 * they play, sample position by sample position. In each simulated block an end reads the other's
 * schedule from the shared block, calls exchange, stores its own schedule if asked to and records
 * what became audible. Tests change the local switches or the peer's visibility between runs and
 * then compare the two records. The later tests drive a single end with a hand-made peer schedule
 * instead, to check what it refuses, how generations wrap and what plays without a pairing.
 */
#include "link/realtime/SyncedSwitches.h"
#include "link/realtime/PlainBlock.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

using namespace Brennick;
using Brennick::Testing::PlainBlock;

namespace
{
constexpr SchedulePairing thePairing{77, 3, 0xABCD1234u};

/** One switch change as an end played it: which switch, at which timeline sample, to which value. */
struct Change
{
    std::size_t kind;
    std::int64_t position;
    bool value;
    bool operator== (const Change&) const = default;
};

/** Two ends of a paired block stream: each block, role 1 and then role 2 exchange their switches, each reading the
    other's parameter part from a real block and writing its own there when its schedule changed. */
class SwitchPair
{
public:
    /** Blocks of `samplesPerBlock` samples, of at most `preparedBlockSize` (0: the same). */
    explicit SwitchPair (int samplesPerBlock, int preparedBlockSize = 0)
        : blockSize (samplesPerBlock)
        , preparedSize (preparedBlockSize > 0 ? preparedBlockSize : samplesPerBlock)
    {
    }

    void run (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            runBlock();
    }

    void runBlock()
    {
        // The order matters: the second end already sees what the first one stored in this block,
        // while the first sees the second's schedule one block later.
        for (std::size_t end = 0; end < 2; ++end)
        {
            SwitchPairing pairing;
            pairing.blockTaken = true;
            pairing.pairing = thePairing;
            pairing.role = static_cast<int> (end) + 1;
            pairing.nowMs = nowMs;
            // Without sight of the peer the pairing still holds, but the peer part stays empty, as
            // if nothing had been received.
            if (seesPeer[end])
                pairing.peer =
                    PeerSwitchPart{loadSwitchSchedule (params (1 - end)), thePairing, sequence[1 - end], true};

            const auto result = ends[end].exchange (local[end], position, blockSize, preparedSize, pairing);
            // The sequence counts the stores and travels with the part, so the reader can tell a
            // rewritten part from one that has stayed the same.
            if (result.publish)
            {
                storeSwitchSchedule (params (end), ends[end].schedule());
                ++sequence[end];
            }
            play (end, result);
        }
        position += blockSize;
        // Whole milliseconds only: a block of 256 samples advances the clock by 5 ms, so 40 such
        // blocks make 200 ms.
        nowMs += blockSize * 1000 / 48000;
    }

    BlockParams& params (std::size_t end) const { return memory.block().blockExchange[end].params; }

    // Tests write local, seesPeer and nowMs between runs and read the rest; the ends themselves
    // advance only in runBlock.
    std::array<SyncedSwitches, 2> ends;
    std::array<SwitchValues, 2> local{};
    std::array<bool, 2> seesPeer{true, true};
    std::array<std::vector<Change>, 2> played;
    std::int64_t position = 96000;
    std::int64_t nowMs = 0;
    const int blockSize;
    const int preparedSize;

private:
    void play (std::size_t end, const SwitchExchangeResult& result)
    {
        // The values hold from the first sample of the block, so a difference here is recorded at
        // the block's start.
        for (std::size_t kind = 0; kind < bypassFlagKinds; ++kind)
            if (result.values[kind] != playing[end][kind])
            {
                played[end].push_back ({kind, position, result.values[kind]});
                playing[end][kind] = result.values[kind];
            }
        // A landing inside the block comes apart from the values and is recorded at its offset.
        // Updating the playing state here keeps the next block from recording the same change
        // again.
        if (result.lands() && result.value != playing[end][result.index])
        {
            played[end].push_back ({result.index, position + result.landingOffset, result.value});
            playing[end][result.index] = result.value;
        }
    }

    PlainBlock memory{PlainBlock::Layout::asCreated};
    std::array<std::uint32_t, 2> sequence{};
    std::array<SwitchValues, 2> playing{};
};

/** A schedule of role 1 as it would make it at the end of the block [position, position + blockSize). */
SwitchSchedule scheduleOfRoleOne (std::int64_t position, int blockSize)
{
    // With position 48000 and blocks of 256 the block ends at 48256. The start is two blocks
    // later, at 48768, and the end eight blocks later, at 50304, which is the window of 8; start
    // and end are thus six blocks apart.
    SwitchSchedule s;
    s.generation = 4;
    s.index = 0;
    s.value = 1;
    s.acknowledgedGeneration = 4;
    s.window = 8;
    s.start = position + 3 * blockSize;
    s.end = position + 9 * blockSize;
    s.schedulingRole = 1;
    // Computed after the fields above are set. Generation and checksum are both acknowledged with
    // the schedule's own values.
    s.checksum = scheduleChecksum (s, thePairing);
    s.acknowledgedChecksum = s.checksum;
    return s;
}
}

TEST (SyncedSwitches, AChangeAtEitherEndLandsOnTheSameSampleAtBothTwoBlocksAfterTheBlockThatSawIt)
{
    for (const int blockSize : {64, 256, 1000})
        for (const std::size_t changer : {0u, 1u})
        {
            SCOPED_TRACE (testing::Message() << "block " << blockSize << ", from end " << changer);
            SwitchPair pair (blockSize);
            pair.run (3);
            // This is the start of the block that sees the change. With blocks of 256 it is 96768,
            // and the landing three block lengths on is 97536: the seeing block itself and two
            // more.
            const auto seenAt = pair.position;
            pair.local[changer][1] = true;
            pair.run (12);

            const std::vector<Change> expected{{1, seenAt + 3 * blockSize, true}};
            EXPECT_EQ (pair.played[0], expected);
            EXPECT_EQ (pair.played[1], expected);

            // The other end's parameter still reads off until its link catches up: that is not a change of its own.
            pair.run (12);
            EXPECT_EQ (pair.played[1 - changer], expected);
            // Catching up with the agreed value must add no change; the count of two below would
            // reveal one.
            pair.local[1 - changer][1] = true;
            pair.run (12);

            // The end that did not make the first change now takes it back, so both directions are
            // covered for each changer.
            pair.local[1 - changer][1] = false;
            const auto backAt = pair.position;
            pair.run (12);
            EXPECT_EQ (pair.played[0], pair.played[1]);
            ASSERT_EQ (pair.played[0].size(), 2u);
            EXPECT_EQ (pair.played[0][1], (Change{1, backAt + 3 * blockSize, false}));
        }
}

TEST (SyncedSwitches, InShorterBlocksThanPreparedTheChangeLandsInsideABlockAtItsOffsetAtBothEnds)
{
    SwitchPair pair (100, 256);
    pair.run (3);
    const auto seenAt = pair.position;
    pair.local[1][0] = true;
    pair.run (20);

    // The two blocks of lead are counted in the prepared size, not the played one: 96300 + 100 +
    // 512 = 96912, which is 12 samples into the block that starts at 96900.
    const auto landing = seenAt + 100 + 2 * 256;
    ASSERT_NE (landing % 100, 0) << "inside a block";
    const std::vector<Change> expected{{0, landing, true}};
    EXPECT_EQ (pair.played[0], expected);
    EXPECT_EQ (pair.played[1], expected);
}

TEST (SyncedSwitches, OfTwoChangesInOneBlockRoleOnesLandsFirstAndTheOtherFollowsAtBothEnds)
{
    SwitchPair pair (256);
    pair.run (2);
    // Both ends see their own change in the same block, on different switches, so the two compete
    // for one schedule.
    pair.local[0][0] = true;
    pair.local[1][2] = true;
    pair.run (40);

    EXPECT_EQ (pair.played[0], pair.played[1]);
    ASSERT_EQ (pair.played[0].size(), 2u);
    EXPECT_EQ (pair.played[0][0].kind, 0u);
    EXPECT_EQ (pair.played[0][1].kind, 2u);
    EXPECT_LT (pair.played[0][0].position, pair.played[0][1].position);
    EXPECT_EQ (pair.ends[0].agreed(), pair.ends[1].agreed());
}

TEST (SyncedSwitches, AScheduleNobodyTakesIsMadeOnceMoreAndThenBacksOffForASecond)
{
    SwitchPair pair (256);
    pair.seesPeer = {false, false};
    pair.local[0][0] = true;
    // Made in the first block, the schedule starts three blocks later. Unanswered by then, it is
    // made again in the fourth block, and the second one is missed in the seventh.
    pair.run (1);
    EXPECT_EQ (pair.ends[0].schedule().generation, 1u);
    pair.run (3);
    EXPECT_EQ (pair.ends[0].schedule().generation, 2u) << "the first miss makes it again";
    pair.run (3);
    EXPECT_TRUE (pair.ends[0].isBackingOff()) << "the second miss";

    pair.run (40);
    EXPECT_TRUE (pair.ends[0].isBackingOff());
    EXPECT_EQ (pair.ends[0].schedule().generation, 2u) << "nothing new while the switch still wants the same";
    // The starts have passed, yet nothing was played: a schedule that no peer answered does not
    // land.
    EXPECT_TRUE (pair.played[0].empty());

    // The clock is moved by hand, since the 40 blocks before advanced it by only 200 ms.
    pair.nowMs += SyncedSwitches::backOffMs;
    pair.run (1);
    EXPECT_FALSE (pair.ends[0].isBackingOff());
    EXPECT_EQ (pair.ends[0].schedule().generation, 3u) << "made anew after the second";

    // Generation 3 is missed after three blocks and its repeat after three more, which leads into
    // a back-off again.
    pair.run (6);
    ASSERT_TRUE (pair.ends[0].isBackingOff());
    pair.local[0][0] = false;
    pair.run (1);
    EXPECT_FALSE (pair.ends[0].isBackingOff()) << "the switch went back: the back-off ends at once";
    EXPECT_EQ (pair.ends[0].schedule().generation, 0u);
}

TEST (SyncedSwitches, APeerScheduleThatIsNotWholeOrNotOfThisPairingIsIgnored)
{
    constexpr int blockSize = 256;
    constexpr std::int64_t position = 48000;
    // Gives a changed schedule a matching checksum again, so that the refusal has to come from the
    // changed field itself.
    const auto rechecksummed = [] (SwitchSchedule s)
    {
        s.checksum = s.acknowledgedChecksum = scheduleChecksum (s, thePairing);
        return s;
    };
    struct Case
    {
        const char* what;
        std::function<void (PeerSwitchPart&)> spoil;
    };
    const Case cases[] = {
        {"a wrong checksum", [] (PeerSwitchPart& p) { p.schedule.checksum ^= 1; }},
        {"switch 3", [&] (PeerSwitchPart& p) { p.schedule.index = 3, p.schedule = rechecksummed (p.schedule); }},
        {"value 2", [&] (PeerSwitchPart& p) { p.schedule.value = 2, p.schedule = rechecksummed (p.schedule); }},
        {"role 0", [&] (PeerSwitchPart& p) { p.schedule.schedulingRole = 0, p.schedule = rechecksummed (p.schedule); }},
        {"a negative start",
         [&] (PeerSwitchPart& p)
         {
             // The end moves along with the start, here to -1280 and 256, so the length stays at
             // six blocks and only the sign is out of range.
             p.schedule.start = -5 * blockSize, p.schedule.end = p.schedule.start + 6 * blockSize;
             p.schedule = rechecksummed (p.schedule);
         }},
        {"an end before the start",
         [] (PeerSwitchPart& p) { p.schedule.end = std::numeric_limits<std::int64_t>::min(); }},
        {"a window of 7", [] (PeerSwitchPart& p) { p.schedule.window = 7; }},
        {"a window the length of 7 blocks", [] (PeerSwitchPart& p) { p.schedule.end += blockSize; }},
        {"another pairing", [] (PeerSwitchPart& p) { p.pairing.pairingId = 78; }},
        {"another topology", [] (PeerSwitchPart& p) { p.pairing.topologyEpoch = 4; }},
        {"a part that is not the peer's", [] (PeerSwitchPart& p) { p.belongs = false; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PeerSwitchPart peer{scheduleOfRoleOne (position, blockSize), thePairing, 1, true};
        // Marked as committed, the schedule would be ready to land if it were accepted, which
        // gives the check for no landing its weight.
        peer.schedule.committedGeneration = peer.schedule.generation;
        peer.schedule.committedLanding = peer.schedule.start;
        c.spoil (peer);

        SyncedSwitches out;
        SwitchPairing pairing{true, thePairing, 2, peer, 0};
        // Twelve blocks run past the schedule's start in the fourth block and its end in the
        // tenth. The rising sequence makes the part look freshly written each time.
        for (int b = 0; b < 12; ++b)
        {
            pairing.peer->sequence = static_cast<std::uint32_t> (b);
            const auto result = out.exchange ({}, position + b * blockSize, blockSize, blockSize, pairing);
            EXPECT_FALSE (result.lands());
            EXPECT_EQ (result.values, SwitchValues{});
        }
        EXPECT_EQ (out.schedule().generation, 0u);
    }

    SyncedSwitches out;
    // The counterpart to the cases above: if the base schedule were itself refused, they would all
    // pass without testing their change.
    SwitchPairing whole{true, thePairing, 2,
                        PeerSwitchPart{scheduleOfRoleOne (position, blockSize), thePairing, 1, true}, 0};
    out.exchange ({}, position, blockSize, blockSize, whole);
    EXPECT_EQ (out.schedule().generation, 4u) << "the unspoilt schedule is taken";
}

TEST (SyncedSwitches, TheGenerationSkipsZeroWhenItWraps)
{
    constexpr int blockSize = 256;
    constexpr std::int64_t position = 48000;
    // The generation is the highest 32-bit value, so the next one would wrap to 0, which stands
    // for no schedule. The checksum is renewed because the generation changed.
    auto theirs = scheduleOfRoleOne (position, blockSize);
    theirs.generation = theirs.acknowledgedGeneration = 0xFFFFFFFFu;
    theirs.checksum = theirs.acknowledgedChecksum = scheduleChecksum (theirs, thePairing);

    SyncedSwitches out;
    // A part the peer has not rewritten since: the schedule is taken but not committed.
    SwitchPairing pairing{true, thePairing, 2, PeerSwitchPart{theirs, thePairing, 0, true}, 0};
    out.exchange ({}, position, blockSize, blockSize, pairing);
    ASSERT_EQ (out.schedule().generation, 0xFFFFFFFFu);
    ASSERT_FALSE (out.schedule().isCommitted());

    // The schedule expires unanswered at its start and is made again with the next generation.
    pairing.peer.reset();
    // The local switches now ask for what the schedule held, switch 0 on, so the end still wants
    // the change when the third block reaches the start, and makes it again as generation 1.
    for (int b = 1; b <= 3; ++b)
        out.exchange ({true, false, false}, position + b * blockSize, blockSize, blockSize, pairing);
    EXPECT_EQ (out.schedule().generation, 1u);
}

TEST (SyncedSwitches, OutsideAPairedBlockTheLocalOrTheAgreedSwitchesPlay)
{
    SyncedSwitches switches;
    switches.reset ({true, false, true});
    // Differs from the agreed values in every switch, so each answer shows which of the two sets
    // was played. Without a role the local ones play; with a role but no taken block or no
    // pairing, the agreed ones do.
    const SwitchValues local{false, true, false};

    SwitchPairing noRole{true, thePairing, 0, std::nullopt, 0};
    EXPECT_EQ (switches.exchange (local, 0, 256, 256, noRole).values, local);
    SwitchPairing notTaken{false, thePairing, 1, std::nullopt, 0};
    EXPECT_EQ (switches.exchange (local, 0, 256, 256, notTaken).values, (SwitchValues{true, false, true}));
    SwitchPairing noPairing{true, {}, 1, std::nullopt, 0};
    EXPECT_EQ (switches.exchange (local, 0, 256, 256, noPairing).values, (SwitchValues{true, false, true}));
}
