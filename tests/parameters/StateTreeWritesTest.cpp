/*
 * Checks the two ways of writing parameter values into the state tree.
 * setParameterValueInStateTree writes one given value without undo, and applyStateTree copies what
 * the parameters hold now, with undo if ids are listed and without it if the list is empty. The
 * tests set parameters first and then compare the tree, which stores real values.
 */
#include "parameters/StateTreeWrites.h"

#include "parameters/ParameterStateRig.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Brennick;
using namespace Brennick::State;

namespace
{
juce::String idText (Param param)
{
    return juce::String (idOf (param).data());
}

double nodeValue (Testing::LayoutProcessor& rig, Param param)
{
    return rig.parameters.state.getChildWithProperty ("id", idText (param)).getProperty ("value");
}

// Keeps its own ValueTree because JUCE calls only the listeners of the object they were added to.
// Watching the root also catches changes in its child nodes.
struct PropertyChangeCounter final : juce::ValueTree::Listener
{
    explicit PropertyChangeCounter (juce::ValueTree watched)
        : tree (std::move (watched))
    {
        tree.addListener (this);
    }
    ~PropertyChangeCounter() override { tree.removeListener (this); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }

    juce::ValueTree tree;
    int changes = 0;
};
}

TEST (SetParameterValueInStateTree, WritesOnlyChangesAndOnlyOnTheMessageThread)
{
    Testing::LayoutProcessor rig;
    PropertyChangeCounter counter (rig.parameters.state);

    setParameterValueInStateTree (rig.parameters, idText (Param::trim), 0.0f);
    EXPECT_EQ (counter.changes, 0);

    std::thread ([&] { setParameterValueInStateTree (rig.parameters, idText (Param::trim), 6.0f); }).join();
    EXPECT_EQ (nodeValue (rig, Param::trim), 0.0);

    // This is the one write that counts: the first repeated the value already there, and the one
    // from the other thread was dropped.
    setParameterValueInStateTree (rig.parameters, idText (Param::trim), 6.0f);
    EXPECT_EQ (nodeValue (rig, Param::trim), 6.0);
    EXPECT_EQ (counter.changes, 1);

    setParameterValueInStateTree (rig.parameters, "noSuchParameter", 6.0f);
    EXPECT_FALSE (rig.parameters.state.getChildWithProperty ("id", "noSuchParameter").isValid());
    EXPECT_FALSE (rig.undoManager.canUndo());
}

// The unknown id is skipped, so two actions join the open transaction and a single undo reverts
// both. 0.75 of the range from -24 to 24 dB is 12 dB.
TEST (ApplyStateTree, ListedValuesJoinTheCurrentTransactionAndUndoTogether)
{
    Testing::LayoutProcessor rig;
    rig.parameter (Param::gainInL).setValue (0.75f);
    rig.parameter (Param::swapChannels).setValue (1.0f);
    rig.undoManager.beginNewTransaction ("Move");

    applyStateTree (rig.parameters, {"noSuchParameter", idText (Param::gainInL), idText (Param::swapChannels)});
    EXPECT_EQ (rig.undoManager.getNumActionsInCurrentTransaction(), 2);
    EXPECT_EQ (nodeValue (rig, Param::gainInL), 12.0);
    EXPECT_EQ (nodeValue (rig, Param::swapChannels), 1.0);

    ASSERT_TRUE (rig.undoManager.undo());
    EXPECT_EQ (nodeValue (rig, Param::gainInL), 0.0);
    EXPECT_EQ (nodeValue (rig, Param::swapChannels), 0.0);
}

TEST (ApplyStateTree, AnEmptyListWritesEveryValueWithoutUndo)
{
    Testing::LayoutProcessor rig;
    rig.parameter (Param::gainOutS).setValue (0.25f);
    // The link is on by default, so switching it off makes sure the copy has something to change.
    rig.parameter (Param::stereoLink).setValue (0.0f);
    rig.undoManager.beginNewTransaction ("Nothing");

    applyStateTree (rig.parameters, {});
    EXPECT_EQ (nodeValue (rig, Param::gainOutS), -12.0);
    EXPECT_EQ (nodeValue (rig, Param::stereoLink), 0.0);
    EXPECT_EQ (rig.undoManager.getNumActionsInCurrentTransaction(), 0);
    EXPECT_FALSE (rig.undoManager.canUndo());
}
