/*
 * Converts the shared update cache between its JSON file and UpdateCacheRecord. Reading runs from
 * file size through JSON, types and consistency, and a failure at any stage yields a default
 * record with valid false, so callers have one flag to test. Writing builds the whole text first
 * and replaces the file only once a temporary copy is complete.
 */
#include "editor/update/UpdateCache.h"
#include "editor/update/UpdateManifest.h"
#include "editor/update/UpdateVersion.h"
#include "platform/Folders.h"
#include "platform/Process.h"

namespace Brennick::UI
{
namespace
{
constexpr const char* productName = "brnnck";

// The JSON parser picks the 32-bit or 64-bit type by magnitude, so a time of 0 and a present-day
// one in milliseconds arrive as different types; both must pass.
bool isInteger (const juce::var& value)
{
    return value.isInt() || value.isInt64();
}

// A missing key reads as a void value, which fails these tests, so absence and a wrong type are
// refused alike.
bool hasTypes (const juce::var& object)
{
    for (const auto* key : {"platform", "channel", "latest_version"})
        if (! object[key].isString())
            return false;
    return object["notification_enabled"].isBool() && isInteger (object["last_attempt_utc_ms"]) &&
           isInteger (object["last_success_utc_ms"]) && object["consecutive_failures"].isInt();
}

bool isConsistent (const UpdateCacheRecord& record)
{
    if (record.latest_version.isNotEmpty() && ! isStrictVersion (record.latest_version))
        return false;
    // A success is also an attempt, so the times may be equal, but an attempt at 1000 with a
    // success at 2000 is refused.
    if (record.last_success_utc_ms < 0 || record.last_attempt_utc_ms < record.last_success_utc_ms)
        return false;
    if (record.consecutive_failures < 0 || record.consecutive_failures > maximumConsecutiveFailures)
        return false;
    if (record.platform != Platform::releasePlatformKey() || record.channel != followedChannel)
        return false;
    // A notification needs a version to announce; an empty version is accepted only with the flag
    // off.
    return ! (record.notification_enabled && record.latest_version.isEmpty());
}

juce::File fileFromPath (const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return juce::File (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (text.c_str())));
}
}

juce::File updateCacheFile()
{
    const auto base = Platform::localApplicationDataFolder();
    if (! base)
        return {};
    return fileFromPath (*base / "tarvo" / "brnnck" / "Cache" / "update-v1.json");
}

UpdateCacheRecord parseUpdateCache (const juce::String& text)
{
    juce::var object;
    if (juce::JSON::parse (text, object).failed() || object.getDynamicObject() == nullptr)
        return {};
    const auto schema = object["schema_version"];
    if (! isInteger (schema) || static_cast<juce::int64> (schema) != 1)
        return {};
    // Types are checked before the conversions below because juce::var converts quietly: the text
    // "5" would otherwise pass as the number 5.
    if (! object["product"].isString() || object["product"].toString() != productName || ! hasTypes (object))
        return {};

    UpdateCacheRecord record;
    record.platform = object["platform"].toString();
    record.channel = object["channel"].toString();
    record.latest_version = object["latest_version"].toString();
    record.notification_enabled = object["notification_enabled"];
    record.last_attempt_utc_ms = static_cast<juce::int64> (object["last_attempt_utc_ms"]);
    record.last_success_utc_ms = static_cast<juce::int64> (object["last_success_utc_ms"]);
    record.consecutive_failures = static_cast<int> (object["consecutive_failures"]);
    if (! isConsistent (record))
        return {};
    record.valid = true;
    return record;
}

UpdateCacheRecord readUpdateCache (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return {};
    // The size is checked before loading, so an oversized file is never read into memory.
    const auto size = file.getSize();
    if (size < 1 || size > maximumCacheBytes)
        return {};
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    return parseUpdateCache (textFromUtf8Bytes (bytes.getData(), bytes.getSize()));
}

juce::String updateCacheText (const UpdateCacheRecord& record)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("schema_version", 1);
    object->setProperty ("product", productName);
    object->setProperty ("platform", record.platform);
    object->setProperty ("channel", record.channel);
    object->setProperty ("latest_version", record.latest_version);
    object->setProperty ("notification_enabled", record.notification_enabled);
    // The cast picks juce::var's 64-bit constructor; where std::int64_t is a long, the call would
    // otherwise be ambiguous.
    object->setProperty ("last_attempt_utc_ms", static_cast<juce::int64> (record.last_attempt_utc_ms));
    object->setProperty ("last_success_utc_ms", static_cast<juce::int64> (record.last_success_utc_ms));
    object->setProperty ("consecutive_failures", record.consecutive_failures);
    // The var takes over the released object by reference counting and frees it after formatting.
    return juce::JSON::toString (juce::var (object.release()),
                                 juce::JSON::FormatOptions{}.withSpacing (juce::JSON::Spacing::multiLine));
}

bool writeUpdateCache (const juce::File& file, const UpdateCacheRecord& record)
{
    if (file == juce::File() || ! file.getParentDirectory().createDirectory().wasOk())
        return false;
    const auto text = updateCacheText (record);
    if (static_cast<int> (text.getNumBytesAsUTF8()) > maximumCacheBytes)
        return false;

    // If writing the temporary file fails, && skips the replacement and the old cache stays in
    // place; the destructor deletes a leftover temporary file.
    juce::TemporaryFile temporary (file);
    return temporary.getFile().replaceWithText (text, false, false, "\r\n") &&
           temporary.overwriteTargetFileWithTemporary();
}
}
