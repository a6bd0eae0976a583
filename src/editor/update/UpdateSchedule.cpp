#include "editor/update/UpdateSchedule.h"
#include "editor/update/UpdateManifest.h"
#include "editor/update/UpdateVersion.h"
#include "platform/Process.h"

namespace Brennick::UI
{
namespace
{
bool isUsable (const UpdateCacheRecord& record)
{
    return record.valid && record.platform == Platform::releasePlatformKey() && record.channel == followedChannel;
}

bool hasPastAttempt (const UpdateCacheRecord& record, std::int64_t nowUtcMs)
{
    return record.last_attempt_utc_ms > 0 && record.last_attempt_utc_ms <= nowUtcMs;
}

UpdateStatusKind kindFor (int order)
{
    return order > 0 ? UpdateStatusKind::updateAvailable : UpdateStatusKind::upToDate;
}
}

std::chrono::milliseconds backOffAfter (std::int32_t consecutiveFailures) noexcept
{
    using namespace std::chrono_literals;
    switch (consecutiveFailures)
    {
    case 1:
        return 1h;
    case 2:
        return 2h;
    case 3:
        return 4h;
    case 4:
        return 8h;
    default:
        return 24h;
    }
}

bool isUpdateCheckDue (const UpdateCacheRecord& record, std::int64_t nowUtcMs)
{
    if (! isUsable (record) || ! hasPastAttempt (record, nowUtcMs))
        return true;
    return nowUtcMs - record.last_attempt_utc_ms >= backOffAfter (record.consecutive_failures).count();
}

bool wasCheckAttemptedRecently (const UpdateCacheRecord& record, std::int64_t nowUtcMs)
{
    return isUsable (record) && hasPastAttempt (record, nowUtcMs) &&
           nowUtcMs - record.last_attempt_utc_ms < forcedCheckGuard.count();
}

UpdateStatus evaluateUpdateCache (const UpdateCacheRecord& record, const juce::String& installedVersion,
                                  std::int64_t nowUtcMs)
{
    if (! isUsable (record))
        return errorStatus (installedVersion, "cache_unavailable");

    const auto success = record.last_success_utc_ms;
    if (success <= 0 || success > nowUtcMs || nowUtcMs - success > cachedResultLifetime.count())
        return errorStatus (installedVersion, "cache_stale");

    UpdateStatus status;
    status.installedVersion = installedVersion;
    status.latestVersion = record.latest_version;
    status.notificationEnabled = record.notification_enabled;
    status.fromCache = true;
    status.checkedAtUtcMs = success;
    if (! record.notification_enabled)
    {
        status.kind = UpdateStatusKind::paused;
        return status;
    }
    const auto order = compareVersions (record.latest_version, installedVersion);
    if (! order)
        return errorStatus (installedVersion, "invalid_cached_version");
    status.kind = kindFor (*order);
    return status;
}

UpdateStatus finaliseUpdateStatus (UpdateStatus status, const juce::String& installedVersion)
{
    status.installedVersion = installedVersion;
    if (! isStrictVersion (installedVersion))
    {
        status.kind = UpdateStatusKind::error;
        status.errorCode = "invalid_installed_version";
        return status;
    }
    const auto settled = status.kind == UpdateStatusKind::paused || status.kind == UpdateStatusKind::error;
    if (! settled && status.latestVersion.isNotEmpty())
        if (const auto order = compareVersions (status.latestVersion, installedVersion))
            status.kind = kindFor (*order);
    return status;
}
}
