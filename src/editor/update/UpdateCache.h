#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace Brennick::UI
{
/** The largest cache file, in bytes, that is read or written. */
inline constexpr int maximumCacheBytes = 4096;

/** The cache that every plug-in process of the user shares ("update-v1.json"): when the last check was tried and
    what its last success said. Field names follow the file's keys. A record that could not be read is all empty,
    false or 0. */
struct UpdateCacheRecord
{
    bool valid = false;
    juce::String platform;
    juce::String channel;
    juce::String latest_version;
    std::int64_t last_attempt_utc_ms = 0;
    std::int64_t last_success_utc_ms = 0;
    std::int32_t consecutive_failures = 0;
    bool notification_enabled = false;
};

/** Most failures in a row the record counts. */
inline constexpr std::int32_t maximumConsecutiveFailures = 100;

/** [any] The cache file under the user's local application-data folder ("tarvo/brnnck/Cache/update-v1.json"), or
    no file when the system names no such folder. */
juce::File updateCacheFile();

/** [any] The record a cache text holds, strictly checked (schema 1, product, this system's release key, the
    followed channel, types, ranges and the order of the two times); an invalid record otherwise. */
UpdateCacheRecord parseUpdateCache (const juce::String& text);

/** [any] The file's record: invalid when it is missing, not a file, empty, larger than the cache limit or not a
    valid cache text. */
UpdateCacheRecord readUpdateCache (const juce::File& file);

/** [any] The file text of a record, in the framework's multi-line JSON layout. */
juce::String updateCacheText (const UpdateCacheRecord& record);

/** [any] Writes the record through a temporary file in the same folder that then replaces the cache, with CRLF
    line ends; a text over the limit, or a folder that cannot be made, writes nothing. False when nothing was
    written. Callers that share the file hold the update lock. */
bool writeUpdateCache (const juce::File& file, const UpdateCacheRecord& record);
}
