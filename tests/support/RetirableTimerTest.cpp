/*
 * Exercises timers that can be retired from another thread and are then destroyed on the message
 * thread. A test creates a timer, lets it fire, retires it and hands its last reference to
 * disposeOnMessageThread. The tests of waiting call the callback directly on the test thread,
 * which is the message thread, and hold it there with a HeldJob while other threads retire the
 * timer. The SteppedTimers tests replace the message loop with a driver that fires timers as its
 * clock is advanced.
 */
#include "support/RetirableTimer.h"

#include "rig/MessageLoop.h"
#include "rig/SteppedTimers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace Brennick;

namespace
{
// Runs the callback at once, with no message loop involved. juce::Timer declares timerCallback
// public, so the cast reaches it whatever access the derived class gives it.
void fireOnThisThread (RetirableTimer& timer)
{
    static_cast<juce::Timer&> (timer).timerCallback();
}

/** A job that holds the message thread inside its callback until another thread lets it go. */
struct HeldJob
{
    // Both events are manual-reset and stay signalled. One signal of `entered` therefore lets
    // through the retirers and the observing thread alike, and a second run of the job would pass
    // `release` and be counted instead of hanging.
    juce::WaitableEvent entered{true};
    juce::WaitableEvent release{true};
    std::atomic<int> runs{0};

    // The job keeps a pointer to this object, so the HeldJob must outlive every run; the tests
    // declare it before the timer.
    std::function<void()> job()
    {
        return [this]
        {
            ++runs;
            entered.signal();
            release.wait();
        };
    }
};

/** Retires `timer` from `retirers` threads while its callback is running on this, the message, thread. Answers
    whether any retire returned before the callback did. */
bool retireDuringCallback (RetirableTimer& timer, HeldJob& held, int retirers)
{
    std::atomic<int> returned{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < retirers; ++i)
        threads.emplace_back (
            [&]
            {
                held.entered.wait();
                timer.retire();
                ++returned;
            });

    // This thread will be stuck inside the callback, so a further thread has to watch the retirers
    // and let the callback go.
    std::atomic<bool> returnedEarly{false};
    threads.emplace_back (
        [&]
        {
            held.entered.wait();
            // Releasing before any retire has begun would let the callback finish first, and the
            // test would prove nothing.
            while (! timer.retireHasBegun())
                std::this_thread::yield();
            // A retire that did not wait for the callback would finish within these yields.
            for (int spins = 0; spins < 100000 && returned == 0; ++spins)
                std::this_thread::yield();
            // Read before the signal, because after it a retire may rightly return.
            returnedEarly = returned != 0;
            held.release.signal();
        });

    // Blocks until the observer signals `release`, so the threads must all have been started by
    // now.
    fireOnThisThread (timer);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (returned, retirers);
    return returnedEarly;
}
}

TEST (RetirableTimer, RunsItsJobOnTheMessageLoop)
{
    std::atomic<int> runs{0};
    auto timer = RetirableTimer::create ([&runs] { ++runs; });
    timer->startTimer (1);
    // Waiting for two runs shows that the timer repeats.
    EXPECT_TRUE (Testing::pumpMessagesUntil ([&runs] { return runs >= 2; }));
    timer->retire();
    RetirableTimer::disposeOnMessageThread (std::move (timer));
}

TEST (RetirableTimer, RetireFromAnotherThreadReturnsOnlyAfterTheRunningCallback)
{
    HeldJob held;
    auto timer = RetirableTimer::create (held.job());
    // A period of one minute keeps the timer from firing by itself during the test, yet leaves it
    // running, so that retire has something to stop.
    timer->startTimer (60 * 1000);

    EXPECT_FALSE (retireDuringCallback (*timer, held, 1));
    EXPECT_FALSE (timer->isTimerRunning());
    // A callback that arrives after retirement must not run the job, so the count stays at 1.
    fireOnThisThread (*timer);
    EXPECT_EQ (held.runs, 1);
    RetirableTimer::disposeOnMessageThread (std::move (timer));
}

TEST (RetirableTimer, TwoRetirersBothWaitAndNeitherRepeatsTheWork)
{
    HeldJob held;
    auto timer = RetirableTimer::create (held.job());
    EXPECT_FALSE (retireDuringCallback (*timer, held, 2));
    // A further retire of a timer already retired must simply return.
    timer->retire();
    fireOnThisThread (*timer);
    EXPECT_EQ (held.runs, 1);
    RetirableTimer::disposeOnMessageThread (std::move (timer));
}

TEST (RetirableTimer, ATimerRetiredBeforeItFiresNeverRuns)
{
    std::atomic<int> runs{0};
    auto timer = RetirableTimer::create ([&runs] { ++runs; });
    timer->startTimer (1);
    // The test thread sits in join and delivers no messages, so the callback cannot get in between
    // startTimer and retire.
    std::thread ([&timer] { timer->retire(); }).join();
    EXPECT_FALSE (Testing::pumpMessagesUntil ([&runs] { return runs > 0; }, std::chrono::milliseconds (50)));
    RetirableTimer::disposeOnMessageThread (std::move (timer));
}

TEST (RetirableTimer, DisposalFromAnotherThreadDestroysItOnTheMessageThread)
{
    auto timer = RetirableTimer::create ([] {});
    const std::weak_ptr<RetirableTimer> watch = timer;
    // Moving the pointer into the lambda leaves `timer` empty, so the thread holds the only owning
    // reference. The lambda is mutable so that it can move that reference on.
    std::thread (
        [held = std::move (timer)]() mutable
        {
            held->retire();
            RetirableTimer::disposeOnMessageThread (std::move (held));
        })
        .join();

    // No message has been delivered yet, so the disposal is still pending and the timer alive.
    EXPECT_FALSE (watch.expired());
    EXPECT_TRUE (Testing::pumpMessagesUntil ([&watch] { return watch.expired(); }));
}

TEST (RetirableTimerDeathTest, RetiringFromItsOwnCallbackEndsTheProcess)
{
    // The threadsafe style runs the test program afresh for the child process, which suits a
    // process that may already have other threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_DEATH (
        {
            std::shared_ptr<RetirableTimer> timer;
            timer = RetirableTimer::create ([&timer] { timer->retire(); });
            fireOnThisThread (*timer);
        },
        "");
}

// A host that stops the plug-in's message loop before the last instance's disposals are delivered, then shuts the
// framework down: a timer still alive then would keep the framework's timer thread running while the module unloads.
TEST (RetirableTimerDeathTest, ADisposalWhoseMessageNeverArrivesEndsWithTheFrameworkShutdown)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The child never pumps messages, so the disposal stays undelivered until deleteAll.
    // std::_Exit skips static destructors, so the exit code reports only the two checks: alive
    // before the shutdown, gone after it.
    EXPECT_EXIT (
        {
            auto timer = RetirableTimer::create ([] {});
            timer->startTimer (1);
            const std::weak_ptr<RetirableTimer> watch = timer;
            std::thread (
                [held = std::move (timer)]() mutable
                {
                    held->retire();
                    RetirableTimer::disposeOnMessageThread (std::move (held));
                })
                .join();
            const bool keptUntilShutdown = ! watch.expired();
            juce::DeletedAtShutdown::deleteAll();
            std::_Exit (keptUntilShutdown && watch.expired() ? 0 : 1);
        },
        testing::ExitedWithCode (0), "");
}

TEST (SteppedTimers, FireEachTimerAtItsOwnPeriodInTheOrderTheyFallDueAndNeverOnTheMessageLoop)
{
    SteppedClock clock;
    Rig::SteppedTimers timers (clock);
    std::vector<std::pair<char, std::int64_t>> runs;
    const auto start = clock.nowMs();
    const auto recorder = [&] (char name)
    { return [&runs, &clock, start, name] { runs.emplace_back (name, clock.nowMs() - start); }; };
    auto fast = RetirableTimer::create (recorder ('f'));
    auto slow = RetirableTimer::create (recorder ('s'));
    auto odd = RetirableTimer::create (recorder ('o'));
    fast->startTimer (5);
    slow->startTimer (100);
    odd->startTimer (16);
    EXPECT_FALSE (fast->isTimerRunning()) << "the framework does not run a driven timer";

    timers.advance (std::chrono::milliseconds (200));

    const auto count = [&runs] (char name)
    { return std::ranges::count (runs, name, &std::pair<char, std::int64_t>::first); };
    // In 200 ms a period of 5 gives 40 runs, 100 gives 2, and 16 gives 12, the last of them at 192
    // ms.
    EXPECT_EQ (count ('f'), 40);
    EXPECT_EQ (count ('s'), 2);
    EXPECT_EQ (count ('o'), 12);
    // Equal times are allowed: at 80 ms both the 5 ms and the 16 ms timer are due.
    EXPECT_TRUE (std::ranges::is_sorted (runs, {}, &std::pair<char, std::int64_t>::second));
    for (const auto& [name, atMs] : runs)
        EXPECT_EQ (atMs % (name == 'f' ? 5 : name == 's' ? 100 : 16), 0) << name << " ran off its period at " << atMs;
    EXPECT_EQ (clock.nowMs() - start, 200);

    // The loop takes pointers because the elements of an initializer list are const copies, which
    // could not be moved from and would keep the timers alive.
    for (auto* timer : {&fast, &slow, &odd})
    {
        (*timer)->retire();
        RetirableTimer::disposeOnMessageThread (std::move (*timer));
    }
    EXPECT_EQ (timers.runningCount(), 0) << "a retired timer leaves the driver";
}

TEST (SteppedTimers, ObeyACallbackThatRestartsOrStopsItsTimerAndATimerThatMovedOverFromTheMessageLoop)
{
    SteppedClock clock;
    int earlyRuns = 0, restartingRuns = 0, stoppingRuns = 0;
    auto early = RetirableTimer::create ([&earlyRuns] { ++earlyRuns; });
    // Started before the driver exists, so the framework runs this one. No messages are pumped, so
    // it cannot fire there.
    early->startTimer (5);
    ASSERT_TRUE (early->isTimerRunning());

    Rig::SteppedTimers timers (clock);
    // Declared before they are created, because each job refers to its own timer. Capturing by
    // reference also keeps a timer from owning itself.
    std::shared_ptr<RetirableTimer> restarting, stopping;
    restarting = RetirableTimer::create (
        [&]
        {
            ++restartingRuns;
            restarting->startTimer (30);
        });
    stopping = RetirableTimer::create (
        [&]
        {
            // The third run comes at 30 ms, and the remaining 70 ms must bring no more.
            if (++stoppingRuns == 3)
                stopping->stopTimer();
        });
    // Starting the timer again with the driver in place is what moves it over, and the framework
    // then no longer counts it as running.
    early->startTimer (10);
    restarting->startTimer (10);
    stopping->startTimer (10);
    EXPECT_FALSE (early->isTimerRunning());

    timers.advance (std::chrono::milliseconds (100));
    EXPECT_EQ (earlyRuns, 10);
    EXPECT_EQ (restartingRuns, 4) << "runs at 10, 40, 70 and 100 ms";
    EXPECT_EQ (stoppingRuns, 3);

    for (auto* timer : {&early, &restarting, &stopping})
    {
        (*timer)->retire();
        RetirableTimer::disposeOnMessageThread (std::move (*timer));
    }
}
