#include "support/RetirableTimer.h"

#include <exception>
#include <vector>

namespace Brennick
{

namespace
{
std::atomic<TimerDriver*> installedDriver{nullptr};

thread_local const RetirableTimer* timerRunningOnThisThread = nullptr;

/** Names the timer whose callback this thread runs, and leaves its in-flight count, also when the callback throws. */
class CallbackScope
{
public:
    CallbackScope (const RetirableTimer& timer, std::atomic<std::int32_t>& inFlightWord,
                   const juce::WaitableEvent& drainedEvent) noexcept
        : previous (timerRunningOnThisThread)
        , inFlight (inFlightWord)
        , drained (drainedEvent)
    {
        timerRunningOnThisThread = &timer;
    }
    ~CallbackScope()
    {
        timerRunningOnThisThread = previous;
        RetirableTimer::releaseInFlight (inFlight, drained);
    }

    CallbackScope (const CallbackScope&) = delete;
    CallbackScope& operator= (const CallbackScope&) = delete;

private:
    const RetirableTimer* previous;
    std::atomic<std::int32_t>& inFlight;
    const juce::WaitableEvent& drained;
};

bool isOnMessageThread() noexcept
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread();
}

/** Keeps the references of timers that could not reach the message thread, for the life of the process. */
void keepForever (std::shared_ptr<RetirableTimer>&& timer)
{
    static auto* const kept = new std::vector<std::shared_ptr<RetirableTimer>>();
    static std::mutex keptMutex;
    const std::lock_guard lock (keptMutex);
    kept->push_back (std::move (timer));
}

/** Carries a timer reference to the message thread. Wherever the carrier ends, the reference is let go on the
    message thread or kept forever, never released on another thread. */
struct MessageThreadParcel
{
    std::shared_ptr<RetirableTimer> timer;

    MessageThreadParcel (std::shared_ptr<RetirableTimer>&& reference) noexcept
        : timer (std::move (reference))
    {
    }
    MessageThreadParcel (const MessageThreadParcel&) = default;
    MessageThreadParcel (MessageThreadParcel&&) noexcept = default;
    MessageThreadParcel& operator= (const MessageThreadParcel&) = delete;
    ~MessageThreadParcel()
    {
        if (timer != nullptr && ! isOnMessageThread())
            keepForever (std::move (timer));
    }
};
}

ScopedTimerDriver::ScopedTimerDriver (TimerDriver& driver) noexcept
    : previous (installedDriver.exchange (&driver, std::memory_order_acq_rel))
{
}

ScopedTimerDriver::~ScopedTimerDriver()
{
    installedDriver.store (previous, std::memory_order_release);
}

std::shared_ptr<RetirableTimer> RetirableTimer::create (std::function<void()> callback)
{
    return std::shared_ptr<RetirableTimer> (new RetirableTimer (std::move (callback)));
}

RetirableTimer::RetirableTimer (std::function<void()> job)
    : callback (std::move (job))
{
}

RetirableTimer::~RetirableTimer()
{
    stopTimer();
    const std::lock_guard lock (callbackMutex);
    callback = nullptr;
}

void RetirableTimer::startTimer (int periodMs) noexcept
{
    auto* driver = installedDriver.load (std::memory_order_acquire);
    if (driver == nullptr)
    {
        juce::Timer::startTimer (periodMs);
        return;
    }
    juce::Timer::stopTimer();
    try
    {
        driver->timerStarted (*this, std::chrono::milliseconds (std::max (periodMs, 1)));
    }
    catch (...)
    {
        // A driver that cannot take the timer leaves it stopped, as the framework does with a period it refuses.
    }
}

void RetirableTimer::stopTimer() noexcept
{
    juce::Timer::stopTimer();
    if (auto* driver = installedDriver.load (std::memory_order_acquire))
        driver->timerStopped (*this);
}

bool RetirableTimer::enter() noexcept
{
    auto word = inFlight.load (std::memory_order_acquire);
    while (word >= 0 && word != countMask)
        if (inFlight.compare_exchange_weak (word, word + 1, std::memory_order_acq_rel))
            return true;
    return false;
}

void RetirableTimer::releaseInFlight (std::atomic<std::int32_t>& inFlight, const juce::WaitableEvent& drained) noexcept
{
    const auto before = inFlight.fetch_sub (1, std::memory_order_acq_rel);
    if ((before & retiredBit) != 0 && (before & countMask) == 1)
        drained.signal();
}

std::function<void()> RetirableTimer::copyCallback()
{
    const std::lock_guard lock (callbackMutex);
    return callback;
}

void RetirableTimer::timerCallback()
{
    if (! enter())
        return;

    const CallbackScope scope (*this, inFlight, drained);
    if (auto job = copyCallback())
        job();
}

void RetirableTimer::retire()
{
    if (timerRunningOnThisThread == this)
        std::terminate();

    auto expected = RetireState::live;
    if (! retireState.compare_exchange_strong (expected, RetireState::retiring, std::memory_order_acq_rel))
    {
        if (expected == RetireState::retiring)
            retiredEvent.wait();
        return;
    }

    inFlight.fetch_or (retiredBit, std::memory_order_acq_rel);
    stopTimer();
    {
        const std::lock_guard lock (callbackMutex);
        callback = nullptr;
    }
    if ((inFlight.load (std::memory_order_acquire) & countMask) != 0)
        drained.wait();

    retireState.store (RetireState::retired, std::memory_order_release);
    retiredEvent.signal();
}

void RetirableTimer::disposeOnMessageThread (std::shared_ptr<RetirableTimer>&& holder)
{
    if (holder == nullptr)
        return;

    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        keepForever (std::move (holder));
        return;
    }
    // When posting fails, the message dies here and the parcel keeps the timer.
    juce::MessageManager::callAsync (std::function<void()>{[parcel = MessageThreadParcel{std::move (holder)}] {}});
}

}
