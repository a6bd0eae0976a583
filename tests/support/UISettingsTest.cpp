/*
 * Runs the UI settings functions against real XML files. Apart from the check of the default
 * location, each test has a folder of its own, puts a file there or leaves it out, and passes its
 * path to the getters and setters. Getters answer a default when the file gives no usable value,
 * and setters report whether the value was saved. A setter works on what the file already holds,
 * so the order of writes within a test matters.
 */
#include "support/UISettings.h"

#include <gtest/gtest.h>

#include <string>

namespace UiSettings = Brennick::UI::UiSettings;

namespace
{
/** A settings file of its own under the scratch home, removed afterwards. */
struct SettingsFolder
{
    // Makes only the outer folder. BrennickWrapper below it is left to write() or to a setter, so
    // creating it is tested too.
    SettingsFolder() { folder.createDirectory(); }
    ~SettingsFolder() { folder.deleteRecursively(); }

    juce::File file() const { return folder.getChildFile ("BrennickWrapper").getChildFile ("ui_settings.xml"); }
    void write (const juce::String& text) const
    {
        file().getParentDirectory().createDirectory();
        // Plain UTF-8 with no byte order mark, and the null line ending leaves line breaks as
        // given, so the file holds exactly the text passed in.
        ASSERT_TRUE (file().replaceWithText (text, false, false, nullptr));
    }

    // The random number keeps the folders of separate tests and runs apart.
    juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getChildFile ("settings-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
};
}

TEST (UiSettings, LiveUnderTheRoamingApplicationDataFolder)
{
    const auto file = UiSettings::getSettingsFile();
    EXPECT_EQ (file.getFileName(), "ui_settings.xml");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "BrennickWrapper");
    EXPECT_TRUE (file.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)))
        << "the tests' scratch home holds the application-data folder";
}

TEST (UiSettings, KeepBothValuesAndUnknownAttributesAcrossWrites)
{
    const SettingsFolder settings;
    EXPECT_FLOAT_EQ (UiSettings::getUiScale (settings.file()), 1.0f) << "no file reads as defaults";
    // With no stored value the getter hands back the default it was given. The later check passes
    // false, so the true it gets must come from the file.
    EXPECT_TRUE (UiSettings::getHostUndoEchoSuppress (settings.file(), true));

    // Stands for a file with an attribute this code does not know. Both setters have to load it,
    // change their own value and write the rest back.
    settings.write ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<UISettings fromNewerBuild=\"kept\"/>\r\n");
    ASSERT_TRUE (UiSettings::setUiScale (settings.file(), 2.25f));
    ASSERT_TRUE (UiSettings::setHostUndoEchoSuppress (settings.file(), true));

    EXPECT_FLOAT_EQ (UiSettings::getUiScale (settings.file()), 2.25f);
    EXPECT_TRUE (UiSettings::getHostUndoEchoSuppress (settings.file(), false));
    const auto text = settings.file().loadFileAsString();
    EXPECT_TRUE (text.contains ("fromNewerBuild=\"kept\""));
    EXPECT_TRUE (text.contains ("hostUndoEchoSuppress_v2=\"1\""));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    ASSERT_TRUE (UiSettings::setUiScale (settings.file(), 10.0f));
    EXPECT_FLOAT_EQ (UiSettings::getUiScale (settings.file()), 4.5f) << "a scale is saved held to its range";
}

TEST (UiSettings, ReadAScaleThatIsNotALegalNumberAsOne)
{
    const SettingsFolder settings;
    // A number in the file that is out of range is not moved to the nearest limit: 9 reads as 1.0,
    // not 4.5. That differs from setUiScale, which turns 10 into 4.5 before it saves.
    for (const auto& [text, expected] : {std::pair<const char*, float>{"9", 1.0f},
                                         {"0.5", 1.0f},
                                         {"abc", 1.0f},
                                         {"nan", 1.0f},
                                         {"4.5", 4.5f},
                                         {"0.8", 0.8f}})
    {
        settings.write (juce::String ("<UISettings uiScale=\"") + text + "\"/>");
        EXPECT_FLOAT_EQ (UiSettings::getUiScale (settings.file()), expected) << text;
    }
}

TEST (UiSettings, ReadADamagedOrForeignFileAsDefaultsAndReplaceItOnTheNextWrite)
{
    const SettingsFolder settings;
    // A hostile file is refused before the parser sees it: entities that expand, or elements nested to the stack's end.
    const std::string expanding = "<!DOCTYPE UISettings [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
                                  "<UISettings uiScale=\"2\" hostUndoEchoSuppress_v2=\"1\" note=\"&b;\"/>";
    std::string deep = "<UISettings uiScale=\"2\" hostUndoEchoSuppress_v2=\"1\">";
    for (int level = 0; level < 100000; ++level)
        deep += "<a>";
    for (int level = 0; level < 100000; ++level)
        deep += "</a>";
    deep += "</UISettings>";
    // `Other` is well-formed XML with a legal scale; only its root name makes it foreign.
    for (const auto& damaged :
         {juce::String ("<?xml version=\"1.0\"?>\n<UISett"), juce::String(), juce::String ("not xml at all"),
          juce::String ("<Other uiScale=\"2\"/>"), juce::String (expanding), juce::String (deep)})
    {
        settings.write (damaged);
        // The message is cut to 80 characters because the nested file is about 700,000 long.
        EXPECT_FLOAT_EQ (UiSettings::getUiScale (settings.file()), 1.0f) << damaged.substring (0, 80);
        EXPECT_FALSE (UiSettings::getHostUndoEchoSuppress (settings.file(), false)) << damaged.substring (0, 80);
        EXPECT_EQ (settings.file().loadFileAsString(), damaged) << "reading never rewrites";

        ASSERT_TRUE (UiSettings::setHostUndoEchoSuppress (settings.file(), true));
        const auto tree = UiSettings::load (settings.file());
        ASSERT_TRUE (tree.isValid());
        // Nothing is rescued from the refused file: the scale of 2 that some of these texts carry
        // must not turn up beside the new value.
        EXPECT_EQ (tree.getNumProperties(), 1) << "the new file holds only what was set";
        EXPECT_TRUE (UiSettings::getHostUndoEchoSuppress (settings.file(), false));
    }
}

TEST (UiSettings, ReportAWriteThatFailedAndLeaveTheOldFileAlone)
{
    const SettingsFolder settings;
    {
        // The settings folder's name is taken by a file: nothing can be created below it.
        settings.folder.getChildFile ("BrennickWrapper").replaceWithText ("in the way");
        EXPECT_FALSE (UiSettings::setUiScale (settings.file(), 2.0f));
        EXPECT_FALSE (UiSettings::setHostUndoEchoSuppress (settings.file(), true));
        // The next block needs this name for a folder.
        settings.folder.getChildFile ("BrennickWrapper").deleteFile();
    }
    {
        // Creates a folder at the path of the settings file itself.
        ASSERT_TRUE (settings.file().createDirectory());
        // With something inside, the folder cannot go by a plain removal, which works only on an
        // empty one.
        ASSERT_TRUE (settings.file().getChildFile ("keeps the folder").replaceWithText ("x"));
        EXPECT_FALSE (UiSettings::setUiScale (settings.file(), 2.0f)) << "a folder in the way is not replaced";
        EXPECT_TRUE (settings.file().isDirectory());
        EXPECT_FLOAT_EQ (UiSettings::getUiScale (settings.file()), 1.0f);
    }
    // An empty juce::File is refused like any other path that cannot be written.
    EXPECT_FALSE (UiSettings::setUiScale (juce::File(), 2.0f)) << "no application-data folder: nothing is saved";
}
