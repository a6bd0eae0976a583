/*
 * Checks the support log through real files under a scratch home folder. A test sets up its
 * ScratchHome before it logs, because the log's place follows from that home. The helpers then
 * find support.log or a numbered older log and read it back as raw bytes, so encoding and line
 * ends are compared exactly. Lines posted from another thread reach the file only when the test
 * thread dispatches its pending messages.
 */
#include "rig/MessageQueue.h"
#include "rig/ScratchHome.h"

#include "support/SupportLog.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <thread>

using namespace Brennick;

namespace
{
// Spells the expected path out instead of asking supportLogFolder, so that the two can be
// compared.
juce::File logFolder (const ScratchHome& home)
{
    return juce::File (juce::String (home.path().string())).getChildFile ("data/BrennickWrapper/logs");
}

// Rotation 0 is the current support.log, and 1 gives support.1.log, the newest of the rotated
// ones.
juce::File logFile (const ScratchHome& home, int rotation = 0)
{
    return logFolder (home).getChildFile (rotation == 0 ? juce::String ("support.log")
                                                        : "support." + juce::String (rotation) + ".log");
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Builds the string from pointer and size, so zero bytes and line ends come through as they are in
// the file.
std::string textOf (const juce::File& file)
{
    const auto bytes = bytesOf (file);
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

void fill (const juce::File& file, juce::int64 size, char byte = 'x')
{
    // The log folder does not exist until a line has been written, so it is made here first.
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (
        file.replaceWithData (std::string (static_cast<size_t> (size), byte).data(), static_cast<size_t> (size)));
}

const std::regex stampedLine (R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] )");
}

TEST (SupportLog, FirstLineCreatesTheFoldersAndLaterLinesAppend)
{
    ScratchHome home;
    EXPECT_EQ (supportLogFolder(), logFolder (home));

    logSupportLine ("hostkey: first");
    logSupportLine ("[hostUndoEcho] second");

    const auto lines = juce::StringArray::fromLines (juce::String (textOf (logFile (home))));
    // Two lines count as three, because the text after the last line feed is an empty string of
    // its own.
    ASSERT_EQ (lines.size(), 3) << textOf (logFile (home));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE (std::regex_search (lines[i].toStdString(), stampedLine)) << lines[i];
    EXPECT_TRUE (lines[0].endsWith ("] hostkey: first"));
    EXPECT_TRUE (lines[1].endsWith ("] [hostUndoEcho] second"));
    EXPECT_EQ (lines[2], "");
}

TEST (SupportLog, WritesTheTextsUtf8BytesUnchangedWithOneLineFeedPerLine)
{
    ScratchHome home;
    const auto text = juce::String::fromUTF8 ("gr\xC3\xBC\xC3\x9F \xE2\x86\x94\nsecond");
    logSupportLine (text);

    const auto written = textOf (logFile (home));
    // The line feed inside the text is kept and the part after it gets no stamp of its own.
    const std::string expectedTail = "] gr\xC3\xBC\xC3\x9F \xE2\x86\x94\nsecond\n";
    ASSERT_GT (written.size(), expectedTail.size());
    EXPECT_EQ (written.substr (written.size() - expectedTail.size()), expectedTail);
    EXPECT_EQ (written.find ('\r'), std::string::npos);
    EXPECT_NE (written.substr (0, 3), "\xEF\xBB\xBF");
    // That is the opening bracket, 19 characters of date and time, the closing bracket with its
    // space, the one-letter text and the line feed: 24 in all.
    EXPECT_EQ (SupportLog::formatSupportLogLine ("x").length(), 1 + 19 + 2 + 1 + 1);
}

TEST (SupportLog, RotatesOnlyOnceTheLogHasReachedOneMebibyte)
{
    ScratchHome home;
    // One byte short of the limit. The size is checked before a line is written, not after, so
    // this line still goes into the old file and carries it past the limit.
    fill (logFile (home), SupportLog::rotationSizeBytes - 1);

    logSupportLine ("just below");
    EXPECT_FALSE (logFile (home, 1).exists());
    const auto grown = logFile (home).getSize();
    EXPECT_GT (grown, SupportLog::rotationSizeBytes);

    logSupportLine ("past it");
    // The full log moves away whole, with nothing added to it, and the new line starts a fresh
    // file.
    EXPECT_EQ (logFile (home, 1).getSize(), grown);
    const auto fresh = textOf (logFile (home));
    EXPECT_TRUE (std::regex_search (fresh, stampedLine));
    // The expected tail is ten characters long.
    EXPECT_EQ (fresh.substr (fresh.size() - 10), "] past it\n") << fresh;
    EXPECT_EQ (fresh.find ('x'), std::string::npos);
}

TEST (SupportLog, RotationShiftsTheNumberedLogsAndDropsTheOldest)
{
    // Each rotated log is filled with its own byte, so its contents tell where it came from; 'c' is the current log.
    struct Case
    {
        std::map<int, char> before, after;
    };
    // In the first case the log of '5' has no slot left and is dropped. In the second, 2 moves to
    // 3 even though 1 was missing, and slot 2 stays empty because nothing was there to move into
    // it.
    const Case cases[] = {
        {{{1, '1'}, {2, '2'}, {3, '3'}, {4, '4'}, {5, '5'}}, {{1, 'c'}, {2, '1'}, {3, '2'}, {4, '3'}, {5, '4'}}},
        {{{2, '2'}}, {{1, 'c'}, {3, '2'}}},
        {{}, {{1, 'c'}}},
    };

    for (const auto& [before, after] : cases)
    {
        ScratchHome home;
        for (const auto& [index, byte] : before)
            fill (logFile (home, index), 10, byte);
        fill (logFile (home), SupportLog::rotationSizeBytes, 'c');

        SupportLog::rotateSupportLog (logFile (home));

        EXPECT_FALSE (logFile (home).exists());
        // Looks one index past the last slot, so an oldest log that was shifted up instead of
        // dropped would be found.
        for (int index = 1; index <= SupportLog::rotatedFileCount + 1; ++index)
        {
            const auto file = logFile (home, index);
            const auto expected = after.find (index);
            SCOPED_TRACE ("support." + std::to_string (index) + ".log");
            ASSERT_EQ (file.existsAsFile(), expected != after.end());
            if (expected != after.end())
            {
                // Each file was filled with a single byte value, so its first byte identifies it.
                EXPECT_EQ (textOf (file)[0], expected->second);
            }
        }
    }
}

TEST (SupportLog, LinesFromOtherThreadsAreDroppedUnlessPostedAndThenKeepTheirOrder)
{
    ScratchHome home;
    std::thread audio (
        []
        {
            logSupportLine ("dropped");
            logSupportLineFromAnyThread ("posted one");
            logSupportLineFromAnyThread ("posted two");
        });
    // After the join both posted lines are already queued, yet "direct" comes first in the file
    // because it is written at once.
    audio.join();
    logSupportLine ("direct");
    EXPECT_EQ (textOf (logFile (home)).find ("posted"), std::string::npos) << "posted lines wait for the message loop";

    dispatchPendingMessages();

    const auto lines = juce::StringArray::fromLines (juce::String (textOf (logFile (home))));
    // Three lines and the empty string after the last line feed; "dropped" is not among them.
    ASSERT_EQ (lines.size(), 4);
    EXPECT_TRUE (lines[0].endsWith ("] direct"));
    EXPECT_TRUE (lines[1].endsWith ("] posted one"));
    EXPECT_TRUE (lines[2].endsWith ("] posted two"));
}

TEST (SupportLog, DropsTheLineWhenThereIsNowhereSafeToWriteIt)
{
    ScratchHome home;
    const juce::File scratch (juce::String (home.path().string()));

    // A file where the log folder should be.
    fill (scratch.getChildFile ("data/BrennickWrapper"), 4);
    logSupportLine ("blocked");
    EXPECT_TRUE (scratch.getChildFile ("data/BrennickWrapper").existsAsFile());

    // No application-data folder at all: nothing may land relative to the working directory.
    home.set ("XDG_DATA_HOME", std::nullopt);
    home.set ("HOME", std::nullopt);
    // The working directory belongs to the whole process, so it is put back before the checks.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    scratch.getChildFile ("work").createDirectory();
    scratch.getChildFile ("work").setAsCurrentWorkingDirectory();
    EXPECT_EQ (supportLogFolder(), juce::File());
    logSupportLine ("homeless");
    previous.setAsCurrentWorkingDirectory();

    EXPECT_EQ (scratch.getChildFile ("work").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE (juce::File ("/BrennickWrapper").exists());
}

TEST (SupportLog, PointerToStringGivesSixteenUpperCaseDigits)
{
    EXPECT_EQ (pointerToString (nullptr), "0000000000000000");
    // The value has eleven hexadecimal digits, so five zeros go in front.
    EXPECT_EQ (pointerToString (reinterpret_cast<const void*> (std::uintptr_t{0x1F3A2B4C5D0})), "000001F3A2B4C5D0");
    EXPECT_EQ (pointerToString (reinterpret_cast<const void*> (~std::uintptr_t{})), "FFFFFFFFFFFFFFFF");
}
