/*
 * Runs a small probe program until it crashes and then examines the dump and the record it leaves
 * behind. The probe is copied under a chosen file name, because the name of the running executable
 * decides whether a crash is captured at all. Each of these runs starts with a ScratchHome, places
 * the probe, lets it crash in a process of its own and reads the files afterwards. The last tests
 * call the name check and the record head directly, without a crash.
 */
#include "rig/ScratchHome.h"

#include "platform/CrashCapture.h"
#include "platform/Process.h"
#include "support/CrashReport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace Brennick;

// Returns an empty string for a file that cannot be opened. Binary mode keeps carriage returns,
// which the record check looks for.
std::string contentsOf (const fs::path& file)
{
    std::ifstream stream (file, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

// A newline at the very end adds no empty line, so a record ending in a brace and a newline has
// the brace as its last line.
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream (text);
    for (std::string line; std::getline (stream, line);)
        lines.push_back (line);
    return lines;
}

std::int64_t nowMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

bool isWindows()
{
    return std::string_view (Platform::operatingSystemName()) == "Windows";
}

/** The probe program, copied into the scratch home under the name a test gives it. */
class Probe
{
public:
    Probe (const ScratchHome& home, const std::string& fileName)
        : program (home.path() / "bin" / fileName)
    {
        const auto built = Platform::executablePath()->parent_path() / BRNNCK_CRASH_PROBE_FILE_NAME;
        fs::create_directories (program.parent_path());
        fs::copy_file (built, program, fs::copy_options::overwrite_existing);
    }

    /** Runs the probe to its crash; returns its exit status, which must not be success. */
    int run (const std::string& arguments = "report") const
    {
        // The scratch path holds no spaces, so the command needs no quoting for either shell.
        const auto command = program.string() + " " + arguments;
        // The first space has to come right after the program path, which shows that the path
        // itself contains none.
        EXPECT_EQ (command.find (' '), program.string().size()) << command;
        // Waits until the probe has ended, so a caller can take the time before and after to
        // enclose the crash.
        return std::system (command.c_str());
    }

private:
    fs::path program;
};

// Needs a default crash folder to exist as a value, since the optional is dereferenced directly.
fs::path crashFolder()
{
    return *CrashReport::defaultCrashFolder();
}

// Removing a file that is not there is no error, so this also works before the first crash.
void removeReport()
{
    fs::remove (crashFolder() / CrashReport::dumpFileName);
    fs::remove (crashFolder() / CrashReport::recordFileName);
}

void expectSaneDump (const std::string& dump)
{
    if (isWindows())
        EXPECT_EQ (dump.substr (0, 4), "MDMP");
    else
    {
        EXPECT_EQ (dump.substr (0, 7), "signal ");
        EXPECT_NE (dump.find ("\nbacktrace:\n"), std::string::npos);
    }
    EXPECT_GT (dump.size(), 64u);
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void expectRecordOfACrashBetween (const std::string& record, const std::string& host, std::int64_t earliest,
                                  std::int64_t latest)
{
    const auto lines = linesOf (record);
    // Has to stop here on a wrong count, because the lines are indexed up to 8 below.
    ASSERT_EQ (lines.size(), 9u) << record;
    EXPECT_EQ (lines[0], "{");
    EXPECT_EQ (lines[1], "  \"plugin_version\": \"10.0.0\",");
    EXPECT_EQ (lines[2], "  \"juce_version\": \"8.0.4\",");
    EXPECT_EQ (lines[3], std::string ("  \"os\": \"") + Platform::operatingSystemName() + "\",");
    EXPECT_EQ (lines[4], "  \"arch\": \"x64\",");
    EXPECT_EQ (lines[5], "  \"host_process\": \"" + host + "\",");
    EXPECT_EQ (lines[6], "  \"plugin_format\": \"VST3\",");
    EXPECT_EQ (lines[8], "}");
    EXPECT_EQ (record.back(), '\n');
    EXPECT_EQ (record.find ('\r'), std::string::npos);

    const std::string key = "  \"timestamp_utc_epoch_ms\": ";
    // Stops on a different key, as cutting a line shorter than the key would throw. The timestamp
    // is the last field and has no comma, so what follows the key is just the digits.
    ASSERT_EQ (lines[7].substr (0, key.size()), key);
    const auto digits = lines[7].substr (key.size());
    ASSERT_EQ (digits.size(), 13u) << digits;
    EXPECT_EQ (digits.find_first_not_of ("0123456789"), std::string::npos) << digits;
    const auto when = std::stoll (digits);
    EXPECT_GE (when, earliest);
    EXPECT_LE (when, latest);
}
}

TEST (CrashReport, StandaloneApplicationLeavesADumpAndARecordThatReplaceAnEarlierReport)
{
    ScratchHome home;
    const std::string suffix = isWindows() ? ".exe" : "";

    for (const auto& name : {"brnnck" + suffix, std::string ("BrennickWrapper.EXE")})
    {
        SCOPED_TRACE (name);
        removeReport();
        fs::create_directories (crashFolder());
        // Longer than the new record, so if the old file were overwritten without being emptied,
        // its tail would show up in the line count and the last byte.
        const std::string staleRecord (4096, '#');
        std::ofstream (crashFolder() / CrashReport::recordFileName, std::ios::binary) << staleRecord;

        const Probe probe (home, name);
        // The record's timestamp must lie between these two readings, ends included.
        const auto before = nowMilliseconds();
        EXPECT_NE (probe.run(), 0);
        const auto after = nowMilliseconds();

        expectSaneDump (contentsOf (crashFolder() / CrashReport::dumpFileName));
        expectRecordOfACrashBetween (contentsOf (crashFolder() / CrashReport::recordFileName), name, before, after);
    }
}

TEST (CrashReport, OtherHostsKeepTheirOwnCrashHandling)
{
    ScratchHome home;
    const std::string suffix = isWindows() ? ".exe" : "";

    // The second name only adds a digit to a standalone name, which shows that a matching
    // beginning is not enough.
    for (const auto& name : {"SomeHost" + suffix, "brennickwrapper2" + suffix})
    {
        SCOPED_TRACE (name);
        removeReport();
        const Probe probe (home, name);
        EXPECT_NE (probe.run(), 0);

        EXPECT_TRUE (fs::is_directory (crashFolder())) << "the folder is prepared in every host";
        EXPECT_FALSE (fs::exists (crashFolder() / CrashReport::dumpFileName));
        EXPECT_FALSE (fs::exists (crashFolder() / CrashReport::recordFileName));
    }
}

TEST (CrashReport, HeadBeyondItsCapacityIsCutWhileTheTimeAndTheEndAreStillWritten)
{
    ScratchHome home;
    const auto folder = home.path() / "long";
    fs::create_directories (folder);

    const Probe probe (home, "brnnck" + std::string (isWindows() ? ".exe" : ""));
    EXPECT_NE (probe.run ("long " + folder.string()), 0);

    const auto record = contentsOf (folder / CrashReport::recordFileName);
    const auto headLength = Platform::crashRecordHeadCapacityBytes;
    // The cut head is followed by 13 digits of time and 3 closing bytes: newline, brace, newline.
    ASSERT_EQ (record.size(), headLength + 13 + 3);
    EXPECT_EQ (record.substr (0, headLength), std::string (headLength, 'h'));
    EXPECT_EQ (record.substr (headLength, 13).find_first_not_of ("0123456789"), std::string::npos) << record;
    EXPECT_EQ (record.substr (headLength + 13), "\n}\n");
}

// The whole name has to match, with or without the suffix, so anything before or after it, as in
// brnnck.exe.bak, makes it a different host.
TEST (CrashReport, RecognisesTheStandaloneApplicationByItsExecutableNameInAnyCase)
{
    struct Case
    {
        const char* name;
        bool standalone;
    };
    for (const auto& [name, standalone] :
         {Case{"brnnck.exe", true}, Case{"BRNNCK", true}, Case{"BrennickWrapper.EXE", true},
          Case{"brennickwrapper", true}, Case{"brennickwrapper2.exe", false}, Case{"brnnck.exe.bak", false},
          Case{"SomeHost.exe", false}, Case{"", false}})
        EXPECT_EQ (CrashReport::isStandaloneExecutable (name), standalone) << name;
}

TEST (CrashReport, HeadIsCutAt511BytesForALongHostName)
{
    // The name alone is longer than the limit, so the cut falls inside it and the fields before it
    // stay whole.
    const auto head = CrashReport::recordHead (std::string (600, 'n'));
    EXPECT_EQ (head.size(), 511u);
    EXPECT_EQ (head.substr (0, 26), "{\n  \"plugin_version\": \"10.");
}
