/*
 * Checks the file side of user presets: where their folder is, how a file gets its extension, how
 * the folder is listed and searched, and how a preset is written. Tests that touch the disk work
 * in a scratch home, while those on names and lookup use paths that need not exist. Writing goes
 * through a temporary file that is moved over the target, so a failed write has to leave both the
 * target and the folder as they were.
 */
#include "state/PresetFiles.h"
#include "rig/ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Brennick::State;

namespace
{
// Goes through UTF-8, so a home path with non-ASCII characters comes through intact.
juce::File folderOf (const ScratchHome& home)
{
    return juce::File (juce::String::fromUTF8 (home.path().u8string().c_str()));
}

// Keeps the order it is given, so one string comparison checks both the content and the order of a
// list.
juce::String namesOf (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& file : files)
        names.add (file.getFileName());
    return names.joinIntoString (" ");
}

// The name is the one thing that differs between these trees, so it tells which write ended up in
// a file.
juce::ValueTree smallPreset (const juce::String& name)
{
    return juce::ValueTree ("PARAMETERS").setProperty ("presetName", name, nullptr);
}
}

TEST (PresetFiles, LiveInTheRoamingApplicationDataFolder)
{
    const ScratchHome home;
    EXPECT_EQ (presetsFolder(), folderOf (home).getChildFile ("data/BrennickWrapper/Presets"));

    ScratchHome homeless;
    // Both variables have to go: with XDG_DATA_HOME alone unset, the data folder would be derived
    // from HOME.
    homeless.set ("XDG_DATA_HOME", std::nullopt);
    homeless.set ("HOME", std::nullopt);
    EXPECT_EQ (presetsFolder(), juce::File()) << "nothing is ever written relative to the working directory";
}

TEST (PresetFiles, GiveEveryNameThePresetExtensionInAnyCase)
{
    const juce::File folder ("/p");
    // An extension that already matches keeps its letter case. Otherwise just the last extension
    // is replaced, so a.b.c becomes a.b.brennick.
    const struct
    {
        const char* given;
        const char* expected;
    } cases[] = {
        {"a.brennick", "a.brennick"}, {"a.BRENNICK", "a.BRENNICK"}, {"a.BreNNick", "a.BreNNick"},
        {"a.xml", "a.brennick"},      {"a", "a.brennick"},          {"a.b.c", "a.b.brennick"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ (ensurePresetExtension (folder.getChildFile (given)).getFileName(), expected) << given;
}

TEST (PresetFiles, ListTheFolderItselfSortedAsUpperCaseWithoutTheDefault)
{
    const ScratchHome home;
    const auto folder = folderOf (home).getChildFile ("presets");
    EXPECT_TRUE (listUserPresets (folder).isEmpty()) << "a folder that does not exist lists nothing";
    ASSERT_TRUE (folder.createDirectory());

    // The exact name __default__ is left out, yet __DEFAULT__ is listed, so that check minds case
    // while the extension check does not. The two are separate files only on a file system that
    // tells case apart.
    for (const auto* name : {"b.brennick", "ab.brennick", "a_.brennick", "Ac.brennick", "__default__.brennick",
                             "__DEFAULT__.brennick", ".hidden.brennick", "loud.BRENNICK", "notes.txt"})
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
    // A folder named like a preset is not listed, and neither is the preset inside it, because the
    // search does not descend.
    ASSERT_TRUE (folder.getChildFile ("sub.brennick").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("sub.brennick/inner.brennick").replaceWithText ("x"));

    // Upper-cased, "_" sorts after the letters: "AB" < "AC" < "A_".
    EXPECT_EQ (namesOf (listUserPresets (folder)),
               ".hidden.brennick ab.brennick Ac.brennick a_.brennick b.brennick loud.BRENNICK __DEFAULT__.brennick");
}

TEST (PresetFiles, FindTheExactPathBeforeOneThatDiffersInCase)
{
    const juce::File folder ("/p");
    // The two differ in case alone. An exact match at index 1 wins over the looser one at index 0,
    // and WARM, which has no exact match, gets the first loose one.
    const juce::Array<juce::File> presets{folder.getChildFile ("Warm.brennick"), folder.getChildFile ("warm.brennick")};
    EXPECT_EQ (findPresetFile (presets, folder.getChildFile ("warm.brennick")), 1);
    EXPECT_EQ (findPresetFile (presets, folder.getChildFile ("WARM.brennick")), 0);
    EXPECT_EQ (findPresetFile (presets, folder.getChildFile ("cold.brennick")), -1);
}

TEST (PresetFiles, ReplaceTheTargetWholeOrLeaveItAsItWas)
{
    const ScratchHome home;
    const auto folder = folderOf (home).getChildFile ("deep/er/presets");
    const auto target = folder.getChildFile ("Warm.brennick");

    ASSERT_TRUE (writePresetFile (target, smallPreset ("one"))) << "the folder is made with its parents";
    // The target exists this time, so the write has to replace it and not merely create it.
    ASSERT_TRUE (writePresetFile (target, smallPreset ("two")));
    EXPECT_TRUE (target.loadFileAsString().contains ("presetName=\"two\""));

    // The target's place is taken by a folder with something in it: the move over it fails, nothing is left behind.
    const auto blocked = folder.getChildFile ("Blocked.brennick");
    ASSERT_TRUE (blocked.getChildFile ("inside").createDirectory());
    EXPECT_FALSE (writePresetFile (blocked, smallPreset ("three")));
    EXPECT_TRUE (blocked.isDirectory());

    // A file stands where the folder should be: the temporary file cannot be opened.
    const auto notAFolder = folderOf (home).getChildFile ("file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    EXPECT_FALSE (writePresetFile (notAFolder.getChildFile ("A.brennick"), smallPreset ("four")));
    // An empty File names no path, so there is nowhere to write and the call has to report
    // failure.
    EXPECT_FALSE (writePresetFile (juce::File(), smallPreset ("five")));

    // Folders are included because Blocked.brennick is one. The search promises no order, hence
    // the sort before the comparison.
    auto left = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    std::sort (left.begin(), left.end());
    EXPECT_EQ (namesOf (left), "Blocked.brennick Warm.brennick") << "no temporary file is left over";
    // The failed writes went to other targets and must not have touched this one.
    EXPECT_TRUE (target.loadFileAsString().contains ("presetName=\"two\""));
}
