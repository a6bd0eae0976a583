/*
 * Checks which folders the platform code names and that asking for them creates nothing.
 * Environment variables are changed through a ScratchHome, and the expected paths are built from
 * its root.
 */
#include "rig/ScratchHome.h"

#include "platform/Folders.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace Brennick::Platform;

TEST (Folders, NameAbsoluteFoldersWithoutCreatingThem)
{
    ScratchHome home;

    const auto data = applicationDataFolder();
    ASSERT_TRUE (data.has_value());
    EXPECT_TRUE (data->is_absolute());

    const auto temporary = temporaryFolder();
    ASSERT_TRUE (temporary.has_value());
    EXPECT_TRUE (temporary->is_absolute());
    EXPECT_TRUE (std::filesystem::is_directory (*temporary));
}

// An XDG_DATA_HOME that is unset, empty or relative is passed over in favour of .local/share under
// HOME. If HOME is unset, empty or relative as well, there is no folder at all, so a relative path
// never comes out.
TEST (Folders, ApplicationDataFollowsTheXdgRulesAndIsNeverRelative)
{
    if (std::string_view (operatingSystemName()) == "Windows")
        GTEST_SKIP() << "the shell names the folder on Windows";

    ScratchHome home;
    const auto root = home.path();
    const std::filesystem::path homeShare = root / ".local" / "share";

    struct Case
    {
        std::optional<std::string> xdgDataHome, homeFolder;
        std::optional<std::filesystem::path> expected;
    };
    const Case cases[] = {
        {(root / "xdg").string(), root.string(), root / "xdg"},
        {std::nullopt, root.string(), homeShare},
        {std::string(), root.string(), homeShare},
        {std::string ("relative/xdg"), root.string(), homeShare},
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::string(), std::nullopt},
        {std::string ("relative/xdg"), std::string ("relative/home"), std::nullopt},
    };

    for (const auto& c : cases)
    {
        // Both variables are set for each case, so nothing carries over from the one before.
        home.set ("XDG_DATA_HOME", c.xdgDataHome);
        home.set ("HOME", c.homeFolder);
        EXPECT_EQ (applicationDataFolder(), c.expected)
            << "XDG_DATA_HOME=" << c.xdgDataHome.value_or ("(unset)") << " HOME=" << c.homeFolder.value_or ("(unset)");
    }
    EXPECT_FALSE (std::filesystem::exists (homeShare)) << "the folder is named, not created";
}

// An absolute path in the variable is taken as it is. Unset, empty and relative values give the
// same answer as applicationDataFolder, which is asked again each time, so the comparison holds on
// either system.
TEST (Folders, LocalApplicationDataFallsBackToTheRoamingFolder)
{
    ScratchHome home;
    const auto root = home.path();
    const bool windows = std::string_view (operatingSystemName()) == "Windows";
    const auto variable = windows ? "LOCALAPPDATA" : "XDG_CACHE_HOME";

    home.set (variable, (root / "local").string());
    EXPECT_EQ (localApplicationDataFolder(), root / "local");
    for (const auto& unusable :
         {std::optional<std::string>(), std::optional<std::string> (""), std::optional<std::string> ("relative/local")})
    {
        home.set (variable, unusable);
        EXPECT_EQ (localApplicationDataFolder(), applicationDataFolder()) << unusable.value_or ("(unset)");
    }
    EXPECT_FALSE (std::filesystem::exists (root / "local")) << "the folder is named, not created";
}
