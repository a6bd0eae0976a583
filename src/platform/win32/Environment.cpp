#include "platform/Environment.h"
#include "platform/win32/WideText.h"

#include <cstdlib>
#include <windows.h>

namespace Brennick::Platform
{
std::optional<std::string> environmentVariable (const char* name)
{
    // The runtime's copy is what this reads, as getenv sees it. MSVC flags getenv as unsafe and offers _dupenv_s,
    // which the MinGW runtime lacks; the value is copied at once, which is all that warning is about.
#ifdef _MSC_VER
#pragma warning(suppress : 4996)
#endif
    if (const char* value = std::getenv (name))
        return std::string (value);
    return std::nullopt;
}

std::optional<std::string> environmentVariableText (const char* name)
{
    const auto wideName = wideFromUtf8 (name);

    // The size query counts the terminating zero; the value may change between the two calls, so ask again until
    // it fits.
    DWORD units = ::GetEnvironmentVariableW (wideName.c_str(), nullptr, 0);
    for (;;)
    {
        if (units == 0)
            return std::nullopt;

        std::wstring value (units, L'\0');
        ::SetLastError (ERROR_SUCCESS);
        const DWORD copied = ::GetEnvironmentVariableW (wideName.c_str(), value.data(), units);
        if (copied == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            return std::nullopt;
        if (copied < units)
        {
            value.resize (copied);
            return utf8FromWide (value);
        }
        units = copied;
    }
}

bool setEnvironmentVariable (const char* name, const std::string& utf8Value)
{
    const auto wideName = wideFromUtf8 (name);
    const auto wideValue = wideFromUtf8 (utf8Value);
    const bool processCopy = ::SetEnvironmentVariableW (wideName.c_str(), wideValue.c_str()) != 0;
    const bool runtimeCopy = ::_wputenv_s (wideName.c_str(), wideValue.c_str()) == 0;
    return processCopy && runtimeCopy;
}

void clearEnvironmentVariable (const char* name)
{
    const auto wideName = wideFromUtf8 (name);
    ::SetEnvironmentVariableW (wideName.c_str(), nullptr);
    ::_wputenv_s (wideName.c_str(), L"");
}
}
