#pragma once

#include "editor/update/UpdateStatus.h"

namespace Brennick::UI
{
/** The largest manifest, in bytes, that is announced, read or parsed. */
inline constexpr int maximumManifestBytes = 8192;

/** The release channel this build follows. */
inline constexpr const char* followedChannel = "stable";

/** [any] Bytes from the network or a file as text; empty when they are not valid UTF-8, which the framework's
    strings must never be handed. */
juce::String textFromUtf8Bytes (const void* data, size_t size);

/** [any] A cheap look at untrusted text before the JSON parser sees it: trimmed, it is one `{...}` whose brackets
    balance and nest at most 6 deep, strings (with backslash escapes) skipped and closed. */
bool hasJsonObjectShape (const juce::String& text);

/** [any] Validates a manifest strictly and answers what it says for this installed version and this system's
    release key (`Platform::releasePlatformKey`): updateAvailable, upToDate, paused (notifications off, no release
    for this system, a beta-only release) or an error with its code. `checkedAtUtcMs` is left 0. */
UpdateStatus parseManifest (const juce::String& text, const juce::String& installedVersion);
}
