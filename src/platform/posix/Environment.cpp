#include "platform/Environment.h"

#include <cstdlib>

namespace Brennick::Platform
{
std::optional<std::string> environmentVariable (const char* name)
{
    if (const char* value = std::getenv (name))
        return std::string (value);
    return std::nullopt;
}

std::optional<std::string> environmentVariableText (const char* name)
{
    return environmentVariable (name);
}

bool setEnvironmentVariable (const char* name, const std::string& utf8Value)
{
    return ::setenv (name, utf8Value.c_str(), 1) == 0;
}

void clearEnvironmentVariable (const char* name)
{
    ::unsetenv (name);
}
}
