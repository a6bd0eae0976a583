#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Brennick
{

/** The one monotonic time source of the plug-in: 64 bits of nanoseconds that never wrap or go back.

    Everything that measures time (journal ages, holds, heartbeats, back-off, the audio path's stamps) asks a Clock,
    so that tests can step time instead of waiting for it.
    [any] Wait-free. */
class Clock
{
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::time_point<Clock, Duration>;

    virtual ~Clock() = default;
    virtual TimePoint now() const noexcept = 0;

    std::int64_t nowMs() const noexcept
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (now().time_since_epoch()).count();
    }
    std::int64_t nowMicros() const noexcept
    {
        return std::chrono::duration_cast<std::chrono::microseconds> (now().time_since_epoch()).count();
    }
    double nowMsHiRes() const noexcept
    {
        return std::chrono::duration<double, std::milli> (now().time_since_epoch()).count();
    }

    /** [any] The process-wide clock: the steady clock unless a test has stepped in. */
    static Clock& system() noexcept;
};

/** The operating system's steady clock, counted from the first time it was asked. */
class SteadyClock final : public Clock
{
public:
    TimePoint now() const noexcept override;
};

/** A clock that moves only when told to. Starts at one second so that 0 keeps meaning "never".
    [any] Wait-free; any number of readers, one stepping thread at a time. */
class SteppedClock final : public Clock
{
public:
    TimePoint now() const noexcept override { return TimePoint{Duration{nanos.load (std::memory_order_acquire)}}; }
    void advance (Duration step) noexcept { nanos.fetch_add (step.count(), std::memory_order_acq_rel); }

private:
    std::atomic<Duration::rep> nanos{std::chrono::nanoseconds (std::chrono::seconds (1)).count()};
};

/** Makes `Clock::system()` answer with another clock for the lifetime of this object.
    [message] For tests; not to be nested across threads. */
class ScopedClockOverride
{
public:
    explicit ScopedClockOverride (Clock& replacement) noexcept;
    ~ScopedClockOverride();

    ScopedClockOverride (const ScopedClockOverride&) = delete;
    ScopedClockOverride& operator= (const ScopedClockOverride&) = delete;

private:
    Clock* previous;
};

}
