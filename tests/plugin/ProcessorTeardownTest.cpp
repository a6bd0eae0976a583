#include "rig/PairRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Brennick::Param;
using Brennick::Rig::PairRig;
using namespace std::chrono_literals;

TEST (ProcessorTeardown, AnEndDestroyedOnAHostThreadWhileTheMessageThreadRunsLeavesItsPeerWhole)
{
    // Each round destroys the out end on a thread of the host's own while the message thread keeps firing both
    // ends' ticks and the in end keeps asking its history about the pair, which reaches into the out end.
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE (round);
        PairRig rig;
        rig.bringUpBothEnds();
        rig.step (500ms);
        ASSERT_EQ (rig.connection (1), Brennick::Enums::ConnectionState::Connected);
        rig.set (1, Param::gainOutM, -2.0f);
        rig.step (300ms);
        ASSERT_FLOAT_EQ (rig.value (0, Param::gainInM), 2.0f) << "the edit reached the in end before the teardown";

        std::atomic<bool> destroyed{false};
        std::thread host (
            [&]
            {
                rig.destroy (1);
                destroyed.store (true, std::memory_order_release);
            });
        auto& survivor = rig.processor (0);
        while (! destroyed.load (std::memory_order_acquire))
        {
            rig.timers().advance (100ms);
            (void)survivor.historyController().getHistoryState();
        }
        host.join();

        rig.step (3s);
        EXPECT_NE (rig.connection (0), Brennick::Enums::ConnectionState::Connected);
        EXPECT_FLOAT_EQ (rig.value (0, Param::gainInM), 2.0f) << "the peer's last edit stays after it has gone";
        rig.set (0, Param::gainInL, 3.0f);
        rig.step (100ms);
        EXPECT_FLOAT_EQ (rig.value (0, Param::gainInL), 3.0f);
    }
}
