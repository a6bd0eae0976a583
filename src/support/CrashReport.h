#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The crash report: when the plug-in runs inside its own standalone application, the first fatal crash leaves
// "BrennickWrapper_crash.dmp" and "BrennickWrapper_crash.json" in the crash folder. Inside any other host nothing
// is armed, and the host's own crash handling stays as it was. No framework code here: the crash path must not
// touch framework objects, and the same report is tested where the framework is not built.

namespace Brennick
{
/** [any] Installs the crash report the first time it is called in the process; later calls return at once, and
    concurrent first calls wait for the one that installs. */
void ensureCrashHandlerInstalled();

namespace CrashReport
{
inline constexpr std::string_view dumpFileName = "BrennickWrapper_crash.dmp";
inline constexpr std::string_view recordFileName = "BrennickWrapper_crash.json";

/** [any] (roaming application-data folder) / "BrennickWrapper" / "CrashDumps", or nothing when the system
    names no application-data folder. */
std::optional<std::filesystem::path> defaultCrashFolder();

/** [any] Whether an executable of this file name is our own standalone application (case-insensitive). */
bool isStandaloneExecutable (std::string_view executableFileName);

/** [any] The JSON record up to and including the space after "timestamp_utc_epoch_ms":, at most 511 bytes
    (a longer head is cut there); empty when it cannot be formatted. */
std::string recordHead (std::string_view hostProcess);

/** [message] Creates the crash folder and prepares the report; in the standalone application it also arms
    the crash capture. Use ensureCrashHandlerInstalled, which runs this once. */
void installCrashHandler();
}
}
