#pragma once

#include "platform/Environment.h"
#include "platform/Folders.h"
#include "platform/Process.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

/** A fresh folder under the temp folder that stands in for the user's home: HOME, XDG_DATA_HOME and APPDATA point
    into it while it lives, and it is removed with everything in it afterwards. On Windows the application-data
    folder comes from the shell rather than APPDATA; the tests run there inside a scratch Wine prefix. */
class ScratchHome
{
public:
    ScratchHome()
        : folder (makeFolder())
    {
        point ("HOME", folder);
        point ("XDG_DATA_HOME", folder / "data");
        point ("APPDATA", folder / "AppData" / "Roaming");
    }

    ~ScratchHome()
    {
        for (const auto& [name, value] : saved)
        {
            if (value)
                Brennick::Platform::setEnvironmentVariable (name.c_str(), *value);
            else
                Brennick::Platform::clearEnvironmentVariable (name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    ScratchHome (const ScratchHome&) = delete;
    ScratchHome& operator= (const ScratchHome&) = delete;

    const std::filesystem::path& path() const { return folder; }

    /** Sets a variable for the scratch's lifetime (an empty optional removes it). */
    void set (const char* name, const std::optional<std::string>& value)
    {
        if (! saved.contains (name))
            saved[name] = Brennick::Platform::environmentVariableText (name);
        if (value)
            Brennick::Platform::setEnvironmentVariable (name, *value);
        else
            Brennick::Platform::clearEnvironmentVariable (name);
    }

private:
    void point (const char* name, const std::filesystem::path& target)
    {
        std::filesystem::create_directories (target);
        set (name, target.string());
    }

    static std::filesystem::path makeFolder()
    {
        static std::atomic<int> serial{0};
        const auto base = Brennick::Platform::temporaryFolder().value_or (std::filesystem::current_path());
        auto folder = base / ("brnnck-test-" + std::to_string (Brennick::Platform::currentProcessId()) + "-" +
                              std::to_string (serial++));
        std::filesystem::remove_all (folder);
        std::filesystem::create_directories (folder);
        return folder;
    }

    std::filesystem::path folder;
    std::map<std::string, std::optional<std::string>> saved;
};
