/*
 * Plays both ends of a block exchange on one thread over one plain buffer, with a clock that moves
 * only when a test advances it. An `End` plays a block in a fixed order: it stores its sets,
 * exchanges, then closes a held block or finishes a paired one. A `Pair` plays the in end before
 * the out end, so the out end finds the record of the same block. Tests then release a role, write
 * over records or withdraw the mapping, and judge the end by the result of its next blocks.
 */
#include "link/realtime/BlockExchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

using namespace Brennick;

namespace
{
/** One block of plain memory that every end maps. */
class PlainMapping final : public SharedMemoryInterface
{
public:
    // Borrows the memory and frees nothing, so the buffer has to outlive each mapping made over
    // it.
    explicit PlainMapping (std::byte* memory) noexcept
        : bytes (memory)
    {
    }
    // Succeeds for whatever name and size it is given, since data() is valid from construction on.
    bool open (std::string_view, std::size_t) override { return true; }
    void close() override {}
    void* data() const override { return bytes; }
    bool isCreator() const override { return false; }
    bool isOpen() const override { return true; }

private:
    std::byte* bytes;
};

/** One end of a pair over the shared memory: its block access, its role, its exchange. */
struct End
{
    // The order of the body matters: claim() dereferences the view, so the mapping is attached and
    // published first, and the reset comes last, once the end has both a block and a role.
    End (std::byte* memory, LinkRole role, const Clock& clock)
        : exchange ({blocks, roles, group, sampleRate, blockSize, clock})
    {
        blocks.attach (std::make_unique<PlainMapping> (memory));
        blocks.publish();
        roles.claim (*blocks.view(), role);
        exchange.resetBlockExchange (TimingMode::hostTimeline, false);
    }

    /** One block as the processor runs it: exchange, process, complete. */
    BlockExchangeResult play (std::int64_t position, std::uint32_t rate = 48000,
                              std::uint32_t mode = TimingMode::hostTimeline, std::uint32_t length = 256)
    {
        // Stored anew for each block, so a test that changes `sets` between two blocks sees the
        // change in the next one.
        exchange.storePublishedSet (sets);
        // The fourth value falls to 0 together with the rate, but stays 256 when only `length` is
        // 0, which lets a test play an empty block in a valid format.
        const auto result = exchange.exchangeBlock ({position, length, rate, rate == 0 ? 0u : 256u, mode, 1});
        if (result.hold)
            exchange.closeHeldBlock();
        else if (result.paired)
            exchange.finishBlockExchange();
        // A result that is neither held nor paired gets no closing call above, so in that case
        // exchangeBlock() must have let go of the mapping by itself.
        EXPECT_TRUE (blocks.isIdle()) << "every block lets the mapping go";
        return result;
    }

    BlockAccess blocks;
    RoleClaim roles;
    std::atomic<std::uint8_t> group{1};
    std::atomic<std::uint32_t> sampleRate{48000};
    std::atomic<std::uint32_t> blockSize{256};
    PublishedSets sets{.playbackEpoch = 1};
    // Has to stay the last member: it is built from the ones above, and members are constructed in
    // the order of their declaration and destroyed in reverse.
    BlockExchange exchange;
};

// Two ends over the same bytes. The memory and the clock come before the ends, because both
// constructors already use them.
struct Pair
{
    // make_unique zeroes the array, so the ends start from a block in which nothing has been
    // written.
    std::unique_ptr<std::byte[]> memory = std::make_unique<std::byte[]> (SharedBlock::blockBytes);
    SteppedClock clock;
    End in{memory.get(), LinkRole::in, clock};
    End out{memory.get(), LinkRole::out, clock};
    // Where playBlock() plays next. Playing one end by hand does not move it, so tests that do so
    // step it themselves or add to it.
    std::int64_t position = 0;

    Pair()
    {
        // The in end reset before the out end existed: its announcement named no peer, so reset it again.
        in.exchange.resetBlockExchange (TimingMode::hostTimeline, false);
        out.exchange.resetBlockExchange (TimingMode::hostTimeline, false);
    }

    // The live block, not a copy: what a test stores here is what the ends read on their next
    // block.
    IpcSharedBlock& block() { return *sharedBlockAt (memory.get()); }

    /** Both ends play one block each, in then out, as a host runs a chain. True when both paired. */
    bool playBlock()
    {
        // Two statements rather than one `&&` over the calls, which would skip the out end's block
        // whenever the in end did not pair.
        const bool inPaired = in.play (position).paired;
        const bool outPaired = out.play (position).paired;
        position += 256;
        // 256 samples at 48000 Hz last 5333.3 microseconds, so the clock keeps pace with the
        // position.
        clock.advance (std::chrono::microseconds (5333));
        return inPaired && outPaired;
    }
};
}

TEST (BlockExchange, TwoEndsPairOnTheirFirstBlockAndTheOutEndAdoptsThePositionOnce)
{
    Pair pair;
    pair.position = 1000;
    const auto in = pair.in.play (1000);
    // 77 is nowhere near the in end's position, so the 1000 expected below can only have come
    // through the shared block.
    const auto out = pair.out.play (77);
    EXPECT_TRUE (in.paired) << pair.in.exchange.stage() << " " << std::hex << pair.in.exchange.detail();
    EXPECT_EQ (in.sharedPosition, -1);
    ASSERT_TRUE (out.paired);
    EXPECT_EQ (out.sharedPosition, 1000);
    EXPECT_EQ (pair.out.play (1256).sharedPosition, -1) << "unpaired: the in end has not played this block";
}

TEST (BlockExchange, AcceptsTheFormatsItCanPairOnAndHoldsTheOthersAsAWaitForPairing)
{
    // A rate, a timing mode and whether the in end's first block is held for them. Both ends of
    // the rate range, 8000 and 768000, are accepted, and one step beyond either is held.
    struct Case
    {
        std::uint32_t rate;
        std::uint32_t mode;
        bool held;
    };
    const Case cases[] = {{8000, 2, false}, {768000, 2, false}, {7999, 2, true},  {768001, 2, true}, {48000, 0, true},
                          {48000, 1, true}, {48000, 6, true},   {48000, 7, true}, {48000, 5, false}, {0, 2, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz mode " + std::to_string (c.mode));
        // A new pair for each case, so that no wait begun under one format carries over into the
        // next.
        Pair pair;
        const auto result = pair.in.play (0, c.rate, c.mode);
        EXPECT_EQ (result.hold, c.held);
        EXPECT_EQ (result.pairingWait, c.held);
    }
    Pair pair;
    // The format is a valid one here, so the length of 0 alone decides: no hold, no pairing and no
    // shared position.
    const auto empty = pair.in.play (0, 48000, 2, 0);
    EXPECT_FALSE (empty.hold || empty.paired);
    EXPECT_EQ (empty.sharedPosition, -1);
}

TEST (BlockExchange, AfterASoftResetAtMostTwoBlocksWithinAQuarterSecondHoldThePairActive)
{
    Pair pair;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (pair.playBlock());
    // `true` asks for the soft reset, where the constructors pass `false`.
    pair.in.exchange.resetBlockExchange (TimingMode::hostTimeline, true);
    // The clock stands still and the out end does not play during these six blocks, so no time
    // limit can be what ends the holds.
    int rePairHolds = 0;
    for (int i = 0; i < 6; ++i)
        rePairHolds += pair.in.play (pair.position + 256 * i).rePairHold ? 1 : 0;
    EXPECT_GE (rePairHolds, 1);
    EXPECT_LE (rePairHolds, 2);
}

TEST (BlockExchange, ALostPeerEndsInAHoldThenAWaitOfAtMost32BlocksOr150Milliseconds)
{
    Pair pair;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (pair.playBlock());
    // From here on the out end holds no role and plays no block, which is the loss the in end has
    // to notice.
    pair.out.roles.release (pair.out.blocks.view());

    const auto loss = pair.in.play (pair.position);
    EXPECT_TRUE (loss.hold);
    EXPECT_FALSE (loss.pairingWait) << "a loss, not a wait: role 1 fades out";
    int waited = 0;
    // The 200 is only a stop for the loop: a wait that never ends fails the count below and does
    // not hang the test.
    for (; waited < 200; ++waited)
    {
        pair.position += 256;
        // One millisecond a block keeps the two limits apart: 32 blocks take 32 ms, far below 150.
        // At the 5.333 ms of playBlock(), 32 blocks would take 171 ms and the time limit would
        // come first.
        pair.clock.advance (std::chrono::milliseconds (1));
        const auto result = pair.in.play (pair.position);
        if (! result.hold)
            break;
        EXPECT_TRUE (result.pairingWait);
    }
    // `waited` counts the blocks that were still held. The loop leaves at the 32nd block, the
    // first without a hold, before counting it.
    EXPECT_EQ (waited, 31) << "32 blocks 1 ms apart: the count ends the wait";
}

TEST (BlockExchange, APeerWhoseAudioRunsEndsTheWaitAtOnce)
{
    Pair pair;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (pair.playBlock());
    pair.in.exchange.resetBlockExchange (TimingMode::hostTimeline, true);
    pair.out.roles.release (pair.out.blocks.view());
    ASSERT_TRUE (pair.in.play (pair.position).hold);
    EXPECT_TRUE (pair.in.play (pair.position + 256).hold) << "the wait begins";
    // Index 1 belongs to role 2, the out end. Its heartbeat moves as if its audio ran, although
    // the role has been released.
    pair.block().roleStatus[1].audioHeartbeat.fetch_add (1);
    // This is the third block after the reset and the clock has not moved, so neither 32 blocks
    // nor 150 ms can have ended the wait.
    EXPECT_FALSE (pair.in.play (pair.position + 512).hold);
}

TEST (BlockExchange, HostileRecordsOfThePeerNeverPushAnythingOutOfRange)
{
    // A fixed seed gives the same sequence in each run, so a round that fails will fail again.
    std::mt19937_64 random (20261229);
    const auto word = [&random]
    {
        const float specials[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f, 1.0f};
        // Picks 0 to 6 index `specials`, whose size must match the bound below; 7 to 9 give 32
        // random bits. Seven words in ten are therefore special values.
        const auto pick = random() % 10;
        if (pick < 7)
            return std::bit_cast<std::uint32_t> (specials[pick]);
        return static_cast<std::uint32_t> (random());
    };

    Pair pair;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (pair.playBlock());
    auto& leader = pair.block().blockExchange[0];
    for (int round = 0; round < 3000; ++round)
    {
        if (round % 2 == 0)
        {
            // Raw bytes over role 1's record and trajectory.
            auto* bytes = reinterpret_cast<std::uint32_t*> (&leader);
            // Eight words at random places in the record; one place may be hit more than once in a
            // round.
            for (int k = 0; k < 8; ++k)
            {
                const auto scribble = word();
                std::memcpy (&bytes[random() % (sizeof leader / 4)], &scribble, 4);
            }
        }
        else
        {
            // Well-formed records that say anything at all.
            BlockStatusFields status;
            status.kind = static_cast<BlockStatusKind> (random() % 6);
            status.role = 1;
            // Pairing id, signature, token and group agree with what the out end goes by, so the
            // wild values further down are what is put to the test, not the identity of the
            // writer.
            status.pairingId = pair.out.exchange.localParams().pairingId;
            status.layoutSignature = pair.out.exchange.localParams().layoutSignature;
            status.sampleRate = 48000;
            status.timingMode = 2;
            status.token = pair.block().header.roleToken[0].load();
            status.group = 1;
            status.blockCounter = static_cast<std::uint32_t> (random() % 4);
            status.blockLength = word();
            status.position = static_cast<std::int64_t> (random());
            // The low three flag bits are set whatever the random bits say, as they are in the
            // trajectory's flags below.
            Trajectory::SameBlockValues values{{std::bit_cast<float> (word()), std::bit_cast<float> (word()),
                                                std::bit_cast<float> (word()), std::bit_cast<float> (word())},
                                               static_cast<std::uint32_t> (random()) | 7u};
            Trajectory::MirrorTrajectoryRecord trajectory;
            trajectory.flags = 7;
            trajectory.ratio = std::bit_cast<float> (word());
            trajectory.entries[0].output = std::bit_cast<float> (word());
            trajectory.entries[1].rampStartPosition = static_cast<std::int64_t> (random());
            trajectory.entries[1].rampLength = word();
            writeBlockStatus (leader.status, status, &values, &pair.block().mirrorTrajectory, &trajectory);
        }
        const auto result = pair.out.play (pair.position);
        pair.position += 256;
        EXPECT_GE (result.sharedPosition, -1);
        for (int i = 0; i < 4; ++i)
            if ((result.peerGainFlags & (1u << i)) != 0)
            {
                // The bounds leave a little room around 24 dB either way, which is 0.0631 and
                // 15.849. A NaN fails both comparisons, so none can slip through here.
                EXPECT_GE (result.peerGains[static_cast<std::size_t> (i)], 0.063f);
                EXPECT_LE (result.peerGains[static_cast<std::size_t> (i)], 15.9f);
            }
        if (result.trajectoryPresent)
            for (const auto& entry : result.trajectory.entries)
            {
                // The finite check is needed beside the upper bound, which negative infinity would
                // pass.
                EXPECT_TRUE (std::isfinite (entry.output) && entry.output <= 15.9f);
                EXPECT_GE (entry.rampStartPosition, -1);
            }
    }
}

TEST (BlockExchange, AWithdrawnBlockHoldsARunningPairAndLeavesNoLeaseBehind)
{
    Pair pair;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (pair.playBlock());
    // Nothing holds the mapping between two blocks, so withdraw() reports true; the next test
    // withdraws inside a block and gets false.
    ASSERT_TRUE (pair.in.blocks.withdraw());
    const auto held = pair.in.play (pair.position);
    EXPECT_TRUE (held.hold);
    EXPECT_FALSE (held.pairingWait);
    // Runs past the 32 blocks a wait may last, with play() checking after each one that the
    // mapping was let go.
    for (int i = 1; i < 40; ++i)
        pair.in.play (pair.position + 256 * i);
    EXPECT_TRUE (pair.in.blocks.isIdle());
}

TEST (BlockExchange, APairedBlockWhoseBlockIsWithdrawnBeforeItEndsPublishesNothingAndWaits)
{
    Pair pair;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (pair.playBlock());
    // The steps of play() are written out here, because the withdrawal has to fall between the
    // exchange and the finish.
    pair.in.exchange.storePublishedSet (pair.in.sets);
    ASSERT_TRUE (pair.in.exchange.exchangeBlock ({pair.position, 256, 48000, 256, 2, 1}).paired);
    // Each status write moves the sequence word, so finding the same value afterwards shows that
    // nothing was written.
    const auto announced = pair.block().blockExchange[0].status.sequence.load();

    // A disconnect while the block is processed: the mapping stays, for the block still holds it.
    EXPECT_FALSE (pair.in.blocks.withdraw());
    pair.in.exchange.finishBlockExchange();
    EXPECT_TRUE (pair.in.blocks.isIdle());
    EXPECT_EQ (pair.block().blockExchange[0].status.sequence.load(), announced) << "no block-done status";
    // The end does not stay paired: finishing without its block sends it back to waiting.
    EXPECT_EQ (pair.in.exchange.localParams().state, BlockExchangeState::waitingToRepair);
}

TEST (BlockExchange, ANewerTopologyEpochOfThePeerIsTakenOnlyWhileThePeerStillShowsIt)
{
    Pair pair;
    pair.in.sets.topologyEpoch = 7;
    pair.out.sets.topologyEpoch = 3;
    pair.playBlock(); // the ends disagree on the topology: whether they pair is not the point here
    pair.playBlock();
    // 7 is above the out end's own 3, so playing has left a sighting behind. Taking it clears it,
    // and 0 then says that there is none.
    EXPECT_EQ (pair.out.exchange.takeNewerPeerTopologyEpoch(), 7u);
    EXPECT_EQ (pair.out.exchange.takeNewerPeerTopologyEpoch(), 0u) << "a sighting is taken once";
    EXPECT_EQ (pair.in.exchange.takeNewerPeerTopologyEpoch(), 0u) << "the in end's own epoch is the newer";

    // Once the peer no longer shows the newer epoch, nothing of the old sighting is left to take.
    pair.in.sets.topologyEpoch = 3;
    pair.playBlock();
    EXPECT_EQ (pair.out.exchange.takeNewerPeerTopologyEpoch(), 0u);
}
