/*
 * Drives PresetManager on a real parameter state together with an undo history, an unconnected
 * link and scripted change transactions. A load takes a factory entry, a file or pasted settings,
 * applies the tree within a transaction, then updates the current name, index and modified mark
 * and publishes them to the link. The mark comes from comparing a hash of the live values with the
 * one kept from the load or save. Refused and failed operations have to leave all of this
 * unchanged. Some tests call the apply functions and the transaction token directly, without a
 * manager.
 */
#include "state/PresetManager.h"

#include "link/IpcCoordinator.h"
#include "parameters/ParameterStateRig.h"
#include "rig/ScratchHome.h"
#include "state/FactoryPresets.h"
#include "state/HistoryController.h"
#include "state/PresetApply.h"
#include "state/PresetDocument.h"
#include "state/PresetFiles.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using Brennick::Param;
using Brennick::Testing::LayoutProcessor;
using namespace Brennick::State;

namespace
{
/** A processor's change transactions that grant, refuse or go stale as the test says, and count what happened. */
struct ScriptedTransactions final : ChangeTransactions
{
    // Both 32-bit halves are non-zero, so a token cut down to 32 bits would arrive as 7, match
    // nothing and leave the counters at 0.
    static constexpr std::uint64_t openToken = (std::uint64_t{3} << 32) | 7u;

    std::uint64_t beginChangeTransaction() override
    {
        ++begun;
        // A token of 0 is how a refusal is reported.
        return refuse ? 0 : openToken;
    }
    // An end that checks the values counts as aborted and one that does not counts as released.
    // The comparison adds 1 for the right token and 0 for any other, so a wrong token shows up as
    // a missing count.
    bool commitChangeTransaction (std::uint64_t token, bool verifyValues) override
    {
        (verifyValues ? aborted : released) += token == openToken;
        return true;
    }
    // When stale is set the commit fails and is not counted, as if the values had changed since
    // the transaction began.
    bool commitRecallTransaction (std::uint64_t token) override
    {
        recalls += token == openToken && ! stale;
        return ! stale;
    }

    // With refuse set no transaction starts at all; with stale set one starts, but its commit as a
    // recall fails.
    bool refuse = false;
    bool stale = false;
    int begun = 0, recalls = 0, aborted = 0, released = 0;
};

/** One instance's presets on a real parameter state and an unconnected link, in a scratch home of its own. */
struct PresetRig
{
    // The manager is built in the body, when the members it gets pointers to already exist.
    PresetRig() { presets.emplace (processor.parameters, &history, &link, &transactions); }

    float value (Param param) const { return liveRealValue (processor.parameter (param)); }
    void set (Param param, float realValue)
    {
        auto& parameter = processor.parameter (param);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (realValue));
    }
    juce::File folder() const { return presetsFolder(); }
    // Writes the raw text without going through the manager, so a test can store content that a
    // save would not produce. The folder is made first, as a fresh home may not have it.
    juce::File writeFile (const juce::String& name, const juce::String& text) const
    {
        const auto file = folder().getChildFile (name);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }
    juce::var list() const { return presets->getPresetListJson(); }
    // What the link holds for the peer. It can lag behind the manager's own state, so tests check
    // the two separately.
    Brennick::PresetSharedState published() const { return link.presetState(); }

    // Declared first, so the preset folder already points into the scratch home when the other
    // members are built, and the home outlives them.
    ScratchHome home;
    LayoutProcessor processor;
    IpcCoordinator link{processor.parameters};
    ScriptedTransactions transactions;
    HistoryController history;
    // Declared last and so destroyed first, while the history, link and transactions it points to
    // still exist.
    std::optional<PresetManager> presets;
};

// The result is used as a C string, so it relies on the id's text being null-terminated.
const char* id (Param param)
{
    return Brennick::idOf (param).data();
}
}

TEST (PresetManager, StartsAtACleanInitAndListsTheFactoryPresetsFirst)
{
    PresetRig rig;
    rig.writeFile ("Mine.brennick", "<PARAMETERS/>");
    // The file was written behind the manager's back, after it was built, so it takes a refresh to
    // bring it into the list.
    rig.presets->refreshUserPresetList();

    const auto list = rig.list();
    const auto* items = list["items"].getArray();
    // Six factory presets and one user file. The index runs on through both sections, so the first
    // user preset has index 6.
    ASSERT_EQ (items->size(), 7);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ ((*items)[i]["sec"].toString(), "factory");
        EXPECT_EQ ((*items)[i]["name"].toString(), getFactoryPresets()[(size_t)i].displayName);
        EXPECT_EQ (static_cast<int> ((*items)[i]["index"]), i);
    }
    EXPECT_EQ ((*items)[6]["sec"].toString(), "user");
    EXPECT_EQ ((*items)[6]["name"].toString(), "Mine");
    EXPECT_EQ (static_cast<int> ((*items)[6]["index"]), 6);
    EXPECT_EQ (list["currentName"].toString(), "Init");
    EXPECT_EQ (static_cast<int> (list["currentIndex"]), 0);
    EXPECT_FALSE (static_cast<bool> (list["dirty"]));
    // After the name come the modified mark, whether it is a factory preset, and the index.
    EXPECT_EQ (rig.published(), (Brennick::PresetSharedState{"Init", false, true, 0}));
}

TEST (PresetManager, EditsSetAndClearTheModifiedMark)
{
    PresetRig rig;
    ASSERT_TRUE (rig.presets->loadPresetAtIndex (1));
    EXPECT_FALSE (rig.presets->isPresetDirty());
    // The mark follows from the live values and not from the fact that an edit took place, which
    // is why setting the gain back to 0 clears it.
    rig.set (Param::gainInS, 1.5f);
    EXPECT_TRUE (rig.presets->isPresetDirty());
    rig.set (Param::gainInS, 0.0f);
    EXPECT_FALSE (rig.presets->isPresetDirty()) << "back at the exact loaded value";

    // The last argument is the saved hash, and 0 stands for none. There is then nothing to compare
    // with, so even a 9 dB edit leaves the mark off.
    rig.presets->setCurrentPreset ("From The Project", 2, true, 0);
    rig.set (Param::gainInS, 9.0f);
    EXPECT_FALSE (rig.presets->isPresetDirty()) << "without a saved hash nothing reads as modified";
}

TEST (PresetManager, SavesUserPresetsInListOrderAndStepsAndReloadsThem)
{
    PresetRig rig;
    rig.set (Param::gainInL, 2.0f);
    // With an empty name, the preset is named after its file. The missing extension is added here,
    // and the .xml of the next save is replaced.
    ASSERT_TRUE (rig.presets->saveUserPreset (rig.folder().getChildFile ("Zeta"), {}));
    rig.set (Param::gainInL, -4.0f);
    ASSERT_TRUE (rig.presets->saveUserPreset (rig.folder().getChildFile ("Ärger über Öl ✓.xml"), {}));
    EXPECT_EQ (rig.presets->getCurrentName(), "Ärger über Öl ✓");
    rig.set (Param::gainInL, 1.0f);
    // A given name is trimmed before use. It becomes the current name, while the list goes on
    // showing the file's own name, "alpha".
    ASSERT_TRUE (rig.presets->saveUserPreset (rig.folder().getChildFile ("alpha.BRENNICK"), "  Alpha  "));

    const auto list = rig.list();
    const auto* items = list["items"].getArray();
    // Six factory presets plus three saved files give indices 0 to 8.
    ASSERT_EQ (items->size(), 9);
    EXPECT_EQ ((*items)[6]["name"].toString(), "alpha");
    EXPECT_EQ ((*items)[7]["name"].toString(), "Zeta");
    EXPECT_EQ ((*items)[8]["name"].toString(), "Ärger über Öl ✓") << "non-ASCII letters sort after ASCII ones";
    EXPECT_EQ (rig.presets->getCurrentName(), "Alpha");
    EXPECT_EQ (rig.presets->getCurrentPresetIndex(), 6) << "a new file goes in sorted order and becomes current";
    EXPECT_EQ (rig.published(), (Brennick::PresetSharedState{"Alpha", false, false, 6}));

    // From 6, two steps lead to 8, the last entry.
    ASSERT_TRUE (rig.presets->stepPreset (+2));
    EXPECT_EQ (rig.presets->getCurrentName(), "Ärger über Öl ✓");
    EXPECT_FLOAT_EQ (rig.value (Param::gainInL), -4.0f);
    ASSERT_TRUE (rig.presets->stepPreset (+1));
    EXPECT_EQ (rig.presets->getCurrentPresetIndex(), 0) << "the last entry wraps to the first";
    EXPECT_EQ (rig.presets->getCurrentName(), "Init");
    ASSERT_TRUE (rig.presets->stepPreset (-1));
    EXPECT_EQ (rig.presets->getCurrentPresetIndex(), 8) << "the first steps back to the last";
    // From 8 the sum is (8 - 20 + 9) % 9, which is -3 in C++ and so no valid index. The smallest
    // int leads to -3 as well.
    EXPECT_FALSE (rig.presets->stepPreset (-20)) << "a step back past the whole list and more fails";
    EXPECT_FALSE (rig.presets->stepPreset (std::numeric_limits<int>::min()));
    ASSERT_TRUE (rig.presets->stepPreset (std::numeric_limits<int>::max())) << "no step overflows the sum";
    // The 8ll makes the sum 64 bits wide. It comes to 2147483664, a multiple of 9, so the step
    // lands on index 0.
    EXPECT_EQ (rig.presets->getCurrentPresetIndex(), (8ll + std::numeric_limits<int>::max() + 9) % 9);
    // Returns to the last entry, because the save further down has to hit the current file. Index
    // 9 is one past the end and is refused.
    ASSERT_TRUE (rig.presets->loadPresetAtIndex (8));
    EXPECT_FALSE (rig.presets->loadPresetAtIndex (9));

    rig.set (Param::gainInL, 0.5f);
    ASSERT_TRUE (rig.presets->saveUserPreset (rig.folder().getChildFile ("Ärger über Öl ✓.brennick"), {}));
    EXPECT_EQ (rig.presets->getCurrentPresetIndex(), 8) << "saving over the current file keeps its place";
    // Loads by path instead of by index and gets the 2.0 saved at the start, so the later saves
    // went to their own files.
    ASSERT_TRUE (rig.presets->loadUserPresetFile (rig.folder().getChildFile ("Zeta.brennick")));
    EXPECT_FLOAT_EQ (rig.value (Param::gainInL), 2.0f);
    // The 0.5 has to come from disk, since loading Zeta has set the live gain to 2.0 in between.
    ASSERT_TRUE (rig.presets->loadPresetAtIndex (8));
    EXPECT_FLOAT_EQ (rig.value (Param::gainInL), 0.5f);
    EXPECT_FALSE (rig.presets->isPresetDirty());

    // The current name outlives its file while the index drops to 0, so index 0 does not prove
    // that Init is the current preset.
    rig.folder().getChildFile ("Ärger über Öl ✓.brennick").deleteFile();
    rig.presets->refreshUserPresetList();
    EXPECT_EQ (rig.presets->getCurrentPresetIndex(), 0) << "a current file that left the list reads as index 0";
    EXPECT_EQ (rig.list()["currentName"].toString(), "Ärger über Öl ✓");
}

TEST (PresetManager, RefusesABadFileOrAFailedWriteWithNothingChanged)
{
    PresetRig rig;
    // Starts from an edited factory preset, so that name, index, modified mark and hash all differ
    // from a fresh manager's and an unwanted reset would show.
    ASSERT_TRUE (rig.presets->loadFactoryPreset (3));
    rig.set (Param::gainInL, 3.0f);
    const auto hash = rig.presets->computeStateHash();
    const auto undoSteps = rig.history.getUndoManager().getNumActionsInCurrentTransaction();
    const auto published = rig.published();
    // Well-formed XML with a valid root and nothing but blanks inside, so its size is what gets it
    // refused.
    const auto bigFile = "<PARAMETERS>" + juce::String::repeatedString (" ", 70000) + "</PARAMETERS>";

    // The texts take turns in one file. They cover broken XML, a format version that is too new, a
    // wrong root name, a DOCTYPE, excessive size and an empty file.
    for (const auto& text : {juce::String ("not xml"), juce::String ("<PARAMETERS presetFormatVersion=\"2\"/>"),
                             juce::String ("<PARAMS><PARAM id=\"gainInL\" value=\"1\"/></PARAMS>"),
                             juce::String ("<!DOCTYPE PARAMETERS><PARAMETERS/>"), bigFile, juce::String()})
        EXPECT_FALSE (rig.presets->loadUserPresetFile (rig.writeFile ("Bad.brennick", text))) << text.substring (0, 40);
    EXPECT_FALSE (rig.presets->loadUserPresetFile (rig.folder().getChildFile ("Missing.brennick")));
    // A folder given in place of a file has to fail like the missing file above it.
    EXPECT_FALSE (rig.presets->loadUserPresetFile (rig.folder()));
    // An empty tree has no settings to paste, and the name that comes with it must not be taken
    // over either.
    EXPECT_FALSE (rig.presets->pasteSettings ({}, "x"));

    // A folder with something in it stands at the target, so the finished file cannot be moved
    // into place.
    const auto blocked = rig.folder().getChildFile ("Blocked.brennick");
    ASSERT_TRUE (blocked.getChildFile ("inside").createDirectory());
    EXPECT_FALSE (rig.presets->saveUserPreset (blocked, "Blocked"));
    // A name of blanks is empty once trimmed. It is refused, whereas a name left out altogether
    // falls back to the file name.
    EXPECT_FALSE (rig.presets->saveUserPreset (rig.folder().getChildFile ("Blank"), "   "));

    EXPECT_EQ (rig.presets->computeStateHash(), hash);
    EXPECT_EQ (rig.presets->getCurrentName(), "Side Push +4");
    EXPECT_EQ (rig.presets->getCurrentPresetIndex(), 3);
    EXPECT_TRUE (rig.presets->isPresetDirty());
    EXPECT_EQ (rig.history.getUndoManager().getNumActionsInCurrentTransaction(), undoSteps);
    EXPECT_EQ (rig.published(), published);
    // Bad.brennick does lie in the folder, but the list has not been refreshed, and neither a
    // refused load nor a failed save may add an entry.
    EXPECT_TRUE (rig.presets->getUserPresets().isEmpty());
}

TEST (PresetManager, NeverTakesAGroupOrRoleFromAPreset)
{
    // Group Q and role 2 differ from the live B and 1 set below, so the result shows which side
    // the values came from.
    const auto text = juce::String ("<PARAMETERS ipcGroup=\"Q\" ipcRole=\"2\"><PARAM id=\"gainInL\" value=\"1\"/>"
                                    "</PARAMETERS>");
    {
        PresetRig rig;
        ASSERT_TRUE (rig.presets->loadUserPresetFile (rig.writeFile ("G.brennick", text)));
        EXPECT_FALSE (rig.processor.parameters.state.hasProperty ("ipcGroup")) << "a live tree without one";
        EXPECT_FALSE (rig.processor.parameters.state.hasProperty ("ipcRole"));
    }
    {
        PresetRig rig;
        // Written straight to the state without an undo manager, so this setup does not become an
        // undo step.
        rig.processor.parameters.state.setProperty ("ipcGroup", "B", nullptr).setProperty ("ipcRole", 1, nullptr);
        ASSERT_TRUE (rig.presets->loadUserPresetFile (rig.writeFile ("G.brennick", text)));
        EXPECT_EQ (rig.processor.parameters.state["ipcGroup"].toString(), "B");
        EXPECT_EQ (static_cast<int> (rig.processor.parameters.state["ipcRole"]), 1);
    }
}

TEST (PresetManager, RecordsEveryLoadAsOneUndoableStepOfItsName)
{
    PresetRig rig;
    // An edit made before the load, which the undo has to bring back along with the old preset
    // name.
    rig.set (Param::gainInM, -2.0f);
    ASSERT_TRUE (rig.presets->loadFactoryPreset (4));
    EXPECT_EQ (rig.history.getUndoManager().getUndoDescription(), "Load Preset M/S First");
    EXPECT_EQ (rig.processor.parameters.state["factoryId"].toString(), "ms-first");
    EXPECT_TRUE (rig.processor.parameters.state["description"].toString().startsWith ("The Mid-Side stage"));

    // One undo takes back the values, the name and the modified mark together and publishes the
    // result, so the peer does not keep showing the undone preset.
    ASSERT_TRUE (rig.history.getUndoManager().undo());
    EXPECT_FLOAT_EQ (rig.value (Param::gainInM), -2.0f);
    EXPECT_EQ (rig.presets->getCurrentName(), "Init");
    EXPECT_TRUE (rig.presets->isPresetDirty()) << "the edit before the load is back, and so is its mark";
    EXPECT_EQ (rig.published(), (Brennick::PresetSharedState{"Init", true, true, 0}));

    ASSERT_TRUE (rig.history.getUndoManager().redo());
    EXPECT_FLOAT_EQ (rig.value (Param::gainInM), 3.0f);
    EXPECT_EQ (rig.presets->getCurrentName(), "M/S First");
    EXPECT_FALSE (rig.presets->isPresetDirty());

    // Names trim alone and carries no version attributes, as pasted settings may be partial.
    juce::ValueTree pasted ("PARAMETERS");
    pasted.appendChild (
        juce::ValueTree ("PARAM").setProperty ("id", id (Param::trim), nullptr).setProperty ("value", 2.0, nullptr),
        nullptr);
    // An empty name falls back to "Clipboard Settings". Pasted settings have no entry in the list,
    // so the index reads 0.
    ASSERT_TRUE (rig.presets->pasteSettings (pasted, {}));
    EXPECT_EQ (rig.presets->getCurrentName(), "Clipboard Settings");
    EXPECT_EQ (rig.presets->getCurrentPresetIndex(), 0);
    EXPECT_FALSE (rig.presets->isPresetDirty());
    EXPECT_FLOAT_EQ (rig.value (Param::gainInM), 3.0f) << "a partial preset keeps what it does not name";
    EXPECT_EQ (rig.history.getUndoManager().getUndoDescription(), "Load Preset Clipboard Settings");
    // The pasted name is kept with its blanks, unlike the name given to a save. The undo
    // description alone is trimmed.
    ASSERT_TRUE (rig.presets->pasteSettings (pasted, "  From Mail "));
    EXPECT_EQ (rig.presets->getCurrentName(), "  From Mail ");
    EXPECT_EQ (rig.history.getUndoManager().getUndoDescription(), "Load Preset From Mail");
}

TEST (PresetManager, AppliesWithinOneTransactionCommittedAsOneRecall)
{
    PresetRig rig;
    ASSERT_TRUE (rig.presets->loadFactoryPreset (1));
    EXPECT_EQ (rig.transactions.begun, 2) << "the load, and the undo step the framework performs at once";
    // Both transactions ended as recalls with the token they were granted; one ended in any other
    // way would show in the sum below.
    EXPECT_EQ (rig.transactions.recalls, 2);
    EXPECT_EQ (rig.transactions.aborted + rig.transactions.released, 0);
}

TEST (PresetManager, ChangesNothingWhenTheProcessorRefusesTheTransaction)
{
    PresetRig rig;
    // Two edits with a new transaction between them give the undo manager steps that it could
    // lose.
    rig.set (Param::gainInL, -1.0f);
    rig.processor.undoManager.beginNewTransaction();
    rig.set (Param::gainInR, -1.0f);
    const auto backup = rig.processor.parameters.copyState();
    // Set after the edits, so that the load is what meets the refusal.
    rig.transactions.refuse = true;

    EXPECT_FALSE (rig.presets->loadFactoryPreset (1));
    EXPECT_TRUE (rig.processor.parameters.copyState().isEquivalentTo (backup));
    EXPECT_TRUE (rig.processor.undoManager.canUndo()) << "the history is untouched";
    EXPECT_EQ (rig.presets->getCurrentName(), "Init");
    // The published mark is still off although two gains were edited, so the edits by themselves
    // have sent nothing to the link.
    EXPECT_EQ (rig.published(), (Brennick::PresetSharedState{"Init", false, true, 0}));
}

TEST (PresetManager, RollsBackAStaleCommitAndAFailingWrite)
{
    // Throws out of the notification for a parameter's new value, which breaks off the apply
    // partway through its writes.
    struct Throwing final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { throw std::runtime_error ("listener failed"); }
        void parameterGestureChanged (int, bool) override {}
    };

    // The two runs fail at different points: a stale commit is found once the values are written,
    // while the throwing listener stops the writing itself.
    for (const bool listenerThrows : {false, true})
    {
        PresetRig rig;
        rig.set (Param::gainInL, -1.5f);
        // Changes a root property as well, so the test shows that the rollback restores more than
        // the parameter values.
        rig.processor.parameters.state.setProperty ("presetName", "Before", nullptr);
        const auto before = rig.processor.parameters.copyState();
        Throwing throwing;
        if (listenerThrows)
            rig.processor.parameter (Param::gainOutL).addListener (&throwing);
        else
            rig.transactions.stale = true;

        auto tree = migratePresetTree (rig.processor.parameters, parsePresetText (getFactoryPresets()[1].text));
        // Puts the live group and role into the tree in place of whatever the preset holds, before
        // the tree becomes the state.
        copyIpcGroupRole (tree, rig.processor.parameters);
        try
        {
            // Called directly because it reports failure by throwing, and the test wants to see
            // which error comes out.
            applyPresetTree (rig.processor.parameters, tree, &rig.transactions, nullptr);
            ADD_FAILURE() << "the apply succeeded";
        }
        catch (const std::exception& error)
        {
            EXPECT_STREQ (error.what(), listenerThrows ? "listener failed" : staleCommitMessage);
        }
        // The listener is destroyed before the rig, so it has to be removed first. It was still
        // attached during the rollback, and gainOutL has to be back at 0 all the same.
        rig.processor.parameter (Param::gainOutL).removeListener (&throwing);

        EXPECT_FLOAT_EQ (rig.value (Param::gainInL), -1.5f);
        EXPECT_FLOAT_EQ (rig.value (Param::gainOutL), 0.0f);
        EXPECT_EQ (rig.processor.parameters.state["presetName"].toString(), "Before");
        EXPECT_FALSE (rig.processor.parameters.state.hasProperty ("factoryId"));
        EXPECT_FALSE (rig.history.getUndoManager().canUndo()) << "the restore clears the history";
        // The failed recall commit did not end the transaction, so the abort had to do it, exactly
        // once.
        EXPECT_EQ (rig.transactions.aborted, 1) << "ended with the value check";
        EXPECT_EQ (rig.transactions.released, 0);
    }
}

TEST (PresetTransactionToken, CommitsOrAbortsOnceAndReleasesWhatIsLeftOpen)
{
    ScriptedTransactions processor;
    {
        // The first commit closes the token. The second commit and the abort both return false,
        // and the counts below show that neither reached the processor.
        PresetTransactionToken token (&processor);
        EXPECT_TRUE (token.commit());
        EXPECT_FALSE (token.commit());
        EXPECT_FALSE (token.abort());
    }
    {
        // Goes out of scope without a commit or an abort, which leaves it to the destructor to end
        // the transaction.
        PresetTransactionToken token (&processor);
    }
    EXPECT_EQ (processor.recalls, 1);
    EXPECT_EQ (processor.released, 1) << "the token left open ends without the value check";

    PresetTransactionToken unowned (nullptr);
    EXPECT_TRUE (unowned.isGranted());
    EXPECT_TRUE (unowned.commit()) << "without a processor there is nothing to hold";
}

TEST (PresetApply, WritesAndReportsEveryMatchedParameterOrOnlyTheChangedOnes)
{
    LayoutProcessor processor;
    juce::ValueTree tree ("PARAMETERS");
    // L and R already are at 0, so M is the one real change. The "nan" is text, as it would be
    // when read from a file.
    for (const auto& [param, value] : {std::pair{Param::gainInL, juce::var (0.0)},
                                       {Param::gainInR, juce::var (0.0)},
                                       {Param::gainInM, juce::var (5.0)},
                                       {Param::gainInS, juce::var ("nan")}})
        tree.appendChild (
            juce::ValueTree ("PARAM").setProperty ("id", id (param), nullptr).setProperty ("value", value, nullptr),
            nullptr);
    // A child without a value is skipped here, while migratePresetTree reads it as 0.
    tree.appendChild (juce::ValueTree ("PARAM").setProperty ("id", id (Param::trim), nullptr), nullptr);
    tree.appendChild (
        juce::ValueTree ("PARAM").setProperty ("id", "noSuch", nullptr).setProperty ("value", 1.0, nullptr), nullptr);

    // With true as the last argument, values equal to the live ones are neither written nor
    // reported, which leaves gainInM.
    EXPECT_EQ (applyTreeValuesWithSource (processor.parameters, tree, ChangeSource::AbLoad, true),
               (juce::StringArray{id (Param::gainInM)}));
    // With false, equal values count too, including gainInM, which the call above has already set
    // to 5. The ids come in the order of the tree.
    EXPECT_EQ (applyTreeValuesWithSource (processor.parameters, tree, ChangeSource::PresetLoad, false),
               (juce::StringArray{id (Param::gainInL), id (Param::gainInR), id (Param::gainInM)}));
    EXPECT_FLOAT_EQ (liveRealValue (processor.parameter (Param::gainInS)), 0.0f) << "NaN names no value";
}

TEST (PresetManager, FollowsThePeersPresetAndItsModifiedMark)
{
    PresetRig rig;
    // Takes over the peer's name, mark and index without loading any values, so the mark cannot
    // come from a comparison here.
    rig.presets->restorePresetMeta ({"Drive the Chain +6", true, true, 1});
    EXPECT_EQ (rig.presets->getCurrentName(), "Drive the Chain +6");
    EXPECT_EQ (rig.presets->getCurrentPresetIndex(), 1);
    EXPECT_TRUE (rig.presets->isPresetDirty()) << "the peer's mark holds even for equal values";
    EXPECT_EQ (rig.published(), (Brennick::PresetSharedState{"Init", false, true, 0})) << "nothing is sent back";

    // Index 40 lies outside the list and reads as 0, while the name is kept although no preset
    // here has it.
    rig.presets->restorePresetMeta ({"Gone", false, false, 40});
    EXPECT_EQ (rig.presets->getCurrentPresetIndex(), 0);
    EXPECT_FALSE (rig.presets->isPresetDirty());
    // A state without a name must not blank out the current one.
    rig.presets->restorePresetMeta ({"", true, true, 2});
    EXPECT_EQ (rig.presets->getCurrentName(), "Gone");
}

TEST (PresetManager, KeepsTheLiveRootWithinItsBudgetAcrossManyLoads)
{
    PresetRig rig;
    const auto filler = juce::String::repeatedString ("x", 4000);
    // Each load brings an attribute with a new name, so 40 times 4000 characters would pile up if
    // the live root kept them all.
    for (int i = 0; i < 40; ++i)
    {
        // The remainder keeps the gain between 0 and 19, inside its range. The last load has i =
        // 39 and sets 19.
        const auto text = "<PARAMETERS presetName=\"P" + juce::String (i) + "\" extra" + juce::String (i) + "=\"" +
                          filler + "\"><PARAM id=\"gainInL\" value=\"" + juce::String (i % 20) + "\"/></PARAMETERS>";
        ASSERT_TRUE (rig.presets->loadUserPresetFile (rig.writeFile ("P.brennick", text)));
    }
    EXPECT_EQ (rig.presets->getCurrentName(), "P39") << "a preset's own attributes always land";
    EXPECT_FLOAT_EQ (rig.value (Param::gainInL), 19.0f);
    EXPECT_EQ (rig.processor.parameters.state["presetName"].toString(), "P39");

    juce::MemoryOutputStream saved;
    rig.processor.parameters.copyState().writeToStream (saved);
    // The stream holds the parameter children as well as the root's attributes, so the bound
    // allows 4096 bytes on top of the budget.
    EXPECT_LT (saved.getDataSize(), (size_t)liveRootAttributeBudgetBytes + 4096);
    EXPECT_TRUE (rig.processor.parameters.state.hasProperty ("extra0")) << "nothing already there is removed";
}
