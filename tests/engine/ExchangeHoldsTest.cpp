/*
 * Plays block clocks in milliseconds into two time limits and counts how many blocks each one lets
 * through. Both stop at a number of blocks or at an elapsed time, whichever comes first, measured
 * from the first block asked about.
 */
#include "engine/ExchangeHolds.h"

#include <gtest/gtest.h>

using Brennick::LingerMute;
using Brennick::WaitWindow;

TEST (LingerMute, MutesAtMostFifteenBlocksAndNeverLongerThan120Milliseconds)
{
    struct Case
    {
        double blockMs;
        int muted;
    };
    // Elapsed time must stay below 120 ms: 20 ms blocks pass at 0 to 100 ms, which makes six, and
    // 9 ms blocks pass up to 117 ms, which makes fourteen.
    for (const auto [blockMs, muted] :
         {Case{1.0, 15}, Case{20.0, 6}, Case{5.0, 15}, Case{8.0, 15}, Case{9.0, 14}, Case{200.0, 1}})
    {
        SCOPED_TRACE (blockMs);
        LingerMute linger;
        linger.arm();
        int count = 0;
        for (double now = 1000.0; linger.muteWithoutExchange (now); now += blockMs)
            ++count;
        EXPECT_EQ (count, muted);
        EXPECT_FALSE (linger.isArmed());
        EXPECT_FALSE (linger.muteWithoutExchange (5000.0)) << "disarmed until the next pair";
    }
}

TEST (LingerMute, AnAnsweringExchangeRestartsTheCountButKeepsTheArming)
{
    LingerMute linger;
    linger.arm();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (linger.muteWithoutExchange (1000.0 + i));
    // The clock has to restart with the count, since the next block comes at 2000 ms, far more
    // than 120 ms after the first one.
    linger.restartCount();
    int count = 0;
    for (double now = 2000.0; linger.muteWithoutExchange (now); now += 1.0)
        ++count;
    EXPECT_EQ (count, 15);
}

TEST (WaitWindow, LastsAtMost63BlocksAnd250MillisecondsAndRestartsOnlyWhenItStopsApplying)
{
    for (const auto& [blockMs, inside] : {std::pair{1.0, 63}, std::pair{10.0, 25}})
    {
        WaitWindow window;
        int blocks = 0;
        for (int i = 0; i < 200; ++i)
            blocks += window.inWindow (true, 1000.0 + i * blockMs) ? 1 : 0;
        EXPECT_EQ (blocks, inside);
        EXPECT_FALSE (window.inWindow (true, 9000.0)) << "over until the condition lapses";
        // This one call with false ends the spent window; the next true then opens a new one.
        EXPECT_FALSE (window.inWindow (false, 9001.0));
        EXPECT_TRUE (window.inWindow (true, 9002.0));
    }
}
