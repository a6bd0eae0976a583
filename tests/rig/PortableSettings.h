#pragma once

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

/** The settings behind the state and preset files that one system saves and the other loads
    (tests/fixtures/portable: <system>.state as a host saved it, <system>.brennick as the preset manager wrote it). */
namespace Brennick::PortableSettings
{

struct Setting
{
    const char* id;
    const char* text; ///< as a host would type it
};

inline constexpr std::array settings{
    Setting{"gainInL", "6"},       Setting{"gainOutR", "-4.5"},
    Setting{"gainInM", "2.25"},    Setting{"gainOutS", "-7"},
    Setting{"trim", "1.5"},        Setting{"remTrim", "-2"},
    Setting{"swapChannels", "On"}, Setting{"bypassMidSideChain", "On"},
};

/** The systems whose files are committed; each build loads them all. */
inline constexpr std::array systems{"linux", "windows"};

/** The folder to write this build's own files to, when BRNNCK_WRITE_PORTABLE_FIXTURES names one: how the committed
    files were made. */
inline std::optional<std::string> fixtureOutputFolder()
{
    const char* folder = std::getenv ("BRNNCK_WRITE_PORTABLE_FIXTURES");
    if (folder == nullptr || *folder == '\0')
        return std::nullopt;
    return std::string (folder);
}

}
