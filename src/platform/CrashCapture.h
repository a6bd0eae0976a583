#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace Brennick::Platform
{
/** Longest record head, in bytes, that the crash path keeps. */
inline constexpr std::size_t crashRecordHeadCapacityBytes = 511;

/** Longest path, in native units, that the crash path keeps; a longer path is not written at all, since a cut path
    names another file. */
inline constexpr std::size_t crashPathCapacityUnits = 1023;

/** What the first fatal crash of the process leaves behind, prepared while the process is still healthy. */
struct CrashReportPlan
{
    /** Windows: a minidump of the process (MiniDumpNormal, with the crashing thread's exception). Elsewhere: a
        text naming the signal, the faulting address and the crashing thread's backtrace. */
    std::filesystem::path dumpFile;

    /** A text record: recordHead, the crash time in decimal milliseconds since 1970 UTC, recordTail. It is
        written after the dump, and only when the dump file could be created. */
    std::filesystem::path recordFile;
    std::string_view recordHead;
    std::string_view recordTail;
};

/** [message] Copies the plan into storage that the crash path reads, and installs the crash callback for the rest
    of the process: an unhandled-exception filter on Windows (the dump function comes from the System32 copy of
    "dbghelp.dll" only; without it the callback writes nothing), handlers for the fatal signals elsewhere, which
    report and then end the process with the signal's default action. Only the first crash reports; both files
    are created anew. Call once per process. */
void armCrashCapture (const CrashReportPlan& plan);

/** [any] Wait-free, allocates nothing. Writes value's decimal digits, most significant first, with no leading
    zeros ("0" for 0), and returns their count. */
std::size_t formatDecimal (std::uint64_t value, char (&digits)[32]) noexcept;
}
