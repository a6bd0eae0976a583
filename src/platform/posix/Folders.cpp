#include "platform/Folders.h"
#include "platform/Environment.h"

namespace Brennick::Platform
{
namespace
{
std::optional<std::filesystem::path> absoluteFolderFrom (const char* variable)
{
    const auto value = environmentVariable (variable);
    if (! value || value->empty())
        return std::nullopt;

    std::filesystem::path folder (*value);
    if (! folder.is_absolute())
        return std::nullopt;
    return folder;
}
}

std::optional<std::filesystem::path> applicationDataFolder()
{
    // A relative XDG_DATA_HOME is invalid and is ignored, as the base directory rules ask.
    if (auto folder = absoluteFolderFrom ("XDG_DATA_HOME"))
        return folder;
    if (auto home = absoluteFolderFrom ("HOME"))
        return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<std::filesystem::path> localApplicationDataFolder()
{
    if (auto folder = absoluteFolderFrom ("XDG_CACHE_HOME"))
        return folder;
    return applicationDataFolder();
}

std::optional<std::filesystem::path> temporaryFolder()
{
    if (auto folder = absoluteFolderFrom ("TMPDIR"))
        return folder;
    return std::filesystem::path ("/tmp");
}
}
