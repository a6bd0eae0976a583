#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace Brennick::UI
{
enum class UpdateStatusKind : std::int32_t
{
    idle = 0,
    checking = 1,
    upToDate = 2,
    updateAvailable = 3,
    paused = 4,
    error = 5
};

/** What the update checker knows: the outcome of the last check, or of the cache, for one installed version. */
struct UpdateStatus
{
    UpdateStatusKind kind = UpdateStatusKind::idle;
    juce::String installedVersion;
    /** Empty when unknown. */
    juce::String latestVersion;
    /** The reason of an error or a pause ("http_404", "cache_stale", ...); empty when none. */
    juce::String errorCode;
    bool checking = false;
    bool notificationEnabled = false;
    bool fromCache = false;
    /** Milliseconds since 1970 UTC of the fetch or of the cached success; 0 when none. */
    std::int64_t checkedAtUtcMs = 0;
};

/** [any] Kind error with that installed version and code; every other field empty, false or 0. */
UpdateStatus errorStatus (const juce::String& installedVersion, const juce::String& code);

/** [any] "idle", "checking", "upToDate", "updateAvailable", "paused" or "error"; any other value is "error". */
const char* pageNameOf (UpdateStatusKind kind) noexcept;

/** [any] The object the page reads: "status", "installedVersion", "latestVersion", "updateAvailable", "checking",
    "notificationEnabled", "fromCache", "checkedAtUtcMs" and, only when there is one, "errorCode", in that order. */
juce::var toPageObject (const UpdateStatus& status);

/** [any] The script that hands a page object to the page's `window.brnnckOnUpdateState`, when the page has one.
    The object is written in the framework's multi-line JSON layout. */
juce::String updateStateScript (const juce::var& pageObject);
}
