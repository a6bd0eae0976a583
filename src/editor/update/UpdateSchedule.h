#pragma once

#include "editor/update/UpdateCache.h"
#include "editor/update/UpdateStatus.h"

#include <chrono>
#include <cstdint>

namespace Brennick::UI
{
/** A forced check within this time of the last attempt answers from the cache. */
inline constexpr std::chrono::milliseconds forcedCheckGuard{30'000};

/** A cached success older than this is stale. */
inline constexpr std::chrono::milliseconds cachedResultLifetime{std::chrono::hours (24 * 7)};

/** [any] The wait after an attempt before the next unforced one: 24 h after a success, then 1, 2, 4 and 8 hours
    after one to four failures in a row, and 24 h again from the fifth. */
std::chrono::milliseconds backOffAfter (std::int32_t consecutiveFailures) noexcept;

/** [any] An unforced check should fetch: no usable record, an attempt time that is unset or in the future, or
    the back-off since the last attempt has passed. Times are milliseconds since 1970 UTC. */
bool isUpdateCheckDue (const UpdateCacheRecord& record, std::int64_t nowUtcMs);

/** [any] A forced check should still answer from the cache: the last attempt was less than 30 s ago. */
bool wasCheckAttemptedRecently (const UpdateCacheRecord& record, std::int64_t nowUtcMs);

/** [any] What the cache says for this installed version without a fetch: its last success (paused when it turned
    notifications off), or "cache_unavailable", "cache_stale" or "invalid_cached_version". */
UpdateStatus evaluateUpdateCache (const UpdateCacheRecord& record, const juce::String& installedVersion,
                                  std::int64_t nowUtcMs);

/** [any] The status restated for an installed version: a known latest version is compared again unless the
    status is paused or an error; an installed version that is not strict gives "invalid_installed_version". */
UpdateStatus finaliseUpdateStatus (UpdateStatus status, const juce::String& installedVersion);
}
