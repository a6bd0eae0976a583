/*
 * Tests the rules of the update check without network, thread or clock. Text and records go
 * straight into the functions, and where time matters it is passed in, so each limit can be tested
 * to the millisecond. The order follows the data: versions, the manifest and its status, the
 * schedule, the cache as text and as a file, and last the status handed to the page. Only the
 * cache file test touches the disk.
 */
#include "editor/update/UpdateCache.h"
#include "editor/update/UpdateManifest.h"
#include "editor/update/UpdateSchedule.h"
#include "editor/update/UpdateVersion.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

using namespace Brennick::UI;

namespace
{
// Times are in milliseconds, so a day is 86,400,000.
constexpr std::int64_t minute = 60'000;
constexpr std::int64_t hour = 60 * minute;
constexpr std::int64_t day = 24 * hour;
constexpr std::int64_t now = 1'700'000'000'000;

juce::String manifest (const juce::String& target, const juce::String& notification = "true",
                       const juce::String& schema = "1", const juce::String& product = "\"brnnck\"")
{
    // The arguments are pasted in as raw JSON, quotes included, so that a test can pass a value of
    // the wrong type: 1 gives a number and "1" in quotes a string.
    return "{\"schema_version\": " + schema + ", \"product\": " + product +
           ", \"notification_enabled\": " + notification + ", \"targets\": " + target + "}";
}

juce::String targetFor (const juce::String& platform, const juce::String& channel, const juce::String& version)
{
    // The platform gets its quotes here, while channel and version bring their own, as in
    // manifest().
    return "{\"" + platform + "\": {\"channel\": " + channel + ", \"version\": " + version + "}}";
}

juce::String ourTarget (const juce::String& channel, const juce::String& version)
{
    return targetFor (Brennick::Platform::releasePlatformKey(), channel, version);
}

UpdateCacheRecord successAt (std::int64_t attempt, std::int64_t success, std::int32_t failures = 0,
                             const juce::String& latest = "1.1.0")
{
    // A record that passes every check for this machine. Tests then spoil one property at a time,
    // so a refusal can be put down to that property.
    UpdateCacheRecord record;
    record.valid = true;
    record.platform = Brennick::Platform::releasePlatformKey();
    record.channel = "stable";
    record.latest_version = latest;
    record.notification_enabled = true;
    record.last_attempt_utc_ms = attempt;
    record.last_success_utc_ms = success;
    record.consecutive_failures = failures;
    return record;
}
}

TEST (StrictVersion, AcceptsOnlyThreeBoundedNumbersWithoutLeadingZeros)
{
    // Each number may be at most 65535.
    for (const auto* good : {"0.0.0", "1.0.0", "65535.65535.65535", "10.20.30"})
        EXPECT_TRUE (isStrictVersion (good)) << good;
    // Blanks are refused here, although a request to the checker trims them first. 99999999999
    // does not fit in 32 bits, so a parser that let it wrap round could mistake it for a small
    // number.
    for (const auto* bad : {"1.0", "1.0.0.0", "01.0.0", "1.0.65536", " 1.0.0", "1.0.0 ", "1.0.0000000000000000", "1..0",
                            ".1.0", "1.0.", "1.-1.0", "1.0.0a", "", "1.0.99999999999"})
        EXPECT_FALSE (isStrictVersion (bad)) << bad;
    EXPECT_FALSE (isStrictVersion ("12345.12345.123456")) << "21 characters";
}

TEST (StrictVersion, ComparesNumberByNumber)
{
    // Compared as text, "1.10.0" would come before "1.9.9" and "1.0.9" after "1.0.10". The results
    // may be dereferenced because both versions are strict; one that is not gives no value.
    EXPECT_GT (*compareVersions ("1.10.0", "1.9.9"), 0);
    EXPECT_LT (*compareVersions ("1.0.9", "1.0.10"), 0);
    EXPECT_EQ (*compareVersions ("2.0.0", "2.0.0"), 0);
    EXPECT_FALSE (compareVersions ("1.0", "1.0.0").has_value());
}

TEST (Manifest, ShapeCheckBoundsNestingAndSkipsStrings)
{
    // The object and five arrays make 6 levels, the deepest allowed; the next line adds one.
    EXPECT_TRUE (hasJsonObjectShape (" {\"a\": [[[[[1]]]]]} "));
    EXPECT_FALSE (hasJsonObjectShape ("{\"a\": [[[[[[1]]]]]]}")) << "7 levels";
    // Brackets inside a string do not count, and the escaped quote must not end the string, or the
    // brackets after it would.
    EXPECT_TRUE (hasJsonObjectShape ("{\"a\": \"}}]]{{{{{{{{\\\"\"}"));
    // In turn: not an object, never closed, a string left open, a bracket of the wrong kind, and
    // more closed than opened.
    for (const auto* bad : {"[1]", "{\"a\": 1", "{\"a\": \"open}", "{]}", "{}}{"})
        EXPECT_FALSE (hasJsonObjectShape (bad)) << bad;
}

TEST (Manifest, EveryRuleGivesItsCode)
{
    // Newer than the installed 1.0.0, so a manifest with this target announces an update unless
    // another part of it prevents that.
    const auto ok = ourTarget ("\"stable\"", "\"1.2.0\"");
    struct Case
    {
        juce::String text;
        UpdateStatusKind kind;
        const char* code;
    };
    // Most cases spoil one part of a good manifest. A known channel that is not offered, beta,
    // only pauses, while an unknown one is an error. The schema must be the integer 1: neither 1.0
    // nor the string passes. The text with a missing value has the right shape and fails only in
    // the JSON parser, hence invalid_json and not invalid_json_shape. The padded text has 8200 +
    // 11 = 8211 characters and is refused for its size.
    const Case cases[] = {
        {manifest (ok), UpdateStatusKind::updateAvailable, ""},
        {manifest (ourTarget ("\"stable\"", "\"1.0.0\"")), UpdateStatusKind::upToDate, ""},
        {manifest (ourTarget ("\"stable\"", "\"0.9.0\"")), UpdateStatusKind::upToDate, ""},
        {manifest (ok, "false"), UpdateStatusKind::paused, ""},
        {manifest (ourTarget ("\"beta\"", "\"1.2.0\"")), UpdateStatusKind::paused, "channel_unavailable"},
        {manifest (targetFor ("other-x64", "\"stable\"", "\"1.2.0\"")), UpdateStatusKind::paused,
         "platform_unavailable"},
        {manifest ("{\"" + juce::String (Brennick::Platform::releasePlatformKey()) + "\": 3}"),
         UpdateStatusKind::paused, "platform_unavailable"},
        {manifest (ourTarget ("\"nightly\"", "\"1.2.0\"")), UpdateStatusKind::error, "invalid_channel"},
        {manifest (ourTarget ("1", "\"1.2.0\"")), UpdateStatusKind::error, "invalid_channel"},
        {manifest (ourTarget ("\"stable\"", "\"1.2\"")), UpdateStatusKind::error, "invalid_remote_version"},
        {manifest (ourTarget ("\"stable\"", "120")), UpdateStatusKind::error, "invalid_remote_version"},
        {manifest ("[]"), UpdateStatusKind::error, "missing_targets"},
        {manifest (ok, "1"), UpdateStatusKind::error, "invalid_notification_flag"},
        {manifest (ok, "true", "1", "\"other\""), UpdateStatusKind::error, "wrong_product"},
        {manifest (ok, "true", "2"), UpdateStatusKind::error, "unsupported_schema"},
        {manifest (ok, "true", "1.0"), UpdateStatusKind::error, "unsupported_schema"},
        {manifest (ok, "true", "\"1\""), UpdateStatusKind::error, "unsupported_schema"},
        {"{\"a\": }", UpdateStatusKind::error, "invalid_json"},
        {"not json", UpdateStatusKind::error, "invalid_json_shape"},
        {"{\"pad\": \"" + juce::String::repeatedString ("x", 8200) + "\"}", UpdateStatusKind::error,
         "manifest_too_large"},
    };
    for (const auto& c : cases)
    {
        const auto status = parseManifest (c.text, "1.0.0");
        EXPECT_EQ (status.kind, c.kind) << c.text;
        EXPECT_EQ (status.errorCode, juce::String (c.code)) << c.text;
        // The installed version is kept in errors too.
        EXPECT_EQ (status.installedVersion, "1.0.0");
    }

    const auto paused = parseManifest (manifest (ok, "false"), "1.0.0");
    EXPECT_EQ (paused.latestVersion, "1.2.0") << "a paused notice still names the release";
    EXPECT_FALSE (paused.notificationEnabled);
    EXPECT_EQ (parseManifest (manifest (ok), "1.0").errorCode, "invalid_installed_version");
}

TEST (Manifest, WindowsReleaseIsNotAnnouncedOnAnotherSystem)
{
    const auto key = juce::String (Brennick::Platform::releasePlatformKey());
    // Picks a key that is not this machine's, so the test works on each system: on windows-x64 it
    // offers linux-x64, elsewhere windows-x64. Version 9.0.0 is far newer, so only the platform
    // can hold it back.
    const auto other = key == "windows-x64" ? "linux-x64" : "windows-x64";
    const auto status = parseManifest (manifest (targetFor (other, "\"stable\"", "\"9.0.0\"")), "1.0.0");
    EXPECT_EQ (status.kind, UpdateStatusKind::paused);
    EXPECT_EQ (status.errorCode, "platform_unavailable");
}

TEST (UpdateSchedule, BacksOffByConsecutiveFailures)
{
    struct Case
    {
        std::int32_t failures;
        std::int64_t interval;
    };
    // The wait doubles from one hour to eight over the first four failures and is a day from the
    // fifth on, the same as without any failure.
    for (const auto& c : {Case{0, day}, Case{1, hour}, Case{2, 2 * hour}, Case{3, 4 * hour}, Case{4, 8 * hour},
                          Case{5, day}, Case{100, day}})
    {
        // Puts the attempt 1 ms less than the interval before now. With 2 failures that is
        // 7,199,999 of 7,200,000 ms: not due at now, due at now + 1. The last success, two days
        // back, plays no part.
        const auto record = successAt (now - c.interval + 1, now - 2 * day, c.failures);
        EXPECT_FALSE (isUpdateCheckDue (record, now)) << c.failures << " failures, 1 ms early";
        EXPECT_TRUE (isUpdateCheckDue (record, now + 1)) << c.failures << " failures, on time";
    }
}

TEST (UpdateSchedule, UnusableOrFutureRecordsAreDueAndNeverRecent)
{
    // An attempt in the future can come from a system clock that was set back. It must not hold
    // checks off until that time is reached again.
    auto future = successAt (now + 1, now - hour);
    EXPECT_TRUE (isUpdateCheckDue (future, now));
    EXPECT_FALSE (wasCheckAttemptedRecently (future, now));

    auto otherPlatform = successAt (now - minute, now - minute);
    otherPlatform.platform = "elsewhere";
    EXPECT_TRUE (isUpdateCheckDue (otherPlatform, now));
    EXPECT_TRUE (isUpdateCheckDue (UpdateCacheRecord{}, now));

    EXPECT_TRUE (wasCheckAttemptedRecently (successAt (now - 10'000, now - 10'000), now));
    // The 30 s end exactly at 30,000 ms: 29,999 is still recent, 30,000 no longer.
    EXPECT_TRUE (wasCheckAttemptedRecently (successAt (now - 29'999, now - 29'999), now));
    EXPECT_FALSE (wasCheckAttemptedRecently (successAt (now - 30'000, now - 30'000), now));
}

TEST (UpdateSchedule, CacheAnswersForSevenDaysAfterItsLastSuccess)
{
    // Exactly seven days is still fresh; the first case below is 1 ms older and stale. The status
    // gives the time of the last success as its check time, not the time of asking.
    const auto exactly = evaluateUpdateCache (successAt (now - 7 * day, now - 7 * day), "1.0.0", now);
    EXPECT_EQ (exactly.kind, UpdateStatusKind::updateAvailable);
    EXPECT_TRUE (exactly.fromCache);
    EXPECT_EQ (exactly.checkedAtUtcMs, now - 7 * day);
    EXPECT_EQ (exactly.latestVersion, "1.1.0");

    struct Case
    {
        UpdateCacheRecord record;
        const char* code;
    };
    auto unreadable = UpdateCacheRecord{};
    auto badVersion = successAt (now, now - day, 0, "1.1");
    // Freshness depends on the success and not on the attempt, which is current in the first two
    // cases. A success of 0 is far too old, and one in the future is not believed.
    const Case cases[] = {{successAt (now, now - 7 * day - 1), "cache_stale"},
                          {successAt (now, 0), "cache_stale"},
                          {successAt (now + 5, now + 5), "cache_stale"},
                          {unreadable, "cache_unavailable"},
                          {badVersion, "invalid_cached_version"}};
    for (const auto& c : cases)
    {
        const auto status = evaluateUpdateCache (c.record, "1.0.0", now);
        EXPECT_EQ (status.kind, UpdateStatusKind::error);
        EXPECT_EQ (status.errorCode, juce::String (c.code));
        // A refused record must not pass for a cached result.
        EXPECT_FALSE (status.fromCache);
    }

    auto paused = successAt (now, now - day);
    paused.notification_enabled = false;
    EXPECT_EQ (evaluateUpdateCache (paused, "1.0.0", now).kind, UpdateStatusKind::paused);
    // The stored version is compared with the installed one on each call, so the same record that
    // offers 1.1.0 to 1.0.0 reports a 1.1.0 as up to date.
    EXPECT_EQ (evaluateUpdateCache (successAt (now, now - day), "1.1.0", now).kind, UpdateStatusKind::upToDate);
}

TEST (UpdateCache, TextRoundTripsAndEveryBrokenRuleInvalidatesIt)
{
    const auto record = successAt (now, now - hour, 3);
    const auto text = updateCacheText (record);
    const auto again = parseUpdateCache (text);
    EXPECT_TRUE (again.valid);
    EXPECT_EQ (again.latest_version, "1.1.0");
    EXPECT_EQ (again.last_attempt_utc_ms, now);
    EXPECT_EQ (again.last_success_utc_ms, now - hour);
    EXPECT_EQ (again.consecutive_failures, 3);
    EXPECT_TRUE (again.notification_enabled);
    // The keys keep a fixed order in the text, with the schema version before the failure count.
    EXPECT_LT (text.indexOf ("\"schema_version\""), text.indexOf ("\"consecutive_failures\""));

    // Each pair turns the valid text into one that breaks a single rule. 1699996400000 is now
    // minus one hour; 1700000000001 is 1 ms after the last attempt, and a success cannot be later
    // than the attempt that brought it. Failures must be a whole number of at most 100 and not
    // negative.
    const std::pair<const char*, const char*> breaks[] = {
        {"\"schema_version\": 1", "\"schema_version\": 2"},
        {"\"product\": \"brnnck\"", "\"product\": \"other\""},
        {"\"channel\": \"stable\"", "\"channel\": \"beta\""},
        {"\"latest_version\": \"1.1.0\"", "\"latest_version\": \"1.1\""},
        {"\"latest_version\": \"1.1.0\"", "\"latest_version\": \"\""},
        {"\"consecutive_failures\": 3", "\"consecutive_failures\": 101"},
        {"\"consecutive_failures\": 3", "\"consecutive_failures\": -1"},
        {"\"consecutive_failures\": 3", "\"consecutive_failures\": 3.5"},
        {"\"notification_enabled\": true", "\"notification_enabled\": 1"},
        {"\"last_success_utc_ms\": 1699996400000", "\"last_success_utc_ms\": 1700000000001"},
        {"\"last_success_utc_ms\": 1699996400000", "\"last_success_utc_ms\": -1"},
    };
    for (const auto& [from, to] : breaks)
    {
        // A pair that no longer matches the written text is reported here, instead of as a broken
        // record that was accepted.
        ASSERT_TRUE (text.contains (from)) << from << " in " << text;
        EXPECT_FALSE (parseUpdateCache (text.replace (from, to)).valid) << to;
    }
    EXPECT_FALSE (parseUpdateCache ("[1]").valid);
}

TEST (UpdateCache, FileIsWrittenWholeAndLargeOrMissingFilesReadAsNone)
{
    const auto folder = juce::File::createTempFile ("update-cache");
    // The folder Cache does not exist yet, so the first read finds nothing and the write has to
    // create the folder itself.
    const auto file = folder.getChildFile ("Cache").getChildFile ("update-v1.json");
    EXPECT_FALSE (readUpdateCache (file).valid);

    ASSERT_TRUE (writeUpdateCache (file, successAt (now, now)));
    EXPECT_TRUE (readUpdateCache (file).valid);
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary left";

    // The added blanks leave the JSON as valid as before, so the size alone makes the read refuse
    // it.
    file.replaceWithText (updateCacheText (successAt (now, now)) + juce::String::repeatedString (" ", 4096));
    EXPECT_FALSE (readUpdateCache (file).valid);
    folder.deleteRecursively();
}

TEST (UpdateStatus, FinishingForAnInstalledVersionComparesAgainUnlessSettled)
{
    UpdateStatus known;
    // Up to date for some other installed version: the kind must be worked out again from
    // latestVersion for the version asked about.
    known.kind = UpdateStatusKind::upToDate;
    known.latestVersion = "1.2.0";
    EXPECT_EQ (finaliseUpdateStatus (known, "1.0.0").kind, UpdateStatusKind::updateAvailable);
    EXPECT_EQ (finaliseUpdateStatus (known, "1.2.0").kind, UpdateStatusKind::upToDate);
    // Paused is settled: a newer release does not turn it into an announcement.
    known.kind = UpdateStatusKind::paused;
    EXPECT_EQ (finaliseUpdateStatus (known, "1.0.0").kind, UpdateStatusKind::paused);
    // The status is still paused here, so the check of the installed version comes before that
    // rule.
    EXPECT_EQ (finaliseUpdateStatus (known, "x").errorCode, "invalid_installed_version");
}

TEST (UpdateStatus, PageObjectNamesItsKeysInOrderAndAddsTheCodeOnlyWhenSet)
{
    UpdateStatus status;
    status.kind = UpdateStatusKind::updateAvailable;
    status.installedVersion = "1.0.0";
    status.latestVersion = "1.2.0";
    status.notificationEnabled = true;
    status.checkedAtUtcMs = now;
    const auto object = toPageObject (status);
    // JUCE keeps properties in the order they were set, so comparing by index tests the order as
    // well as the names.
    const auto& properties = object.getDynamicObject()->getProperties();
    const char* keys[] = {"status",   "installedVersion",    "latestVersion", "updateAvailable",
                          "checking", "notificationEnabled", "fromCache",     "checkedAtUtcMs"};
    // Eight without errorCode, which is left out while the code is empty.
    ASSERT_EQ (properties.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (properties.getName (i).toString(), juce::String (keys[i]));
    EXPECT_EQ (object["status"].toString(), "updateAvailable");
    EXPECT_TRUE (static_cast<bool> (object["updateAvailable"]));
    EXPECT_EQ (static_cast<juce::int64> (object["checkedAtUtcMs"]), now);

    const auto failed = toPageObject (errorStatus ("1.0.0", "http_404"));
    EXPECT_EQ (failed["errorCode"].toString(), "http_404");
    EXPECT_EQ (failed["status"].toString(), "error");
    // A value outside the enumeration gets the name of an error, so the page receives a state it
    // knows.
    EXPECT_EQ (juce::String (pageNameOf (static_cast<UpdateStatusKind> (42))), "error");

    const auto script = updateStateScript (object);
    // The script tests that the page has defined the function before it calls it, so running it on
    // a page without one does nothing.
    EXPECT_TRUE (script.startsWith ("if (window.brnnckOnUpdateState) window.brnnckOnUpdateState({"));
    EXPECT_TRUE (script.endsWith ("});"));
}
