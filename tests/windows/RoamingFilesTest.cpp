#include "plugin/BrennickWrapperAudioProcessor.h"
#include "state/PresetFiles.h"
#include "state/PresetManager.h"
#include "support/SupportLog.h"
#include "support/UISettings.h"

#include <gtest/gtest.h>

// windows.h first: the shell header builds on it.
#include <windows.h>

#include <shlobj.h>

namespace
{
juce::File roamingFolder()
{
    wchar_t folder[MAX_PATH] = {};
    if (! SHGetSpecialFolderPathW (nullptr, folder, CSIDL_APPDATA, FALSE))
        return {};
    return juce::File (juce::String (folder));
}
}

// Everything the plug-in keeps for the user lives in one folder under the roaming application data, so that it
// follows a roaming profile: the presets, the editor's settings and the support log.
TEST (WindowsFolders, PresetsSettingsAndTheLogLandUnderTheRoamingApplicationDataFolder)
{
    const auto roaming = roamingFolder();
    ASSERT_TRUE (roaming.getFullPathName().endsWithIgnoreCase ("AppData\\Roaming")) << roaming.getFullPathName();
    const auto home = roaming.getChildFile ("BrennickWrapper");
    EXPECT_EQ (Brennick::State::presetsFolder(), home.getChildFile ("Presets"));
    EXPECT_EQ (Brennick::UI::UiSettings::getSettingsFile(), home.getChildFile ("ui_settings.xml"));
    EXPECT_EQ (Brennick::supportLogFolder(), home.getChildFile ("logs"));

    BrennickWrapperAudioProcessor processor;
    const auto preset = home.getChildFile ("Presets\\Roaming Check.brennick");
    preset.deleteFile();
    ASSERT_TRUE (processor.presetManager()->saveUserPreset (preset, "Roaming Check"));
    EXPECT_TRUE (preset.existsAsFile());
    processor.presetManager()->refreshUserPresetList();
    EXPECT_TRUE (processor.presetManager()->getUserPresets().contains (preset));

    ASSERT_TRUE (Brennick::UI::UiSettings::setUiScale (1.25f));
    EXPECT_TRUE (home.getChildFile ("ui_settings.xml").existsAsFile());
    EXPECT_FLOAT_EQ (Brennick::UI::UiSettings::getUiScale(), 1.25f);

    const juce::String marker ("roaming check " + juce::String (juce::Random::getSystemRandom().nextInt64()));
    Brennick::logSupportLine (marker);
    EXPECT_TRUE (home.getChildFile ("logs\\support.log").loadFileAsString().contains (marker));
}
