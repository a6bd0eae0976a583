#include "platform/Folders.h"
#include "platform/Environment.h"
#include "platform/win32/WideText.h"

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

std::optional<std::filesystem::path> localApplicationDataFolder()
{
    if (const auto local = environmentVariableText ("LOCALAPPDATA"); local && ! local->empty())
        if (auto folder = absolute (wideFromUtf8 (*local).c_str()))
            return folder;
    return applicationDataFolder();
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
