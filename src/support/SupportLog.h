#pragma once

#include <juce_core/juce_core.h>

// The one diagnostic log: single timestamped lines appended to "support.log" in the user's application-data
// folder, under "BrennickWrapper" / "logs", rotated into "support.1.log" (newest) .. "support.5.log" (oldest) once
// it reaches 1 MiB. Nothing is held in memory: every line finds the folder, rotates, opens, appends, flushes to
// disk and closes. Between processes nothing is locked; a line that cannot be written is dropped.

namespace Brennick
{
/** [message] Writes the line when called on the message thread of an existing message manager; anywhere else it
    does nothing. Never throws. Callers log events, not blocks: each line costs several file operations. */
void logSupportLine (const juce::String& text);

/** [any] On the message thread the same as logSupportLine; elsewhere posts a copy of the text to the message
    thread, where it is written after whatever was posted before it. Without a message manager the line is lost.
    Allocates, so never from the audio thread. */
void logSupportLineFromAnyThread (const juce::String& text);

/** [any] (roaming application-data folder) / "BrennickWrapper" / "logs"; an empty juce::File when the system
    names no application-data folder. */
juce::File supportLogFolder();

/** [any] The address as 16 upper-case hexadecimal digits with leading zeros and no prefix, for example
    000001F3A2B4C5D0. */
juce::String pointerToString (const void* address);

namespace SupportLog
{
inline constexpr juce::int64 rotationSizeBytes = 1048576;
inline constexpr int rotatedFileCount = 5;

/** [message] The writer behind logSupportLine; may throw. */
void appendSupportLogLine (const juce::String& text);

/** [message] When the log file has reached rotationSizeBytes: drops the oldest rotated file, shifts the others
    up by one and makes the log the newest. A step that fails leaves its files as they were. */
void rotateSupportLog (const juce::File& logFile);

/** [any] "[" + local time as "%Y-%m-%d %H:%M:%S" + "] " + text + "\n". */
juce::String formatSupportLogLine (const juce::String& text);
}
}
