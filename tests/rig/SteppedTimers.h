#pragma once

#include "support/Clock.h"
#include "support/RetirableTimer.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Brennick::Rig
{

/** The timers of every instance, run by a test's stepped clock instead of the message loop.

    Installs itself as the timer driver and the clock for its lifetime: create it before the instances and let it
    go after them. `advance` moves the clock and fires each due timer at its own period, in the order they fall due
    (timers due at the same instant in the order they were started), with the clock standing at the due time.
    [message] `advance`; [any] the driver calls. */
class SteppedTimers final : public TimerDriver
{
public:
    explicit SteppedTimers (SteppedClock& clock);
    ~SteppedTimers() override;

    SteppedTimers (const SteppedTimers&) = delete;
    SteppedTimers& operator= (const SteppedTimers&) = delete;

    void timerStarted (RetirableTimer& timer, std::chrono::milliseconds period) override;
    void timerStopped (RetirableTimer& timer) noexcept override;

    /** [message] Moves the clock on by `duration`, firing what falls due on the way. */
    void advance (Clock::Duration duration);
    /** [message] Moves the clock to `time` (never back), firing what falls due on the way. */
    void advanceTo (Clock::TimePoint time);

    /** [any] Timers started and not stopped. */
    int runningCount() const;
    /** [any] Callbacks fired so far. */
    std::uint64_t firedCount() const;

private:
    struct Entry
    {
        RetirableTimer* timer;
        Clock::Duration period;
        Clock::TimePoint due;
        std::uint64_t order;
    };

    RetirableTimer* takeNextDue (Clock::TimePoint until, Clock::TimePoint& due);

    SteppedClock& clock;
    const ScopedClockOverride useClock;
    mutable std::mutex lock;
    std::vector<Entry> entries;
    std::uint64_t nextOrder = 0;
    std::uint64_t fired = 0;
    const ScopedTimerDriver installed;
};

}
