#include "rig/SteppedTimers.h"

#include <algorithm>

namespace Brennick::Rig
{

SteppedTimers::SteppedTimers (SteppedClock& steppedClock)
    : clock (steppedClock)
    , useClock (steppedClock)
    , installed (*this)
{
}

SteppedTimers::~SteppedTimers() = default;

void SteppedTimers::timerStarted (RetirableTimer& timer, std::chrono::milliseconds period)
{
    const std::lock_guard guard (lock);
    const auto due = clock.now() + period;
    const auto found = std::ranges::find (entries, &timer, &Entry::timer);
    if (found != entries.end())
        *found = {&timer, period, due, nextOrder++};
    else
        entries.push_back ({&timer, period, due, nextOrder++});
}

void SteppedTimers::timerStopped (RetirableTimer& timer) noexcept
{
    const std::lock_guard guard (lock);
    std::erase_if (entries, [&timer] (const Entry& entry) { return entry.timer == &timer; });
}

/** The earliest timer due by `until`, its next run already scheduled, so that a callback that restarts or stops
    its own timer is obeyed. */
RetirableTimer* SteppedTimers::takeNextDue (Clock::TimePoint until, Clock::TimePoint& due)
{
    const std::lock_guard guard (lock);
    const auto earliest = std::ranges::min_element (entries, [] (const Entry& a, const Entry& b)
                                                    { return a.due != b.due ? a.due < b.due : a.order < b.order; });
    if (earliest == entries.end() || earliest->due > until)
        return nullptr;
    due = earliest->due;
    earliest->due += earliest->period;
    earliest->order = nextOrder++;
    ++fired;
    return earliest->timer;
}

void SteppedTimers::advanceTo (Clock::TimePoint time)
{
    Clock::TimePoint due;
    // Timers are destroyed only on the message thread, this one, so a timer taken here is still alive when it
    // fires; a timer retired meanwhile by another thread turns the call away by itself.
    while (auto* timer = takeNextDue (time, due))
    {
        if (due > clock.now())
            clock.advance (due - clock.now());
        static_cast<juce::Timer&> (*timer).timerCallback();
    }
    if (time > clock.now())
        clock.advance (time - clock.now());
}

void SteppedTimers::advance (Clock::Duration duration)
{
    advanceTo (clock.now() + duration);
}

int SteppedTimers::runningCount() const
{
    const std::lock_guard guard (lock);
    return static_cast<int> (entries.size());
}

std::uint64_t SteppedTimers::firedCount() const
{
    const std::lock_guard guard (lock);
    return fired;
}

}
