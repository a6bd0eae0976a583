#pragma once

#include <cstdint>

namespace Brennick::Platform
{
/** What the system says about a process id. Only `gone` is certain enough to take a dead holder's place: a process
    that exists but may not be looked at (another user's, or one the system protects) is `unknown`, never `gone`. */
enum class ProcessLiveness
{
    running,
    gone,    ///< no such process, or it has exited (a Linux zombie included)
    unknown, ///< it exists, or may exist, but cannot be queried
};

/** [any] Asks the system about `processId`; 0, and ids the system cannot have given out, are `gone`. */
ProcessLiveness processLiveness (std::uint32_t processId);
}
