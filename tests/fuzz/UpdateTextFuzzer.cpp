#include "editor/update/UpdateCache.h"
#include "editor/update/UpdateManifest.h"
#include "editor/update/UpdateVersion.h"

#include <juce_events/juce_events.h>

#include <cstdint>

// A manifest from the network or a cache file from disk. Whatever they hold: a manifest gives a status whose
// announced version is strict and whose error is named; a cache text either reads as nothing or as a record that,
// written and read again, reads the same.

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();
    return 0;
}

namespace
{
using namespace Brennick::UI;

void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

void checkManifest (const juce::String& text)
{
    const auto status = parseManifest (text, "1.0.0");
    const auto announced =
        status.kind == UpdateStatusKind::updateAvailable || status.kind == UpdateStatusKind::upToDate;
    if (announced)
        check (isStrictVersion (status.latestVersion) && status.errorCode.isEmpty());
    if (status.kind == UpdateStatusKind::error)
        check (status.errorCode.isNotEmpty() && status.latestVersion.isEmpty());
}

void checkCache (const juce::String& text)
{
    const auto record = parseUpdateCache (text);
    if (! record.valid)
        return;
    const auto again = parseUpdateCache (updateCacheText (record));
    check (again.valid);
    check (again.latest_version == record.latest_version && again.notification_enabled == record.notification_enabled);
    check (again.last_attempt_utc_ms == record.last_attempt_utc_ms);
    check (again.last_success_utc_ms == record.last_success_utc_ms);
    check (again.consecutive_failures == record.consecutive_failures);
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = textFromUtf8Bytes (data, size);
    hasJsonObjectShape (text);
    checkManifest (text);
    checkCache (text);
    return 0;
}
