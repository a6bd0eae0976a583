#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Brennick
{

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

    /** [any thread but the callback's own] Stops the timer for good and waits for a running callback to return.
        Calling it from inside this timer's callback could never finish and ends the process. A second call waits
        for the first, or returns at once when retirement has completed. */
    void retire();

    /** [any] Gives up `holder`'s reference so that the timer is destroyed on the message thread. Without a message
        loop the timer is kept alive until the process ends rather than destroyed elsewhere. */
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
