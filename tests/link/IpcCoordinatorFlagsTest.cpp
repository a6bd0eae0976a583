#include "link/IpcCoordinator.h"
#include "link/realtime/FlagSlotAccess.h"
#include "parameters/ParameterStateRig.h"
#include "rig/IpcNamespace.h"

#include <gtest/gtest.h>

using Brennick::BypassFlagKind;
using Brennick::LinkRole;
using Brennick::SharedBlock::landsAnyTime;
using State = Brennick::Enums::ConnectionState;

namespace
{
constexpr std::uint8_t groupA = 1;

struct Instance
{
    explicit Instance (const Brennick::Clock& clock)
        : link (processor.parameters, clock)
    {
    }

    Brennick::IpcSharedBlock& block() { return *link.blockAccess().view(); }

    Brennick::Testing::LayoutProcessor processor;
    IpcCoordinator link;
};

/** Two linked instances whose peers' audio heartbeats move, at 48 kHz in blocks of `blockSize`. */
struct LinkedPair
{
    explicit LinkedPair (int blockSize)
    {
        for (auto* end : {&in, &out})
            end->link.setAudioFormat (48000.0, blockSize);
        in.link.connectToGroup (groupA, LinkRole::in);
        out.link.connectToGroup (groupA, LinkRole::out);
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
            auto entered = Brennick::FlagSlots::enter (flag);
            flag.landing.store (landing);
            flag.generation.store (static_cast<std::int32_t> (generation));
            Brennick::FlagSlots::leave (*entered, false);
        }
        for (auto& lane : block.lanes)
        {
            lane.sequence.fetch_add (1);
            lane.landing.store (landing);
            lane.generation.store (static_cast<std::int32_t> (generation));
            lane.sequence.fetch_add (1);
        }
        block.header.mainSequence.fetch_add (1);
        block.header.recallGenerationHigh.store (static_cast<std::int16_t> (generation >> 16));
        block.header.recallGenerationLow.store (static_cast<std::uint16_t> (generation & 0xFFFFu));
        block.header.mainSequence.fetch_add (1);
    }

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

        pair.out.link.publishBypassChange (BypassFlagKind::midSideChain, true, 5000);
        for (auto* end : {&pair.in, &pair.out})
        {
            const auto due = end->link.readBypassFlagChange (BypassFlagKind::midSideChain, landing - 10, 256, 0);
            ASSERT_TRUE (due);
            EXPECT_EQ (due->offset, 10);
            EXPECT_TRUE (due->on());
        }

        pair.in.link.disconnect();
        pair.in.link.setTimelinePosition (7000, 0);
        pair.in.link.publishBypassChange (BypassFlagKind::bypass, true, -1);
        const auto alone = pair.in.link.readBypassFlagChange (BypassFlagKind::bypass, 6990, 256, 0);
        ASSERT_TRUE (alone);
        EXPECT_EQ (alone->offset, 10) << "the present position, no lead";
        EXPECT_FALSE (pair.out.link.readBypassFlagChange (BypassFlagKind::bypass, 6990, 256, 0));
    }
}

TEST (IpcCoordinatorFlags, AChangeAStagedRecallRefusedIsPublishedByTheFirstFlushOneLeadAfterTheRecallLanded)
{
    LinkedPair pair (256);
    pair.stageRecall (9, 10000);

    pair.in.link.publishBypassChange (BypassFlagKind::bypass, true, 9000);
    EXPECT_EQ (pair.in.block().bypassFlags[0].landing.load(), 10000) << "refused";
    EXPECT_TRUE (pair.in.link.flagSlots().hasPendingRecord (BypassFlagKind::bypass));

    pair.in.link.flushPendingBypassChanges (9, 10256, 256);
    EXPECT_TRUE (pair.in.link.flagSlots().hasPendingRecord (BypassFlagKind::bypass))
        << "the recall's lead has not passed";
    pair.in.link.flushPendingBypassChanges (9, 10512, 256);
    EXPECT_FALSE (pair.in.link.flagSlots().hasPendingRecord (BypassFlagKind::bypass));

    const auto due = pair.out.link.readBypassFlagChange (BypassFlagKind::bypass, 10512 + 256, 1024, 9);
    ASSERT_TRUE (due);
    EXPECT_EQ (due->offset, 512) << "one flag lead after the block";
    EXPECT_EQ (due->generation, 0);
}

TEST (IpcCoordinatorFlags, ArmingLandsAStagedRecallOneLeadAheadForBothAndDisarmingMakesItWaitAgain)
{
    LinkedPair pair (256);
    pair.stageRecall (9, landsAnyTime);
    pair.in.link.flagSlots().armedRecallGeneration.store (9);
    const auto mainWord = pair.in.block().header.mainSequence.load();

    EXPECT_TRUE (pair.out.link.armRecall (9, 20000)) << "the peer's recall still waits to be armed";
    EXPECT_EQ (pair.in.link.getRecallLanding (9), 20512);
    EXPECT_EQ (pair.out.link.getRecallLanding (9), 20512);
    EXPECT_EQ (pair.in.block().header.mainSequence.load(), mainWord + 2);

    EXPECT_FALSE (pair.out.link.armRecall (9, 30000)) << "armed already, and not by this end";
    EXPECT_TRUE (pair.in.link.armRecall (9, 30000));
    EXPECT_EQ (pair.out.link.getRecallLanding (9), 30512);

    EXPECT_TRUE (pair.in.link.disarmRecall (9));
    EXPECT_EQ (pair.out.link.getRecallLanding (9), landsAnyTime);
    EXPECT_FALSE (pair.out.link.armRecall (8, 40000)) << "not the block's recall";

    pair.in.block().header.mainSequence.fetch_add (1);
    EXPECT_FALSE (pair.in.link.armRecall (9, 40000)) << "one attempt at a busy main word";
    pair.in.block().header.mainSequence.fetch_add (1);
    EXPECT_EQ (pair.out.link.getRecallLanding (9), landsAnyTime);
}
