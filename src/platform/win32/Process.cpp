/*
 * Answers questions about the running process: its id, the path of its executable, the path of the
 * module holding this code, and fixed platform names. Both wide path queries share one
 * growing-buffer helper, while the bare file name is read into a fixed buffer. A failed query
 * comes back as an empty optional.
 */
#include "platform/Process.h"

#include <windows.h>

namespace Brennick::Platform
{
namespace
{
std::optional<std::filesystem::path> moduleFileName (HMODULE module)
{
    // The call cuts a long path to the buffer and says so only by filling it, so grow until it fits.
    std::wstring path (MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD length = ::GetModuleFileNameW (module, path.data(), static_cast<DWORD> (path.size()));
        if (length == 0)
            return std::nullopt;
        // The length leaves out the terminator, so a path that fits is shorter than the buffer; a
        // cut one returns the full buffer size.
        if (length < path.size())
        {
            path.resize (length);
            return std::filesystem::path (path);
        }
        // Doubling from 260 gives 520, 1040 and so on up to 33280, which is still tried before
        // giving up.
        if (path.size() >= 32768)
            return std::nullopt;
        path.resize (path.size() * 2);
    }
}
}

std::uint32_t currentProcessId() noexcept
{
    return static_cast<std::uint32_t> (::GetCurrentProcessId());
}

std::optional<std::filesystem::path> executablePath()
{
    return moduleFileName (nullptr);
}

std::optional<std::string> executableFileName()
{
    char path[executablePathCapacityBytes + 1] = {};
    const DWORD length = ::GetModuleFileNameA (nullptr, path, sizeof (path));
    if (length == 0 || length >= sizeof (path))
        return std::nullopt;

    const std::string_view text (path, length);
    const auto slash = text.find_last_of ("/\\");
    return std::string (slash == std::string_view::npos ? text : text.substr (slash + 1));
}

std::optional<std::filesystem::path> moduleFilePath()
{
    HMODULE module = nullptr;
    // An address inside this code finds the module that contains it, which in a plug-in is the DLL
    // and not the host's executable. The reference count stays unchanged, so no FreeLibrary is
    // owed.
    if (! ::GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCWSTR> (&moduleFilePath), &module))
        return std::nullopt;
    return moduleFileName (module);
}

const char* operatingSystemName() noexcept
{
    return "Windows";
}

const char* releasePlatformKey() noexcept
{
    return "windows-x64";
}
}
