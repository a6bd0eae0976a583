#pragma once

#include "platform/Environment.h"
#include "platform/Process.h"
#include "platform/SharedMemoryName.h"

#include <atomic>
#include <optional>
#include <string>

/** Gives every group block made while it lives a name of its own, so that a test never meets the user's real
    groups, a parallel run, or a block an earlier test left behind. */
class ScopedIpcNamespace
{
public:
    ScopedIpcNamespace()
        : saved (Brennick::Platform::environmentVariableText (Brennick::Platform::ipcNamespaceVariable))
    {
        static std::atomic<int> serial{0};
        name =
            "brnnck_test_" + std::to_string (Brennick::Platform::currentProcessId()) + "_" + std::to_string (serial++);
        Brennick::Platform::setEnvironmentVariable (Brennick::Platform::ipcNamespaceVariable, name);
    }

    ~ScopedIpcNamespace()
    {
        if (saved)
            Brennick::Platform::setEnvironmentVariable (Brennick::Platform::ipcNamespaceVariable, *saved);
        else
            Brennick::Platform::clearEnvironmentVariable (Brennick::Platform::ipcNamespaceVariable);
    }

    ScopedIpcNamespace (const ScopedIpcNamespace&) = delete;
    ScopedIpcNamespace& operator= (const ScopedIpcNamespace&) = delete;

    /** The name a group's block is opened under in this namespace. */
    static std::string blockName (char groupLetter) { return Brennick::Platform::ipcBlockName (groupLetter); }

private:
    std::optional<std::string> saved;
    std::string name;
};
