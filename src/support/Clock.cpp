/*
 * Supplies the process-wide time source: readings of the steady clock counted from a fixed start,
 * unless an override has swapped in another clock through the shared atomic pointer.
 */
#include "support/Clock.h"

namespace Brennick
{
namespace
{
std::atomic<Clock*> overridden{nullptr};

std::chrono::steady_clock::time_point processStart() noexcept
{
    static const auto start = std::chrono::steady_clock::now();
    return start;
}
}

Clock::TimePoint SteadyClock::now() const noexcept
{
    // Counted from the first reading plus one second, so that a time of 0 can still mean "never".
    const auto elapsed = std::chrono::steady_clock::now() - processStart() + std::chrono::seconds (1);
    return TimePoint{std::chrono::duration_cast<Duration> (elapsed)};
}

Clock& Clock::system() noexcept
{
    static SteadyClock steady;
    // Fixes the start point even while a replacement answers, so later steady readings do not
    // begin at their own first use.
    processStart();
    if (auto* replacement = overridden.load (std::memory_order_acquire))
        return *replacement;
    return steady;
}

ScopedClockOverride::ScopedClockOverride (Clock& replacement) noexcept
    : previous (overridden.exchange (&replacement, std::memory_order_acq_rel))
{
}

ScopedClockOverride::~ScopedClockOverride()
{
    overridden.store (previous, std::memory_order_release);
}

}
