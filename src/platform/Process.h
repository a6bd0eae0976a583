#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace Brennick::Platform
{
/** [any] The id the system gives the current process. */
std::uint32_t currentProcessId() noexcept;

/** [any] The full path of the running executable, or nothing when the system cannot tell. */
std::optional<std::filesystem::path> executablePath();

/** Longest executable path, in bytes, that executableFileName reads; a longer one counts as unreadable. */
inline constexpr std::size_t executablePathCapacityBytes = 1023;

/** [any] The executable's file name (the text after its path's last slash or backslash) as 8-bit text in the
    system's code page, or nothing when its path cannot be read in full. */
std::optional<std::string> executableFileName();

/** [any] The full path of the module file that holds this code: the plug-in's library when we run as a plug-in,
    the executable when we are linked into it. Nothing when the system cannot tell. */
std::optional<std::filesystem::path> moduleFilePath();

/** [any] The operating system's name as crash records state it: "Windows" or "Linux". */
const char* operatingSystemName() noexcept;

/** [any] The key under which a release for this build's system is published: "windows-x64" or "linux-x64". An
    update offer for another system's key is never announced here. */
const char* releasePlatformKey() noexcept;
}
