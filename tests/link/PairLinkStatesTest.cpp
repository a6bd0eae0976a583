#include "rig/PairRig.h"

#include <gtest/gtest.h>

using Brennick::Param;
using Brennick::Rig::PairRig;
using ConnectionState = Brennick::Enums::ConnectionState;
using Call = PairRig::Call;
using namespace std::chrono_literals;

namespace
{
void bringUp (PairRig& rig)
{
    rig.bringUpBothEnds();
    rig.step (300ms);
    ASSERT_EQ (rig.connection (0), ConnectionState::Connected);
    ASSERT_EQ (rig.connection (1), ConnectionState::Connected);
}

void expectBoth (const PairRig& rig, ConnectionState state)
{
    EXPECT_EQ (rig.connection (0), state) << "end 0";
    EXPECT_EQ (rig.connection (1), state) << "end 1";
}
}

TEST (PairLink, APeerWhoseAudioStopsReadsDormantAfterTwoSecondsAndConnectedAgainWithItsFirstBlock)
{
    PairRig rig;
    bringUp (rig);

    // The host stops end 1's audio; its message loop, and so its system heartbeat, goes on.
    rig.release (1);
    rig.step (1950ms);
    EXPECT_EQ (rig.connection (0), ConnectionState::Connected);
    rig.step (100ms);
    EXPECT_EQ (rig.connection (0), ConnectionState::Dormant);
    EXPECT_EQ (rig.connection (1), ConnectionState::Connected) << "end 0 still plays";

    rig.prepare (1);
    rig.step (20ms);
    expectBoth (rig, ConnectionState::Connected);
}

TEST (PairLink, APeerThatWasLostReadsRecoveringForAboutThirtyTicksAndThenConnected)
{
    PairRig rig;
    bringUp (rig);
    const auto saved = rig.save (1);
    rig.destroy (1);
    rig.step (100ms);
    ASSERT_EQ (rig.connection (0), ConnectionState::Disconnected);

    rig.create (1);
    rig.restore (1, saved);
    rig.prepare (1);
    rig.step (10ms);
    EXPECT_EQ (rig.connection (0), ConnectionState::Recovering) << "a peer seen before has to prove itself";
    EXPECT_EQ (rig.connection (1), ConnectionState::Connected) << "a fresh instance meets its peer for the first time";
    rig.step (120ms);
    EXPECT_EQ (rig.connection (0), ConnectionState::Recovering);
    rig.step (60ms);
    EXPECT_EQ (rig.connection (0), ConnectionState::Connected);
}

TEST (PairLink, AFormatMismatchShowsAtBothEndsExactlyWhileItLasts)
{
    struct Case
    {
        double sampleRate;
        int blockSize;
        ConnectionState shown;
    };
    PairRig rig;
    bringUp (rig);
    for (const auto [sampleRate, blockSize, shown] :
         {Case{44100.0, rig.blockSize(), ConnectionState::SampleRateMismatch},
          Case{rig.sampleRate(), 128, ConnectionState::BlockSizeMismatch},
          Case{44100.0, 128, ConnectionState::SampleRateMismatch}})
    {
        SCOPED_TRACE (std::to_string (sampleRate) + " Hz, " + std::to_string (blockSize) + " samples");
        rig.prepare (1, sampleRate, blockSize);
        rig.step (10ms);
        expectBoth (rig, shown);

        rig.prepare (1);
        rig.step (20ms);
        expectBoth (rig, ConnectionState::Connected);
    }
}

TEST (PairLink, UngroupEditAtBothEndsAndRegroupRepairsThePairsAtBothEnds)
{
    PairRig rig;
    bringUp (rig);

    rig.set (0, Param::stereoUngroup, 1.0f);
    rig.step (50ms);
    ASSERT_FLOAT_EQ (rig.value (1, Param::stereoUngroup), 1.0f);
    rig.set (0, Param::gainInL, 6.0f);
    rig.set (1, Param::gainInR, 3.0f);
    rig.step (50ms);
    for (int end = 0; end < 2; ++end)
    {
        EXPECT_FLOAT_EQ (rig.value (end, Param::gainOutL), 0.0f) << "ungrouped, the partners stay where they were";
        EXPECT_FLOAT_EQ (rig.value (end, Param::gainOutR), 0.0f);
    }

    // The other end regroups: each pair whose in gain alone moved is repaired, at both ends alike.
    rig.set (1, Param::stereoUngroup, 0.0f);
    rig.step (1s);
    for (int end = 0; end < 2; ++end)
    {
        SCOPED_TRACE ("end " + std::to_string (end));
        EXPECT_FLOAT_EQ (rig.value (end, Param::stereoUngroup), 0.0f);
        EXPECT_FLOAT_EQ (rig.value (end, Param::gainInL), 6.0f);
        EXPECT_FLOAT_EQ (rig.value (end, Param::gainOutL), -6.0f);
        EXPECT_FLOAT_EQ (rig.value (end, Param::gainInR), 3.0f);
        EXPECT_FLOAT_EQ (rig.value (end, Param::gainOutR), -3.0f);
    }

    // Grouped again, an edit moves its partner at both ends.
    rig.set (0, Param::gainOutL, -2.0f);
    rig.step (50ms);
    EXPECT_FLOAT_EQ (rig.value (1, Param::gainOutL), -2.0f);
    EXPECT_FLOAT_EQ (rig.value (1, Param::gainInL), 2.0f);
}
