/*
 * Peeks at the standard input pipe, then reads byte by byte up to the newline, so that later lines
 * stay in the pipe.
 */
#include "StandardInput.h"

#include <windows.h>

std::optional<std::string> waitingLine (bool& closed)
{
    const HANDLE input = GetStdHandle (STD_INPUT_HANDLE);
    DWORD waiting = 0;
    // Peeking removes nothing; it fails once the writing end is closed and the pipe is empty.
    if (! PeekNamedPipe (input, nullptr, 0, nullptr, &waiting, nullptr))
    {
        closed = true;
        return std::nullopt;
    }
    if (waiting == 0)
        return std::nullopt;
    std::string line;
    char character = 0;
    while (true)
    {
        DWORD count = 0;
        if (! ReadFile (input, &character, 1, &count, nullptr) || count != 1)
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
