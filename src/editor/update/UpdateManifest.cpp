#include "editor/update/UpdateManifest.h"
#include "editor/update/UpdateVersion.h"
#include "platform/Process.h"

#include <limits>

namespace Brennick::UI
{
namespace
{
constexpr int maximumShapeDepth = 6;

/** Every lead byte is followed by as many continuation bytes as it announces, within the text. Longer forms than
    needed and surrogates pass: harmless to the reader, which only needs every character to end where it should. */
bool isWellFormedUtf8 (const char* bytes, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const auto lead = static_cast<unsigned char> (bytes[i++]);
        const size_t following = lead < 0x80                    ? 0
                                 : lead >= 0xc2 && lead < 0xe0  ? 1
                                 : lead >= 0xe0 && lead < 0xf0  ? 2
                                 : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                                : 4;
        if (following == 4 || size - i < following)
            return false;
        for (const auto end = i + following; i < end; ++i)
            if ((static_cast<unsigned char> (bytes[i]) & 0xc0) != 0x80)
                return false;
    }
    return true;
}

bool isInteger (const juce::var& value)
{
    return value.isInt() || value.isInt64();
}

UpdateStatus pausedStatus (const juce::String& installedVersion, const juce::String& code)
{
    auto status = errorStatus (installedVersion, code);
    status.kind = UpdateStatusKind::paused;
    return status;
}

/** The code of the first rule of the manifest's table that fails, or nothing; paused sets whether that failure
    pauses the notice rather than being an error. */
std::optional<juce::String> ruleBroken (const juce::var& manifest, bool& paused)
{
    paused = false;
    const auto schema = manifest["schema_version"];
    if (! isInteger (schema) || static_cast<juce::int64> (schema) != 1)
        return "unsupported_schema";
    const auto product = manifest["product"];
    if (! product.isString() || product.toString() != "brnnck")
        return "wrong_product";
    if (! manifest["notification_enabled"].isBool())
        return "invalid_notification_flag";
    const auto targets = manifest["targets"];
    if (! targets.isObject() || targets.getDynamicObject() == nullptr)
        return "missing_targets";

    const auto target = targets[juce::Identifier (Platform::releasePlatformKey())];
    if (! target.isObject() || target.getDynamicObject() == nullptr)
    {
        paused = true;
        return "platform_unavailable";
    }
    const auto channel = target["channel"];
    if (! channel.isString() || (channel.toString() != "stable" && channel.toString() != "beta"))
        return "invalid_channel";
    if (channel.toString() != followedChannel)
    {
        paused = true;
        return "channel_unavailable";
    }
    const auto version = target["version"];
    if (! version.isString() || ! isStrictVersion (version.toString()))
        return "invalid_remote_version";
    return std::nullopt;
}
}

juce::String textFromUtf8Bytes (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    if (size == 0 || size > (size_t)std::numeric_limits<int>::max() || ! isWellFormedUtf8 (bytes, size))
        return {};
    return juce::String::fromUTF8 (bytes, static_cast<int> (size));
}

bool hasJsonObjectShape (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (! trimmed.startsWithChar ('{') || ! trimmed.endsWithChar ('}'))
        return false;

    // Byte by byte: every mark that matters is ASCII, which never occurs inside a multi-byte character, and bytes
    // stay within the text even where it is not valid UTF-8.
    int depth = 0;
    bool inString = false, escaped = false;
    for (const auto c : trimmed.toStdString())
    {
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if ((c == '{' || c == '[') && ++depth > maximumShapeDepth)
            return false;
        else if ((c == '}' || c == ']') && --depth < 0)
            return false;
    }
    return ! inString && ! escaped && depth == 0;
}

UpdateStatus parseManifest (const juce::String& text, const juce::String& installedVersion)
{
    if (static_cast<int> (text.getNumBytesAsUTF8()) > maximumManifestBytes)
        return errorStatus (installedVersion, "manifest_too_large");
    if (! hasJsonObjectShape (text))
        return errorStatus (installedVersion, "invalid_json_shape");

    juce::var manifest;
    if (juce::JSON::parse (text, manifest).failed())
        return errorStatus (installedVersion, "invalid_json");
    if (manifest.getDynamicObject() == nullptr || manifest.isArray())
        return errorStatus (installedVersion, "invalid_manifest");

    bool paused = false;
    if (const auto broken = ruleBroken (manifest, paused))
        return paused ? pausedStatus (installedVersion, *broken) : errorStatus (installedVersion, *broken);
    if (! isStrictVersion (installedVersion))
        return errorStatus (installedVersion, "invalid_installed_version");

    UpdateStatus status;
    status.installedVersion = installedVersion;
    status.latestVersion = manifest["targets"][juce::Identifier (Platform::releasePlatformKey())]["version"];
    status.notificationEnabled = manifest["notification_enabled"];
    if (! status.notificationEnabled)
    {
        status.kind = UpdateStatusKind::paused;
        return status;
    }
    const auto order = compareVersions (status.latestVersion, installedVersion);
    if (! order)
        return errorStatus (installedVersion, "version_comparison_failed");
    status.kind = *order > 0 ? UpdateStatusKind::updateAvailable : UpdateStatusKind::upToDate;
    return status;
}
}
