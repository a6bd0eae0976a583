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

/** Keeps the references of timers that could not reach the message thread, for the life of the process. */
void keepForever (std::shared_ptr<RetirableTimer>&& timer)
{
    static auto* const kept = new std::vector<std::shared_ptr<RetirableTimer>>();
    static std::mutex keptMutex;
    const std::lock_guard lock (keptMutex);
    kept->push_back (std::move (timer));
}

using Disposals = std::vector<std::shared_ptr<RetirableTimer>>;

/** Owns the references handed over for disposal until the message thread lets them go, or, for those whose message
    never arrives, until the framework shuts down. A message still queued when the plug-in's message loop stops is
    destroyed with the queue, on the thread that shuts the framework down, so the references cannot travel inside it:
    a timer kept past the shutdown would keep the framework's timer thread running into the unloading of the module.
    [any] */
class DisposalYard
{
public:
    static void admit (std::shared_ptr<RetirableTimer>&& timer)
    {
        auto& yard = instance();
        const std::lock_guard lock (yard.mutex);
        yard.waiting.push_back (std::move (timer));
        if (yard.sweeper == nullptr)
            yard.sweeper = new ShutdownSweep();
    }

    /** Lets every waiting reference go on the calling thread. [message], or the framework's shutdown once no
        message loop runs. */
    static void release()
    {
        auto& yard = instance();
        Disposals leaving;
        {
            const std::lock_guard lock (yard.mutex);
            leaving.swap (yard.waiting);
        }
    }

private:
    /** Deleted with the framework's own singletons, before its message manager and the queue go. */
    struct ShutdownSweep final : private juce::DeletedAtShutdown
    {
        ~ShutdownSweep() override
        {
            {
                auto& yard = instance();
                const std::lock_guard lock (yard.mutex);
                yard.sweeper = nullptr;
            }
            release();
        }
    };

    static DisposalYard& instance()
    {
        static DisposalYard yard;
        return yard;
    }

    ~DisposalYard()
    {
        // Reached when the module is unloaded; the framework's shutdown has normally emptied the yard by then. A
        // timer still waiting is kept rather than let go from a static destructor.
        for (auto& timer : waiting)
            keepForever (std::move (timer));
    }

    std::mutex mutex;
    Disposals waiting;
    ShutdownSweep* sweeper = nullptr;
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
    // A message that is never delivered leaves the timer to the framework's shutdown.
    DisposalYard::admit (std::move (holder));
    juce::MessageManager::callAsync (&DisposalYard::release);
}

}
