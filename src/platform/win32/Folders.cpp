#include "platform/Folders.h"

// windows.h first: the shell header builds on it.
#include <windows.h>

#include <shlobj.h>

namespace Brennick::Platform
{
namespace
{
std::optional<std::filesystem::path> absolute (const wchar_t* text)
{
    std::filesystem::path folder (text);
    if (folder.empty() || ! folder.is_absolute())
        return std::nullopt;
    return folder;
}
}

std::optional<std::filesystem::path> applicationDataFolder()
{
    wchar_t folder[MAX_PATH] = {};
    if (! ::SHGetSpecialFolderPathW (nullptr, folder, CSIDL_APPDATA, FALSE))
        return std::nullopt;
    return absolute (folder);
}

std::optional<std::filesystem::path> temporaryFolder()
{
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW (MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        return std::nullopt;
    return absolute (folder);
}
}
