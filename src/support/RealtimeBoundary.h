#pragma once

/** The real-time sanitizer build checks everything between these calls for locks, waits, allocations and system
    calls. They come from its runtime, which declares them in no public header. */
#if defined(BRNNCK_SANITIZE_REALTIME)
extern "C" void __rtsan_realtime_enter();
extern "C" void __rtsan_realtime_exit();
#endif

namespace Brennick
{

/** Marks the scope it lives in as real-time: in the build with BRNNCK_SANITIZE=realtime, anything in it that may
    block ends the program with a report; in every other build it does nothing and costs nothing.
    The audio path puts one at the top of processBlock, so that the framework's wrapper around it, which locks,
    stays outside. Boundaries nest.
    [audio] Wait-free. */
class ScopedRealtimeBoundary
{
public:
#if defined(BRNNCK_SANITIZE_REALTIME)
    ScopedRealtimeBoundary() noexcept
    {
        __rtsan_realtime_enter();
    }
    ~ScopedRealtimeBoundary()
    {
        __rtsan_realtime_exit();
    }
#else
    ScopedRealtimeBoundary() noexcept {}
    ~ScopedRealtimeBoundary() {}
#endif

    ScopedRealtimeBoundary (const ScopedRealtimeBoundary&) = delete;
    ScopedRealtimeBoundary& operator= (const ScopedRealtimeBoundary&) = delete;
};

}
