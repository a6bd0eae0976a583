#pragma once

#include <filesystem>
#include <optional>

namespace Brennick::Platform
{
/** [any] The user's roaming application-data folder: CSIDL_APPDATA on Windows, the XDG data folder elsewhere
    ($XDG_DATA_HOME, else $HOME/.local/share). The folder is not created. Nothing when the system cannot name an
    absolute folder (no home, a failed query): callers then drop what they meant to write rather than write it
    relative to the working directory. */
std::optional<std::filesystem::path> applicationDataFolder();

/** [any] The user's local (not roaming) application-data folder, for caches: %LOCALAPPDATA% on Windows,
    $XDG_CACHE_HOME elsewhere; when the variable is unset, empty or relative, the roaming folder above. Not created;
    nothing when no absolute folder can be named. */
std::optional<std::filesystem::path> localApplicationDataFolder();

/** [any] The folder for temporary files (GetTempPathW on Windows, $TMPDIR else /tmp), always absolute, or nothing
    when the system cannot name one. */
std::optional<std::filesystem::path> temporaryFolder();
}
