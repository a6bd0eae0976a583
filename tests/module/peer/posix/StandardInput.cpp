/*
 * Polls standard input without waiting, then reads byte by byte up to the newline, so that later
 * lines stay queued for the next call.
 */
#include "StandardInput.h"

#include <poll.h>
#include <unistd.h>

std::optional<std::string> waitingLine (bool& closed)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll (&input, 1, 0) <= 0)
        return std::nullopt;
    std::string line;
    char character = 0;
    while (true)
    {
        // At end of input read returns 0; a line cut short is dropped.
        if (read (STDIN_FILENO, &character, 1) != 1)
        {
            closed = true;
            return std::nullopt;
        }
        if (character == '\n')
            return line;
        if (character != '\r')
            line += character;
    }
}
