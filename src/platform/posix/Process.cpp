#include "platform/Process.h"

#include <dlfcn.h>
#include <unistd.h>

namespace Brennick::Platform
{
namespace
{
std::optional<std::string> readExecutableLink()
{
    char buffer[executablePathCapacityBytes + 1] = {};
    const auto length = ::readlink ("/proc/self/exe", buffer, sizeof (buffer));
    if (length <= 0 || static_cast<std::size_t> (length) >= sizeof (buffer))
        return std::nullopt;
    return std::string (buffer, static_cast<std::size_t> (length));
}
}

std::uint32_t currentProcessId() noexcept
{
    return static_cast<std::uint32_t> (::getpid());
}

std::optional<std::filesystem::path> executablePath()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink ("/proc/self/exe", error);
    if (error || path.empty())
        return std::nullopt;
    return path;
}

std::optional<std::string> executableFileName()
{
    auto path = readExecutableLink();
    if (! path)
        return std::nullopt;
    const auto slash = path->find_last_of ("/\\");
    return slash == std::string::npos ? *path : path->substr (slash + 1);
}

std::optional<std::filesystem::path> moduleFilePath()
{
    Dl_info info{};
    if (::dladdr (reinterpret_cast<void*> (&moduleFilePath), &info) == 0 || info.dli_fname == nullptr ||
        *info.dli_fname == '\0')
        return std::nullopt;

    // The loader names the main executable by the path it was started with, which may be relative.
    std::filesystem::path path (info.dli_fname);
    if (! path.is_absolute())
        return executablePath();
    return path;
}

const char* operatingSystemName() noexcept
{
    return "Linux";
}

const char* releasePlatformKey() noexcept
{
    return "linux-x64";
}
}
