/*
 * Prepares a crash report while the process is still healthy, so that a crash finds its file names
 * and text ready. A one-time entry point runs the installer, which creates the crash folder in any
 * host but goes on only when the executable is the standalone application. It then formats the
 * record's head, adds the fixed tail and hands both to the platform's crash capture.
 */
#include "support/CrashReport.h"

#include "platform/CrashCapture.h"
#include "platform/Folders.h"
#include "platform/Process.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <mutex>

namespace Brennick::CrashReport
{
namespace
{
// The report's own version number; deliberately not the version the plug-in reports to hosts.
constexpr const char* reportedPluginVersion = "10.0.0";
constexpr int frameworkMajor = 8, frameworkMinor = 0, frameworkPatch = 4;
constexpr const char* architecture = "x64";
constexpr const char* pluginFormat = "VST3";
// Closes the object that the head opens; the timestamp's digits belong between the two.
constexpr std::string_view recordTail = "\n}\n";

// The placeholders must keep the order and types of the arguments that recordHead passes.
constexpr const char* recordHeadFormat = "{\n"
                                         "  \"plugin_version\": \"%s\",\n"
                                         "  \"juce_version\": \"%d.%d.%d\",\n"
                                         "  \"os\": \"%s\",\n"
                                         "  \"arch\": \"%s\",\n"
                                         "  \"host_process\": \"%s\",\n"
                                         "  \"plugin_format\": \"%s\",\n"
                                         "  \"timestamp_utc_epoch_ms\": ";

// Kept in lower case because the name is lowered before the comparison; an entry with a capital
// could not match.
constexpr std::array<std::string_view, 4> standaloneNames{"brnnck.exe", "brnnck", "brennickwrapper.exe",
                                                          "brennickwrapper"};

std::string hostProcessName()
{
    // The fallback is not a standalone name, so an executable that cannot be named leaves the
    // capture unarmed.
    return Platform::executableFileName().value_or ("unknown");
}
}

std::optional<std::filesystem::path> defaultCrashFolder()
{
    const auto base = Platform::applicationDataFolder();
    if (! base)
        return std::nullopt;
    return *base / "BrennickWrapper" / "CrashDumps";
}

bool isStandaloneExecutable (std::string_view executableFileName)
{
    std::string lowered (executableFileName);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 0x7f can give.
    std::transform (lowered.begin(), lowered.end(), lowered.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return std::find (standaloneNames.begin(), standaloneNames.end(), lowered) != standaloneNames.end();
}

std::string recordHead (std::string_view hostProcess)
{
    // A string_view need not end in a null, which %s relies on, hence the copy.
    const std::string host (hostProcess);
    char head[Platform::crashRecordHeadCapacityBytes + 1] = {};
    const int length =
        std::snprintf (head, sizeof (head), recordHeadFormat, reportedPluginVersion, frameworkMajor, frameworkMinor,
                       frameworkPatch, Platform::operatingSystemName(), architecture, host.c_str(), pluginFormat);
    if (length < 0)
        return {};
    // snprintf returns the length the whole text would have had, not what it wrote: with room for
    // 511 bytes, a 600-byte head returns 600 and is cut to 511 here.
    return std::string (head, std::min (static_cast<std::size_t> (length), Platform::crashRecordHeadCapacityBytes));
}

void installCrashHandler()
{
    const auto folder = defaultCrashFolder();
    if (folder)
    {
        std::error_code ignored;
        std::filesystem::create_directories (*folder, ignored);
    }

    const auto host = hostProcessName();
    if (! isStandaloneExecutable (host))
        return;

    const auto head = recordHead (host);

    // Without a folder the plan names no files, and a crash writes nothing. The capture keeps its own copies.
    Platform::CrashReportPlan plan;
    if (folder)
    {
        plan.dumpFile = *folder / dumpFileName;
        plan.recordFile = *folder / recordFileName;
    }
    plan.recordHead = head;
    plan.recordTail = recordTail;
    Platform::armCrashCapture (plan);
}
}

namespace Brennick
{
void ensureCrashHandlerInstalled()
{
    // If the installer throws, call_once leaves the flag unset and the next caller tries again.
    static std::once_flag installed;
    std::call_once (installed, CrashReport::installCrashHandler);
}
}
