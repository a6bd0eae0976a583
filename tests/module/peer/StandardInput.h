#pragma once

#include <optional>
#include <string>

/** A whole line from standard input once one is waiting, without blocking when none is; nothing as well once the
    input has closed, which sets `closed`. The line ends at '\n'; a '\r' before it is dropped. */
std::optional<std::string> waitingLine (bool& closed);
