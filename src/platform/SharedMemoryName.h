#pragma once

#include <string>
#include <string_view>

namespace Brennick::Platform
{
/** The variable that keeps test runs apart: its trimmed value V puts every group's block under the prefix V + "_". */
inline constexpr const char* ipcNamespaceVariable = "BRENNICK_TEST_IPC_NAMESPACE";

/** [any] The file name of a group's block: the namespace prefix + "brennick_ipc_" + letter + ".bin". The namespace
    is read afresh on every call. */
std::string ipcObjectFileName (char groupLetter);

/** [any] The text after the last backslash of a path, or the whole text when it has none. */
std::string_view lastPathElement (std::string_view path);

/** [any] The name a group's block is opened under: the last element of its file name. */
std::string ipcBlockName (char groupLetter);

/** [any] The full name of a group's mapping as the system knows it: "Local\" + the block name. */
std::string ipcMappingName (char groupLetter);
}
