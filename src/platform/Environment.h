#pragma once

#include <optional>
#include <string>

namespace Brennick::Platform
{
/** [any] The narrow value of an environment variable, or nothing when it is not set. */
std::optional<std::string> environmentVariable (const char* name);
}
