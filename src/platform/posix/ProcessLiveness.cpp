#include "platform/ProcessLiveness.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fstream>
#include <string>

namespace Brennick::Platform
{
namespace
{
/** The state letter of /proc/<pid>/stat, after the parenthesised command name (which may itself hold ')'). */
char stateLetterOf (std::uint32_t processId)
{
    std::ifstream stat ("/proc/" + std::to_string (processId) + "/stat");
    std::string line;
    if (! std::getline (stat, line))
        return '?';
    const auto commandEnd = line.rfind (')');
    if (commandEnd == std::string::npos || commandEnd + 2 >= line.size())
        return '?';
    return line[commandEnd + 2];
}

bool hasExited (char stateLetter)
{
    return stateLetter == 'Z' || stateLetter == 'X' || stateLetter == 'x';
}
}

ProcessLiveness processLiveness (std::uint32_t processId)
{
    // kill() reads 0 and negative ids as process groups.
    if (processId == 0 || processId > static_cast<std::uint32_t> (INT_MAX))
        return ProcessLiveness::gone;

    if (kill (static_cast<pid_t> (processId), 0) != 0)
        return errno == ESRCH ? ProcessLiveness::gone : ProcessLiveness::unknown;
    return hasExited (stateLetterOf (processId)) ? ProcessLiveness::gone : ProcessLiveness::running;
}
}
