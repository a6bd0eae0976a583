#include "platform/CrashCapture.h"

#include <windows.h>

#include <dbghelp.h>

#include <cstring>

namespace Brennick::Platform
{
namespace
{
using DumpFunction = decltype (&::MiniDumpWriteDump);

constexpr ULONGLONG fileTimeAt1970 = 116444736000000000ull;
constexpr ULONGLONG fileTimeUnitsPerMillisecond = 10000;

// Written once while arming, before the filter exists; the crash path only reads them.
wchar_t dumpPath[crashPathCapacityUnits + 1];
wchar_t recordPath[crashPathCapacityUnits + 1];
char recordHead[crashRecordHeadCapacityBytes + 1];
std::size_t recordHeadLength = 0;
char recordTail[32];
std::size_t recordTailLength = 0;
DumpFunction writeMiniDump = nullptr;

volatile LONG reportStarted = 0;

void storePath (wchar_t (&buffer)[crashPathCapacityUnits + 1], const std::filesystem::path& path)
{
    const auto& text = path.native();
    buffer[0] = L'\0';
    if (text.size() > crashPathCapacityUnits)
        return;
    std::memcpy (buffer, text.c_str(), (text.size() + 1) * sizeof (wchar_t));
}

template <std::size_t capacity> std::size_t storeText (char (&buffer)[capacity], std::string_view text)
{
    const auto length = text.size() < capacity ? text.size() : capacity - 1;
    std::memcpy (buffer, text.data(), length);
    buffer[length] = '\0';
    return length;
}

// A bare name would search the application's folder and the path first, where anyone may put a file of
// that name; the system folder is the only place the dump function may come from.
DumpFunction loadDumpFunctionFromSystemFolder()
{
    wchar_t library[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW (library, MAX_PATH);
    constexpr wchar_t name[] = L"\\dbghelp.dll";
    if (length == 0 || length + sizeof (name) / sizeof (wchar_t) > MAX_PATH)
        return nullptr;
    std::memcpy (library + length, name, sizeof (name));

    // Held for the life of the process.
    const HMODULE module = ::LoadLibraryExW (library, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<DumpFunction> (reinterpret_cast<void*> (::GetProcAddress (module, "MiniDumpWriteDump")));
}

// Everything below runs inside the crash: system calls and stack buffers only.

HANDLE createAnew (const wchar_t* path) noexcept
{
    if (*path == L'\0')
        return INVALID_HANDLE_VALUE;
    return ::CreateFileW (path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void writeAll (HANDLE file, const char* bytes, std::size_t length) noexcept
{
    while (length > 0)
    {
        DWORD written = 0;
        if (! ::WriteFile (file, bytes, static_cast<DWORD> (length), &written, nullptr) || written == 0)
            return;
        bytes += written;
        length -= written;
    }
}

std::uint64_t millisecondsSince1970() noexcept
{
    FILETIME now{};
    ::GetSystemTimeAsFileTime (&now);
    const ULONGLONG units = (static_cast<ULONGLONG> (now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return units > fileTimeAt1970 ? (units - fileTimeAt1970) / fileTimeUnitsPerMillisecond : 0;
}

void writeRecord() noexcept
{
    const HANDLE file = createAnew (recordPath);
    if (file == INVALID_HANDLE_VALUE)
        return;

    char digits[32];
    writeAll (file, recordHead, recordHeadLength);
    writeAll (file, digits, formatDecimal (millisecondsSince1970(), digits));
    writeAll (file, recordTail, recordTailLength);
    ::CloseHandle (file);
}

void writeReport (EXCEPTION_POINTERS* exception) noexcept
{
    if (::InterlockedCompareExchange (&reportStarted, 1, 0) != 0)
        return;
    if (writeMiniDump == nullptr)
        return;

    const HANDLE file = createAnew (dumpPath);
    if (file == INVALID_HANDLE_VALUE)
        return;

    MINIDUMP_EXCEPTION_INFORMATION crashingThread{};
    crashingThread.ThreadId = ::GetCurrentThreadId();
    crashingThread.ExceptionPointers = exception;
    crashingThread.ClientPointers = TRUE;
    writeMiniDump (::GetCurrentProcess(), ::GetCurrentProcessId(), file, MiniDumpNormal, &crashingThread, nullptr,
                   nullptr);
    ::CloseHandle (file);
    writeRecord();
}

LONG WINAPI onUnhandledException (EXCEPTION_POINTERS* exception)
{
    writeReport (exception);
    return EXCEPTION_EXECUTE_HANDLER;
}
}

void armCrashCapture (const CrashReportPlan& plan)
{
    storePath (dumpPath, plan.dumpFile);
    storePath (recordPath, plan.recordFile);
    recordHeadLength = storeText (recordHead, plan.recordHead.substr (0, crashRecordHeadCapacityBytes));
    recordTailLength = storeText (recordTail, plan.recordTail);
    writeMiniDump = loadDumpFunctionFromSystemFolder();
    ::SetUnhandledExceptionFilter (onUnhandledException);
}
}
