/*
 * Tells whether a process id belongs to a running process, by opening it with minimal query rights
 * and reading its exit code.
 */
#include "platform/ProcessLiveness.h"

#include <windows.h>

namespace Brennick::Platform
{
ProcessLiveness processLiveness (std::uint32_t processId)
{
    if (processId == 0)
        return ProcessLiveness::gone;

    HANDLE process = OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    // Windows reports an invalid parameter for an id no process has; another error, such as denied
    // access, proves nothing.
    if (process == nullptr)
        return GetLastError() == ERROR_INVALID_PARAMETER ? ProcessLiveness::gone : ProcessLiveness::unknown;

    DWORD exitCode = 0;
    const bool queried = GetExitCodeProcess (process, &exitCode) != 0;
    CloseHandle (process);
    if (! queried)
        return ProcessLiveness::unknown;
    return exitCode == STILL_ACTIVE ? ProcessLiveness::running : ProcessLiveness::gone;
}
}
