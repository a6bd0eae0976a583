#include "editor/update/UpdateChecker.h"
#include "editor/update/ManifestFetch.h"
#include "editor/update/UpdateCache.h"
#include "editor/update/UpdateManifest.h"
#include "editor/update/UpdateSchedule.h"
#include "editor/update/UpdateVersion.h"
#include "platform/Process.h"
#include "support/Clock.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace Brennick::UI
{
namespace
{
using namespace std::chrono_literals;

constexpr int cacheLockTimeoutMs = 250;
constexpr auto shortestSpread = 3000ms;
constexpr int spreadRangeMs = 5001;
/** Longest single sleep of the spread wait, so that a stepped clock is noticed soon after it moves. */
constexpr auto longestSpreadSleep = 100ms;

bool fetchNotNeeded (const UpdateCacheRecord& record, std::int64_t nowUtcMs, bool forced)
{
    return forced ? wasCheckAttemptedRecently (record, nowUtcMs) : ! isUpdateCheckDue (record, nowUtcMs);
}

UpdateCacheRecord successRecord (const UpdateStatus& result, std::int64_t attemptUtcMs)
{
    UpdateCacheRecord record;
    record.valid = true;
    record.platform = Platform::releasePlatformKey();
    record.channel = followedChannel;
    record.latest_version = result.latestVersion;
    record.last_attempt_utc_ms = attemptUtcMs;
    record.last_success_utc_ms = attemptUtcMs;
    record.notification_enabled = result.notificationEnabled;
    return record;
}

UpdateCacheRecord failureRecord (UpdateCacheRecord record, std::int64_t attemptUtcMs)
{
    record.valid = true;
    record.platform = Platform::releasePlatformKey();
    record.channel = followedChannel;
    record.last_attempt_utc_ms = attemptUtcMs;
    record.consecutive_failures = std::clamp (record.consecutive_failures + 1, 1, maximumConsecutiveFailures);
    return record;
}

/** The cached answer with the failure's code, or the failure itself when the cache has nothing to say. */
UpdateStatus cachedDespite (const UpdateStatus& cached, UpdateStatus failure)
{
    if (cached.kind == UpdateStatusKind::error)
        return failure;
    auto status = cached;
    status.errorCode = failure.errorCode;
    return status;
}
}

class UpdateChecker::Worker final : public juce::Thread
{
public:
    explicit Worker (UpdateCheckerSettings settingsToUse)
        : juce::Thread ("brnnck update checker")
        , settings (std::move (settingsToUse))
    {
    }

    ~Worker() override { stopThread (-1); }

    void setResultCallback (std::function<void()> callback)
    {
        const juce::ScopedLock hold (stateLock);
        onResult = std::move (callback);
    }

    void reject (const juce::String& installedVersion)
    {
        const juce::ScopedLock hold (stateLock);
        current = errorStatus (installedVersion, "invalid_installed_version");
        pending = forced = false;
    }

    void request (const juce::String& installedVersion, bool force)
    {
        const juce::ScopedLock hold (stateLock);
        forced = forced || force;
        if (pending)
            return;
        pending = true;
        requestedVersion = installedVersion;
        current = finaliseUpdateStatus (current, installedVersion);
        current.checking = true;
        if (current.kind == UpdateStatusKind::idle || current.kind == UpdateStatusKind::error)
            current.kind = UpdateStatusKind::checking;
    }

    UpdateStatus snapshot (const juce::String& installedVersion) const
    {
        const juce::ScopedLock hold (stateLock);
        auto status = finaliseUpdateStatus (current, installedVersion);
        status.checking = pending;
        if (pending && status.kind == UpdateStatusKind::idle)
            status.kind = UpdateStatusKind::checking;
        return status;
    }

    /** [message] Drops the result callback, then cuts the fetch in progress short; never waits for it. */
    void stop()
    {
        setResultCallback ({});
        signalThreadShouldExit();
        notify();
        fetch.cancel();
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            wait (-1);
            juce::String installedVersion;
            bool force = false;
            {
                const juce::ScopedLock hold (stateLock);
                if (! pending)
                    continue;
                installedVersion = requestedVersion;
                force = forced;
            }
            const auto result = performCheck (installedVersion, force);

            const juce::ScopedLock hold (stateLock);
            if (threadShouldExit())
                return;
            current = finaliseUpdateStatus (result, installedVersion);
            current.checking = false;
            pending = forced = false;
            if (onResult)
                onResult();
        }
    }

    UpdateStatus performCheck (const juce::String& installedVersion, bool force)
    {
        auto now = settings.utcNowMs();
        auto record = readUpdateCache (settings.cacheFile);
        if (fetchNotNeeded (record, now, force))
            return evaluateUpdateCache (record, installedVersion, now);
        if (! force)
        {
            if (! waitForStartSpread())
                return errorStatus (installedVersion, "cancelled");
            const juce::ScopedLock hold (stateLock);
            force = forced;
        }

        juce::InterProcessLock cacheLock (settings.lockName);
        if (! cacheLock.enter (cacheLockTimeoutMs))
        {
            const auto cached = evaluateUpdateCache (record, installedVersion, now);
            return cached.kind == UpdateStatusKind::error ? errorStatus (installedVersion, "cache_busy") : cached;
        }
        const auto result = checkHoldingCacheLock (installedVersion, force);
        cacheLock.exit();
        return result;
    }

    UpdateStatus checkHoldingCacheLock (const juce::String& installedVersion, bool force)
    {
        // Another process may have checked while this one waited for the lock.
        const auto now = settings.utcNowMs();
        const auto record = readUpdateCache (settings.cacheFile);
        if (fetchNotNeeded (record, now, force))
            return evaluateUpdateCache (record, installedVersion, now);

        const auto fetched =
            fetchManifest (settings.manifestAddress, installedVersion, fetch, [this] { return threadShouldExit(); });
        const auto attempt = settings.utcNowMs();
        if (fetched.ok)
        {
            auto result = parseManifest (fetched.body, installedVersion);
            result.checkedAtUtcMs = attempt;
            if (result.kind != UpdateStatusKind::error)
            {
                writeUpdateCache (settings.cacheFile, successRecord (result, attempt));
                return result;
            }
            return recordFailure (record, installedVersion, attempt, result);
        }
        auto failure = errorStatus (installedVersion, fetched.errorCode.isNotEmpty() ? fetched.errorCode
                                                                                     : juce::String ("network_error"));
        failure.checkedAtUtcMs = attempt;
        return recordFailure (record, installedVersion, attempt, failure);
    }

    UpdateStatus recordFailure (const UpdateCacheRecord& record, const juce::String& installedVersion,
                                std::int64_t attempt, const UpdateStatus& failure)
    {
        const auto failed = failureRecord (record, attempt);
        writeUpdateCache (settings.cacheFile, failed);
        return cachedDespite (evaluateUpdateCache (failed, installedVersion, attempt), failure);
    }

    /** Processes that start together spread their first fetch over 3 to 8 s. A request made meanwhile (a forced
        one from the page, say) ends the wait early. False when asked to exit. */
    bool waitForStartSpread()
    {
        const auto spread =
            shortestSpread + std::chrono::milliseconds (juce::Random::getSystemRandom().nextInt (spreadRangeMs));
        const auto deadline = Clock::system().now() + spread;
        for (;;)
        {
            if (threadShouldExit())
                return false;
            const auto left = deadline - Clock::system().now();
            if (left <= Clock::Duration::zero())
                return true;
            const auto sleep = std::clamp (std::chrono::ceil<std::chrono::milliseconds> (left),
                                           std::chrono::milliseconds (1), longestSpreadSleep);
            if (wait (static_cast<int> (sleep.count())))
                return ! threadShouldExit();
        }
    }

    const UpdateCheckerSettings settings;
    juce::CriticalSection stateLock;
    UpdateStatus current;
    juce::String requestedVersion;
    bool pending = false;
    bool forced = false;
    std::function<void()> onResult;
    FetchInProgress fetch;
};

namespace
{
/** Checkers' threads that were still finishing a cancelled fetch when their checker went. They end on their own;
    the module's unloading joins whichever has not. */
template <typename Worker> class RetiredWorkers
{
public:
    ~RetiredWorkers()
    {
        for (auto& worker : workers)
            worker->stopThread (-1);
    }

    void retire (std::shared_ptr<Worker> worker)
    {
        std::vector<std::shared_ptr<Worker>> finished;
        const std::scoped_lock hold (lock);
        const auto ended =
            std::partition (workers.begin(), workers.end(), [] (const auto& each) { return each->isThreadRunning(); });
        finished.assign (std::make_move_iterator (ended), std::make_move_iterator (workers.end()));
        workers.erase (ended, workers.end());
        if (worker->isThreadRunning())
            workers.push_back (std::move (worker));
    }

private:
    std::mutex lock;
    std::vector<std::shared_ptr<Worker>> workers;
};
}

UpdateChecker::UpdateChecker (UpdateCheckerSettings settings)
    : worker (std::make_shared<Worker> (std::move (settings)))
{
    worker->setResultCallback ([this] { sendChangeMessage(); });
    worker->startThread (juce::Thread::Priority::low);
}

UpdateChecker::~UpdateChecker()
{
    worker->stop();
    static RetiredWorkers<Worker> retired;
    retired.retire (std::move (worker));
}

std::shared_ptr<UpdateChecker> UpdateChecker::getSharedInstance()
{
    static juce::CriticalSection sharedLock;
    static std::weak_ptr<UpdateChecker> shared;
    const juce::ScopedLock hold (sharedLock);
    if (auto live = shared.lock())
        return live;
    auto made = std::make_shared<UpdateChecker> (UpdateCheckerSettings::shipped());
    shared = made;
    return made;
}

void UpdateChecker::requestCheck (const juce::String& installedVersion, bool force)
{
    const auto trimmed = installedVersion.trim();
    if (! isStrictVersion (trimmed))
    {
        worker->reject (trimmed);
        sendChangeMessage();
        return;
    }
    worker->request (trimmed, force);
    sendChangeMessage();
    worker->notify();
}

UpdateStatus UpdateChecker::getStatusSnapshot (const juce::String& installedVersion) const
{
    return worker->snapshot (installedVersion);
}
}
