#include "rig/PairRig.h"

#include <gtest/gtest.h>

#include <thread>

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

TEST (PairLink, UngroupEditsAtBothEndsMomentsApartLeaveOneGrouping)
{
    // A host's thread regroups the stereo stage at one end, and a few milliseconds later another regroups and
    // ungroups it again at the other end, so that that end's bit ends where it was. The second end is still in its
    // recent-edit window when the first one's bit arrives, and the first sees nothing of the second's move: for a gap
    // of 7 to 14 ms the ends once kept different groupings for good. Which grouping they settle on is the pair's.
    for (const int first : {0, 1})
        for (int gapMs = 0; gapMs <= 16; ++gapMs)
        {
            SCOPED_TRACE (testing::Message() << "end " << first << " regroups, the other " << gapMs << " ms later");
            const int second = 1 - first;
            PairRig rig;
            bringUp (rig);
            rig.set (0, Param::stereoUngroup, 1.0f);
            rig.step (1s);
            ASSERT_FLOAT_EQ (rig.value (1, Param::stereoUngroup), 1.0f);

            std::thread ([&] { rig.setFromThisThread (first, Param::stereoUngroup, 0.0f); }).join();
            rig.step (std::chrono::milliseconds (gapMs));
            std::thread (
                [&]
                {
                    rig.setFromThisThread (second, Param::stereoUngroup, 0.0f);
                    rig.setFromThisThread (second, Param::stereoUngroup, 1.0f);
                })
                .join();
            auto apartFor = 0ms;
            for (auto t = 0ms; t < 2s; t += 5ms)
            {
                rig.step (5ms);
                if (rig.value (0, Param::stereoUngroup) != rig.value (1, Param::stereoUngroup))
                    apartFor = t + 5ms;
            }
            // An echo hold and its retry at one end, then role 1's wait for the two to stay apart: up to 0.2 s here.
            EXPECT_LE (apartFor, 250ms);

            const float grouping = rig.value (0, Param::stereoUngroup);
            EXPECT_FLOAT_EQ (rig.value (1, Param::stereoUngroup), grouping);
            for (int end = 0; end < 2; ++end)
                EXPECT_FLOAT_EQ (rig.value (end, Param::remStereoUngroup), grouping) << "end " << end;

            // The pair acts on the grouping it settled on: an in gain moves its partner at both ends only grouped.
            rig.set (second, Param::gainInL, 4.0f);
            rig.step (100ms);
            for (int end = 0; end < 2; ++end)
                EXPECT_FLOAT_EQ (rig.value (end, Param::gainOutL), grouping > 0.5f ? 0.0f : -4.0f) << "end " << end;
        }
}
