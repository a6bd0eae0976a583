/*
 * Runs the A/B slots on a single processor with no peer, from capturing a snapshot to recalling,
 * saving and undoing it. Each test builds a `LoneInstance`, moves parameters through the host's
 * path, drives `AbState`, then reads back either the parameters or the slots. Snapshots travel as
 * XML text, so the tests feed in hand-made documents as well as captured ones, and bad text has to
 * be refused whole, leaving the live values as they were.
 */
#include "state/AbState.h"

#include "parameters/ParameterIds.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/ScratchHome.h"
#include "state/AbSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>

using Brennick::AbSlots;
using Brennick::AbState;
using Brennick::Param;

namespace
{
/** One instance alone: its A/B state keeps the record in its mirror. */
struct LoneInstance
{
    // Members are built in this order and destroyed in reverse: the scratch home exists before the
    // processor starts and outlasts it, and `ab` can only be taken from a processor that is
    // already built.
    ScratchHome home;
    BrennickWrapperAudioProcessor processor;
    AbState& ab = *processor.getOrCreateAbState();

    // The lookup is dereferenced unchecked, so `param` must be one that the processor's layout
    // holds.
    juce::RangedAudioParameter& parameter (Param param)
    {
        return *processor.parameterState().getParameter (Brennick::parameterId (param));
    }
    float value (Param param) { return Brennick::AbSnapshot::realValueOf (parameter (param)); }
    // Takes the parameter's own units, dB for a gain, and converts them to the 0 to 1 range that
    // the host call expects.
    void set (Param param, float realValue)
    {
        parameter (param).setValueNotifyingHost (parameter (param).convertTo0to1 (realValue));
    }
    // Folds a command's result into one string: outcome, active slot, error code. With no error
    // the trailing space stays, so a successful swap to B reads "ok B " and an unknown slot
    // "failed A unknownSlot".
    juce::String answer (const juce::String& action, const juce::String& argument = {})
    {
        const auto result = ab.performAction (action, argument);
        return juce::String (result["ok"] ? "ok " : "failed ") + result["ab"]["activeSlot"].toString() + " " +
               result["error"].toString();
    }
};

// A document naming a single parameter. The strings are pasted in unescaped, so they must hold no
// XML markup; `root` can be varied to test what is refused.
juce::String snapshotWith (const juce::String& id, const juce::String& value,
                           const juce::String& root = "BrennickAbSnapshot")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root + " version=\"1\">\r\n  <Param id=\"" + id +
           "\" value=\"" + value + "\"/>\r\n</" + root + ">\r\n";
}
}

TEST (AbSnapshot, CapturesTheEighteenParametersInDocumentOrderInTheFrameworksNumberFormat)
{
    LoneInstance instance;
    // One value away from its default shows that the capture reads the live parameters.
    instance.set (Param::gainInL, -6.5f);
    const auto root = Brennick::AbSnapshot::parse (instance.ab.captureSlotSnapshotXml());
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "BrennickAbSnapshot");
    EXPECT_EQ (root->getStringAttribute ("version"), "1");
    ASSERT_EQ (root->getNumChildElements(), 18);
    int index = 0;
    for (auto* child : root->getChildIterator())
    {
        // Children are matched to `order` by position, so a right id in the wrong place fails as
        // well.
        const auto param = Brennick::AbSnapshot::order[static_cast<std::size_t> (index++)];
        EXPECT_EQ (child->getTagName(), "Param");
        EXPECT_EQ (child->getStringAttribute ("id"), Brennick::parameterId (param));
        // Compared as text, not as numbers: "0" or "-6.50" would fail. stereoLink is the one
        // parameter here that stands at 1 by default.
        const auto* expected = param == Param::gainInL ? "-6.5" : (param == Param::stereoLink ? "1.0" : "0.0");
        EXPECT_EQ (child->getStringAttribute ("value"), expected) << child->getStringAttribute ("id");
    }
}

TEST (AbSnapshot, AStoredTreeGivesASnappedSnapshotOrNoneAtAll)
{
    LoneInstance instance;
    auto tree = instance.processor.parameterState().copyState();
    // 30 lies above the gain's range and must come back as 24.0; 1.04 lies between two trim steps
    // and must land on 1.0.
    tree.getChildWithProperty ("id", "gainInR").setProperty ("value", 30.0, nullptr);
    tree.getChildWithProperty ("id", "trim").setProperty ("value", 1.04, nullptr);
    const auto root = Brennick::AbSnapshot::parse (instance.ab.writeSlotSnapshotXml (tree));
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getChildByAttribute ("id", "gainInR")->getStringAttribute ("value"), "24.0");
    EXPECT_NEAR (root->getChildByAttribute ("id", "trim")->getDoubleAttribute ("value"), 1.0, 1e-6);

    using Damage = std::function<void (juce::ValueTree&)>;
    // A NaN, a missing parameter and a missing value. Each alone must give empty text, not a
    // snapshot with the other seventeen.
    const Damage damages[] = {
        [] (juce::ValueTree& t)
        { t.getChildWithProperty ("id", "gainOutS").setProperty ("value", std::nan (""), nullptr); },
        [] (juce::ValueTree& t) { t.removeChild (t.getChildWithProperty ("id", "bypass"), nullptr); },
        [] (juce::ValueTree& t) { t.getChildWithProperty ("id", "remTrim").removeProperty ("value", nullptr); },
    };
    for (const auto& damage : damages)
    {
        // A fresh copy for each damage, so that no earlier damage can cause the refusal.
        auto damaged = instance.processor.parameterState().copyState();
        damage (damaged);
        EXPECT_TRUE (instance.ab.writeSlotSnapshotXml (damaged).isEmpty());
    }
}

TEST (AbSnapshot, ApplyTakesItsRootInAnyLetterCaseAndRefusesOtherRootsAndNonNumbers)
{
    struct Case
    {
        const char* root;
        const char* value;
        float expected;
    };
    // 2.0 is the value set before applying, so expecting it means the document was refused. "200"
    // is a valid number and is held to the top of the range, 24.
    const Case cases[] = {
        {"brennickabsnapshot", "5.0", 5.0f}, {"BrennickAbSnapshot", "200", 24.0f}, {"PARAMETERS", "5.0", 2.0f},
        {"BrennickAbSnapshot", "nan", 2.0f}, {"BrennickAbSnapshot", "inf", 2.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.root) + " " + c.value);
        LoneInstance instance;
        instance.set (Param::gainInL, 2.0f);
        instance.ab.applyAbSnapshotXml (snapshotWith ("gainInL", c.value, c.root), 7, false, false);
        EXPECT_FLOAT_EQ (instance.value (Param::gainInL), c.expected);
    }
}

TEST (AbSnapshot, RecallEntriesAreHeldToWhatTheParametersCanTake)
{
    LoneInstance instance;
    instance.set (Param::gainInM, 3.0f);
    AbSlots target;
    target.loadRequest = 1;
    target.recallGeneration = 9;
    // Names gainInL only, and far above its range, so one text covers both the clamping and the
    // parameters left unnamed.
    const auto text = snapshotWith ("gainInL", "200");
    target.slotA = text;
    Brennick::SyncedRecall recall;
    AbSlots link;
    ASSERT_TRUE (instance.ab.buildRecallEntries (target, text, false, recall, link));
    EXPECT_EQ (link, target);
    EXPECT_EQ (recall.generation, 9u);
    EXPECT_EQ (recall.text, text);
    // Gain entries are linear factors: 24 dB gives 10^(24/20), about 15.85, and 3 dB about 1.41.
    EXPECT_NEAR (recall.entries[3].value, std::pow (10.0, 24.0 * 0.05), 1e-4); // gainInL at the top of its range
    EXPECT_NEAR (recall.entries[5].value, std::pow (10.0, 3.0 * 0.05), 1e-5);  // gainInM not named: the live value
    EXPECT_FLOAT_EQ (recall.entries[0].value, 0.0f);

    // With empty text and the flag set, gainInM no longer takes its live 3 dB but its default of 0
    // dB, a factor of 1.0.
    ASSERT_TRUE (instance.ab.buildRecallEntries (target, {}, true, recall, link));
    EXPECT_FLOAT_EQ (recall.entries[5].value, 1.0f);
    // A foreign root and cut-off XML both return false, so no recall may be started from them.
    EXPECT_FALSE (
        instance.ab.buildRecallEntries (target, snapshotWith ("gainInL", "1", "PARAMETERS"), false, recall, link));
    EXPECT_FALSE (instance.ab.buildRecallEntries (target, "<BrennickAbSnapshot", false, recall, link));
}

TEST (AbState, AloneTheCommandsWorkOnTheMirrorAndAnswerThePagesCodes)
{
    LoneInstance instance;
    instance.set (Param::gainInL, 4.0f);
    // A holds a snapshot afterwards, yet the generation stays 0: no recall is counted.
    EXPECT_EQ (instance.answer ("slot", "A"), "ok A ");
    EXPECT_EQ (instance.ab.currentSlots().recallGeneration, 0u);
    EXPECT_FALSE (instance.ab.currentSlots().slotA.isEmpty());

    // Into an empty B: its meaning is the defaults.
    EXPECT_EQ (instance.answer ("swap"), "ok B ");
    EXPECT_FLOAT_EQ (instance.value (Param::gainInL), 0.0f);
    EXPECT_FLOAT_EQ (instance.value (Param::stereoLink), 1.0f);
    EXPECT_TRUE (instance.ab.currentSlots().slotB.isEmpty());
    EXPECT_EQ (instance.ab.currentSlots().recallGeneration, 1u);

    // The slot argument is trimmed and read in either case, but action names must match exactly,
    // so "Swap" fails. Neither failure moves the active slot.
    EXPECT_EQ (instance.answer ("slot", " a "), "ok A ");
    EXPECT_FLOAT_EQ (instance.value (Param::gainInL), 4.0f);
    EXPECT_EQ (instance.answer ("slot", "C"), "failed A unknownSlot");
    EXPECT_EQ (instance.answer ("Swap"), "failed A unknownAction");

    // Copy writes the live sound to both slots and recalls nothing: the generation was 1 after the
    // swap, 2 after returning to A, and stays at 2.
    instance.set (Param::gainInL, -3.0f);
    EXPECT_EQ (instance.answer ("copy"), "ok A ");
    const auto slots = instance.ab.currentSlots();
    EXPECT_EQ (slots.slotA, slots.slotB);
    EXPECT_EQ (slots.recallGeneration, 2u);
}

TEST (AbState, ARestoredProjectsSlotsAreKeptUnappliedAndSavedAgain)
{
    LoneInstance source;
    // Copy puts 5 in both slots. The swap then stores the live -5 in A and recalls 5 from B, so
    // the saved state has B active, with two slots that differ.
    source.set (Param::gainInS, 5.0f);
    source.answer ("copy");
    source.set (Param::gainInS, -5.0f);
    source.answer ("swap");
    juce::MemoryBlock saved;
    source.processor.getStateInformation (saved);

    LoneInstance restored;
    restored.processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    const auto slots = restored.ab.currentSlots();
    EXPECT_EQ (slots.activeSlot, 1);
    EXPECT_EQ (slots.slotA, source.ab.currentSlots().slotA);
    EXPECT_EQ (slots.slotB, source.ab.currentSlots().slotB);
    // No load is requested: the 5 read next comes with the restored parameters, and A's -5 is
    // heard only after the swap below.
    EXPECT_EQ (slots.loadRequest, 0);
    EXPECT_FLOAT_EQ (restored.value (Param::gainInS), 5.0f);

    EXPECT_EQ (restored.answer ("swap"), "ok A ");
    EXPECT_FLOAT_EQ (restored.value (Param::gainInS), -5.0f);
}

TEST (AbState, AnUndoStepPutsBackTheSlotsSoundAndLeavesTheRemoteTwinsAsTheLinkSetThem)
{
    // The step's tree holds the remote twins as they were when the command ran; the link has moved them since.
    LoneInstance instance;
    // Copied before the remote twins are set, so the tree still holds them at 0. Had the undo step
    // written the whole tree, both would fall back from 1 to 0.
    auto tree = instance.processor.parameterState().copyState();
    tree.getChildWithProperty ("id", "gainInL").setProperty ("value", 4.0, nullptr);
    tree.getChildWithProperty ("id", "swapChannels").setProperty ("value", 1.0, nullptr);
    instance.set (Param::remSwapChannels, 1.0f);
    instance.set (Param::remStereoUngroup, 1.0f);

    AbSlots target;
    target.slotA = instance.ab.writeSlotSnapshotXml (tree);
    ASSERT_TRUE (instance.ab.applyUndoState (target, tree, 0));
    EXPECT_FLOAT_EQ (instance.value (Param::gainInL), 4.0f);
    EXPECT_FLOAT_EQ (instance.value (Param::swapChannels), 1.0f);
    EXPECT_FLOAT_EQ (instance.value (Param::remSwapChannels), 1.0f);
    EXPECT_FLOAT_EQ (instance.value (Param::remStereoUngroup), 1.0f);
}
