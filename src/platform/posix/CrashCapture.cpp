#include "platform/CrashCapture.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Brennick::Platform
{
namespace
{
constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int maximumFrames = 128;
constexpr long noThread = 0;

// Written once while arming, before the handlers exist; the handlers only read them.
char dumpPath[crashPathCapacityUnits + 1];
char recordPath[crashPathCapacityUnits + 1];
char recordHead[crashRecordHeadCapacityBytes + 1];
std::size_t recordHeadLength = 0;
char recordTail[32];
std::size_t recordTailLength = 0;

std::atomic<long> reportingThread{noThread};
static_assert (std::atomic<long>::is_always_lock_free);

void storePath (char (&buffer)[crashPathCapacityUnits + 1], const std::filesystem::path& path)
{
    const auto& text = path.native();
    buffer[0] = '\0';
    if (text.size() > crashPathCapacityUnits)
        return;
    std::memcpy (buffer, text.c_str(), text.size() + 1);
}

template <std::size_t capacity> std::size_t storeText (char (&buffer)[capacity], std::string_view text)
{
    const auto length = text.size() < capacity ? text.size() : capacity - 1;
    std::memcpy (buffer, text.data(), length);
    buffer[length] = '\0';
    return length;
}

// Everything below runs inside a signal handler: system calls and stack buffers only.

void writeAll (int file, const char* bytes, std::size_t length) noexcept
{
    while (length > 0)
    {
        const auto written = ::write (file, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        length -= static_cast<std::size_t> (written);
    }
}

void writeText (int file, const char* text) noexcept
{
    writeAll (file, text, std::strlen (text));
}

void writeNumber (int file, std::uint64_t value) noexcept
{
    char digits[32];
    writeAll (file, digits, formatDecimal (value, digits));
}

void writeHex (int file, std::uintptr_t value) noexcept
{
    char digits[2 + 2 * sizeof (value)];
    digits[0] = '0';
    digits[1] = 'x';
    for (std::size_t i = 0; i < 2 * sizeof (value); ++i)
        digits[2 + i] = "0123456789abcdef"[(value >> (4 * (2 * sizeof (value) - 1 - i))) & 0xF];
    writeAll (file, digits, sizeof (digits));
}

int createAnew (const char* path) noexcept
{
    if (*path == '\0')
        return -1;
    return ::open (path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

const char* signalName (int signal) noexcept
{
    switch (signal)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGSYS:
        return "SIGSYS";
    default:
        return "signal";
    }
}

bool writeDump (int signal, const siginfo_t* info) noexcept
{
    const int file = createAnew (dumpPath);
    if (file < 0)
        return false;

    writeText (file, "signal ");
    writeNumber (file, static_cast<std::uint64_t> (signal));
    writeText (file, " (");
    writeText (file, signalName (signal));
    writeText (file, ")\naddress ");
    writeHex (file, reinterpret_cast<std::uintptr_t> (info != nullptr ? info->si_addr : nullptr));
    writeText (file, "\nthread ");
    writeNumber (file, static_cast<std::uint64_t> (::syscall (SYS_gettid)));
    writeText (file, "\nbacktrace:\n");

    void* frames[maximumFrames];
    const int frameCount = ::backtrace (frames, maximumFrames);
    ::backtrace_symbols_fd (frames, frameCount, file);
    ::close (file);
    return true;
}

std::uint64_t millisecondsSince1970() noexcept
{
    timespec now{};
    if (::clock_gettime (CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0)
        return 0;
    return static_cast<std::uint64_t> (now.tv_sec) * 1000u + static_cast<std::uint64_t> (now.tv_nsec) / 1000000u;
}

void writeRecord() noexcept
{
    const int file = createAnew (recordPath);
    if (file < 0)
        return;

    writeAll (file, recordHead, recordHeadLength);
    writeNumber (file, millisecondsSince1970());
    writeAll (file, recordTail, recordTailLength);
    ::close (file);
}

void endWithDefaultAction (int signal) noexcept
{
    struct sigaction fallback
    {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset (&fallback.sa_mask);
    ::sigaction (signal, &fallback, nullptr);

    sigset_t pending{};
    sigemptyset (&pending);
    sigaddset (&pending, signal);
    ::pthread_sigmask (SIG_UNBLOCK, &pending, nullptr);
    ::raise (signal);
}

void waitForTheReportToEndTheProcess() noexcept
{
    for (;;)
    {
        timespec pause{1, 0};
        ::nanosleep (&pause, nullptr);
    }
}

void onFatalSignal (int signal, siginfo_t* info, void*)
{
    const auto self = static_cast<long> (::syscall (SYS_gettid));
    long expected = noThread;
    if (! reportingThread.compare_exchange_strong (expected, self))
    {
        // A crash inside the report ends the process at once; another thread's crash waits for the report.
        if (expected == self)
            endWithDefaultAction (signal);
        waitForTheReportToEndTheProcess();
    }

    if (writeDump (signal, info))
        writeRecord();
    endWithDefaultAction (signal);
}
}

void armCrashCapture (const CrashReportPlan& plan)
{
    storePath (dumpPath, plan.dumpFile);
    storePath (recordPath, plan.recordFile);
    recordHeadLength = storeText (recordHead, plan.recordHead.substr (0, crashRecordHeadCapacityBytes));
    recordTailLength = storeText (recordTail, plan.recordTail);

    // The first backtrace loads the unwinder, which allocates: do that now rather than inside a handler.
    void* warmUp[1];
    ::backtrace (warmUp, 1);

    struct sigaction handler
    {
    };
    handler.sa_sigaction = onFatalSignal;
    handler.sa_flags = SA_SIGINFO;
    sigemptyset (&handler.sa_mask);
    for (const int signal : fatalSignals)
        ::sigaction (signal, &handler, nullptr);
}
}
