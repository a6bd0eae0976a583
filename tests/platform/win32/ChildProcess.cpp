#include "ChildProcess.h"

#include <cstdlib>
#include <stdexcept>
#include <windows.h>

namespace
{
std::wstring programPath (const std::string& programName)
{
    wchar_t path[MAX_PATH]{};
    const DWORD length = GetModuleFileNameW (nullptr, path, MAX_PATH);
    std::wstring result (path, length);
    return result.substr (0, result.find_last_of (L"\\/") + 1) + std::wstring (programName.begin(), programName.end()) +
           L".exe";
}

HANDLE asHandle (std::intptr_t value)
{
    return reinterpret_cast<HANDLE> (value);
}
}

ChildProcess::ChildProcess (const std::string& programName)
{
    SECURITY_ATTRIBUTES inheritable{sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
    if (! CreatePipe (&inputRead, &inputWrite, &inheritable, 0) ||
        ! CreatePipe (&outputRead, &outputWrite, &inheritable, 0))
        throw std::runtime_error ("CreatePipe");
    SetHandleInformation (inputWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation (outputRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = outputWrite;
    startup.hStdError = GetStdHandle (STD_ERROR_HANDLE);
    PROCESS_INFORMATION information{};
    auto path = programPath (programName);
    std::wstring commandLine = L"\"" + path + L"\"";
    const BOOL started = CreateProcessW (path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                         &startup, &information);
    CloseHandle (inputRead);
    CloseHandle (outputWrite);
    if (! started)
        throw std::runtime_error ("CreateProcessW");

    CloseHandle (information.hThread);
    process = reinterpret_cast<std::intptr_t> (information.hProcess);
    processId = information.dwProcessId;
    toChild = reinterpret_cast<std::intptr_t> (inputWrite);
    fromChild = reinterpret_cast<std::intptr_t> (outputRead);
}

ChildProcess::~ChildProcess()
{
    if (! reaped)
        kill();
    CloseHandle (asHandle (toChild));
    CloseHandle (asHandle (fromChild));
}

std::string ChildProcess::ask (std::string_view command)
{
    tell (command);
    std::string line;
    char character = 0;
    DWORD count = 0;
    while (ReadFile (asHandle (fromChild), &character, 1, &count, nullptr) && count == 1 && character != '\n')
        if (character != '\r')
            line += character;
    return line;
}

void ChildProcess::tell (std::string_view command)
{
    const std::string line = std::string (command) + "\n";
    DWORD written = 0;
    WriteFile (asHandle (toChild), line.data(), static_cast<DWORD> (line.size()), &written, nullptr);
}

void ChildProcess::kill()
{
    TerminateProcess (asHandle (process), 9);
    reap();
}

void ChildProcess::waitForExit (int seconds)
{
    if (WaitForSingleObject (asHandle (process), static_cast<DWORD> (seconds) * 1000) == WAIT_OBJECT_0)
    {
        CloseHandle (asHandle (process));
        reaped = true;
        return;
    }
    kill();
}

void ChildProcess::waitForExitWithoutReaping()
{
    WaitForSingleObject (asHandle (process), INFINITE);
}

void ChildProcess::reap()
{
    WaitForSingleObject (asHandle (process), INFINITE);
    CloseHandle (asHandle (process));
    reaped = true;
}

std::uint32_t currentTestProcessId()
{
    return GetCurrentProcessId();
}

void setTestEnvironment (const char* name, const std::string& value)
{
    _putenv_s (name, value.c_str()); // an empty value removes the variable; the process environment follows
}
