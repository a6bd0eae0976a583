#pragma once

#include <optional>
#include <string>

namespace Brennick::Platform
{
/** [any] The variable as the C runtime holds it (narrow text, in the system's code page on Windows), or nothing
    when it is not set. On Windows this copy does not see changes made through the wide process environment. */
std::optional<std::string> environmentVariable (const char* name);

/** [any] The variable as the process environment holds it, as UTF-8, or nothing when it is not set. On Windows
    this is the wide environment; elsewhere the same text as environmentVariable. */
std::optional<std::string> environmentVariableText (const char* name);

/** [message] Sets the variable in both copies of the environment, so that both readers above and child processes
    see it. Returns false when the system refuses. Meant for tests and the tools that start us. */
bool setEnvironmentVariable (const char* name, const std::string& utf8Value);

/** [message] Removes the variable from both copies of the environment. */
void clearEnvironmentVariable (const char* name);
}
