#include "platform/SharedMemoryName.h"

#include "platform/Environment.h"

namespace Brennick::Platform
{
namespace
{
std::string_view trimmed (std::string_view text)
{
    constexpr std::string_view whiteSpace = " \t\r\n\v\f";
    const auto first = text.find_first_not_of (whiteSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr (first, text.find_last_not_of (whiteSpace) - first + 1);
}

std::string namespacePrefix()
{
    const auto value = environmentVariableText (ipcNamespaceVariable);
    if (! value)
        return {};
    const auto name = trimmed (*value);
    return name.empty() ? std::string() : std::string (name) + "_";
}
}

std::string ipcObjectFileName (char groupLetter)
{
    return namespacePrefix() + "brennick_ipc_" + groupLetter + ".bin";
}

std::string_view lastPathElement (std::string_view path)
{
    const auto separator = path.rfind ('\\');
    return separator == std::string_view::npos ? path : path.substr (separator + 1);
}

std::string ipcBlockName (char groupLetter)
{
    return std::string (lastPathElement (ipcObjectFileName (groupLetter)));
}

std::string ipcMappingName (char groupLetter)
{
    return "Local\\" + ipcBlockName (groupLetter);
}
}
