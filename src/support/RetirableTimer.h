#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Brennick
{

class RetirableTimer;

/** Runs started timers in place of the message loop, so that whoever installs it owns their time: a test steps
    them with its clock. While a driver is installed, `RetirableTimer::startTimer` hands the timer to it and the
    framework never fires it; the driver fires a due timer through `juce::Timer::timerCallback` on the message
    thread. A timer stays valid until `timerStopped` has been called for it, which its destructor always does.
    [any] Both calls come from whichever thread starts or stops a timer. */
class TimerDriver
{
public:
    virtual ~TimerDriver() = default;
    /** A first start or a restart: the next run falls one `period` from now. */
    virtual void timerStarted (RetirableTimer& timer, std::chrono::milliseconds period) = 0;
    /** Also called for timers the driver never saw. */
    virtual void timerStopped (RetirableTimer& timer) noexcept = 0;
};

/** Installs a driver for its lifetime. Timers started meanwhile that still run when it ends stop running.
    [message] Not nested across threads, and installed and removed while no other thread starts or stops a timer. */
class ScopedTimerDriver
{
public:
    explicit ScopedTimerDriver (TimerDriver& driver) noexcept;
    ~ScopedTimerDriver();

    ScopedTimerDriver (const ScopedTimerDriver&) = delete;
    ScopedTimerDriver& operator= (const ScopedTimerDriver&) = delete;

private:
    TimerDriver* previous;
};

/** The message-thread timer of an instance's periodic jobs, whose callback can be withdrawn from any thread.

    Once `retire` returns, the callback is not running and never runs again, so the owner may destroy whatever it
    uses. The object itself is only ever destroyed on the message thread.

    Owner's order: `create` -> `startTimer` -> ... -> `retire` -> `disposeOnMessageThread`.
    [message] callbacks; [any] `retire` and `disposeOnMessageThread`. `retire` blocks until running callbacks leave. */
class RetirableTimer final : public juce::Timer
{
public:
    /** [any] A stopped timer that will call `callback` on the message thread once started. */
    static std::shared_ptr<RetirableTimer> create (std::function<void()> callback);

    ~RetirableTimer() override;

    /** [any] Starts or restarts the period: on the installed `TimerDriver` when there is one, else on the message
        loop. Hides the framework's own, so that every start goes through here. */
    void startTimer (int periodMs) noexcept;
    /** [any] */
    void stopTimer() noexcept;

    /** [any thread but the callback's own] Stops the timer for good and waits for a running callback to return.
        Calling it from inside this timer's callback could never finish and ends the process. A second call waits
        for the first, or returns at once when retirement has completed. */
    void retire();

    /** [any] Gives up `holder`'s reference so that the timer is destroyed on the message thread. One whose message
        is never delivered is destroyed when the framework shuts down, after its message loop has stopped, so that
        no timer outlives the framework's timer thread. Without a message manager the timer is kept alive until the
        process ends rather than destroyed elsewhere. */
    static void disposeOnMessageThread (std::shared_ptr<RetirableTimer>&& holder);

    /** [any] Whether some thread has entered `retire`: from then on the callback has no future runs. */
    bool retireHasBegun() const noexcept { return retireState.load (std::memory_order_acquire) != RetireState::live; }

    /** [any] The leave step of an in-flight guard whose word keeps a retired bit (31) above a count of running
        callers: lowers the count and signals `drained` when the last caller of a retired owner leaves. */
    static void releaseInFlight (std::atomic<std::int32_t>& inFlight, const juce::WaitableEvent& drained) noexcept;

    static constexpr std::int32_t retiredBit = std::numeric_limits<std::int32_t>::min();
    static constexpr std::int32_t countMask = std::numeric_limits<std::int32_t>::max();

private:
    explicit RetirableTimer (std::function<void()> callback);

    void timerCallback() override;
    bool enter() noexcept;
    std::function<void()> copyCallback();

    enum class RetireState : std::uint8_t
    {
        live,
        retiring,
        retired,
    };

    std::atomic<std::int32_t> inFlight{0};
    juce::WaitableEvent drained{false};
    std::mutex callbackMutex;
    std::function<void()> callback;
    std::atomic<RetireState> retireState{RetireState::live};
    juce::WaitableEvent retiredEvent{true};
};

}
