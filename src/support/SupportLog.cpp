/*
 * Turns a text into a timestamped line at the end of a log file on disk. The logging calls funnel
 * into the message thread, which keeps their appends and rotations from overlapping within a
 * process. Exceptions from the file work end in `logSupportLine`.
 */
#include "support/SupportLog.h"

#include "platform/Folders.h"

#include <juce_events/juce_events.h>

#include <cinttypes>
#include <cstdio>

namespace Brennick
{
namespace
{
constexpr size_t logBufferBytes = 16384;

bool isOnMessageThread()
{
    // Asking must not create a message manager as a side effect.
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread();
}

juce::File rotatedFile (const juce::File& logFile, int index)
{
    return logFile.getParentDirectory().getChildFile (logFile.getFileNameWithoutExtension() + "." +
                                                      juce::String (index) + logFile.getFileExtension());
}
}

juce::File supportLogFolder()
{
    const auto base = Platform::applicationDataFolder();
    if (! base)
        return {};
    const auto path = base->u8string();
    const juce::File folder (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (path.c_str())));
    return folder.getChildFile ("BrennickWrapper").getChildFile ("logs");
}

juce::String pointerToString (const void* address)
{
    // Sixteen digits plus the terminating zero; the padding also fills 16 places for 32-bit
    // addresses.
    char digits[17];
    std::snprintf (digits, sizeof (digits), "%016" PRIXPTR, reinterpret_cast<std::uintptr_t> (address));
    return digits;
}

void logSupportLine (const juce::String& text)
{
    if (! isOnMessageThread())
        return;
    try
    {
        SupportLog::appendSupportLogLine (text);
    }
    catch (...)
    {
        // A diagnostic line is never worth disturbing the caller.
    }
}

void logSupportLineFromAnyThread (const juce::String& text)
{
    if (isOnMessageThread())
    {
        logSupportLine (text);
        return;
    }
    // The lambda owns its copy, since the caller's string may be gone when the message runs.
    juce::MessageManager::callAsync ([copy = text] { logSupportLine (copy); });
}

namespace SupportLog
{
void appendSupportLogLine (const juce::String& text)
{
    // Without an application-data folder there is nowhere safe to write: never fall back to a relative path.
    const auto folder = supportLogFolder();
    if (folder == juce::File())
        return;
    // A failed creation is ignored if the folder exists by now, for instance because another
    // process made it.
    if (folder.createDirectory().failed() && ! folder.isDirectory())
        return;

    const auto logFile = folder.getChildFile ("support.log");
    // Must precede opening the stream, so that the rename meets no handle of ours and the line
    // starts a new file.
    rotateSupportLog (logFile);

    juce::FileOutputStream stream (logFile, logBufferBytes);
    if (! stream.openedOk())
        return;

    const auto line = formatSupportLogLine (text);
    const auto utf8 = line.toUTF8();
    // `sizeInBytes` counts the terminating zero, which must stay out of the file.
    stream.write (utf8.getAddress(), utf8.sizeInBytes() - 1);
    stream.flush();
}

void rotateSupportLog (const juce::File& logFile)
{
    if (! logFile.existsAsFile() || logFile.getSize() < rotationSizeBytes)
        return;

    // Goes from the highest index down so that each destination is vacated first: 5 is deleted, 4
    // becomes 5, and so on until 1 becomes 2 and leaves its name to the log.
    for (int index = rotatedFileCount - 1; index >= 1; --index)
    {
        const auto source = rotatedFile (logFile, index);
        const auto destination = rotatedFile (logFile, index + 1);
        if (index == rotatedFileCount - 1 && destination.existsAsFile())
            destination.deleteFile();
        if (source.existsAsFile())
            source.moveFileTo (destination);
    }
    logFile.moveFileTo (rotatedFile (logFile, 1));
}

juce::String formatSupportLogLine (const juce::String& text)
{
    return "[" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S") + "] " + text + "\n";
}
}
}
