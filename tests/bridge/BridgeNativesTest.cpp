/*
 * Calls the bridge's native functions by name, with arguments as a page would send them, and
 * checks both the answer and what the call left behind in parameters, undo history, presets,
 * meters and settings. Refusals come back as answers that carry an error name, so the tests
 * compare those names. Where time matters, a SteppedTime is declared before the instance, which
 * then starts and ends under the stepped clock. Each test has a scratch home of its own.
 */
#include "bridge/BridgeNatives.h"
#include "bridge/PageRecorder.h"
#include "parameters/ParameterStateRig.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/ScratchHome.h"
#include "state/PresetFiles.h"
#include "state/PresetManager.h"
#include "support/UISettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Brennick;
using namespace Brennick::Testing;

namespace
{
/** One instance with a bridge on a recording page. */
struct BridgedInstance
{
    BridgedInstance()
        : bridge (makeBridge (processor.parameterState(), page))
    {
    }

    juce::var call (const juce::String& name, juce::Array<juce::var> arguments = {})
    {
        return callNative (*bridge, name, std::move (arguments));
    }

    // The order of these members matters. The home comes first, so that the processor is built and
    // destroyed inside it; the bridge comes last, because it is made from the processor's state
    // and the page and has to go before them.
    ScratchHome home;
    BrennickWrapperAudioProcessor processor;
    PageRecorder page;
    std::unique_ptr<WebViewBridge> bridge;
};

/** A stepped clock, so that a test can move past the apply guard of the first full state. */
struct SteppedTime
{
    // The clock is declared before the override that refers to it. This body runs once both exist,
    // so code under test finds the clock one second past its start.
    SteppedTime() { clock.advance (std::chrono::seconds (1)); }
    void passGuard() { clock.advance (std::chrono::milliseconds (200)); }
    SteppedClock clock;
    ScopedClockOverride useClock{clock};
};
}

// The names are compared as one ordered list, so a native that is added, dropped, renamed or moved
// fails here until the list is changed with it.
TEST (BridgeNatives, TheTableOffersTheThirtyOneNativesInTheirOrder)
{
    ScratchHome home;
    BrennickWrapperAudioProcessor processor;
    PageRecorder page;
    const auto bridge = makeBridge (processor.parameterState(), page);
    const juce::StringArray expected{"setParameterValue",
                                     "rapidKnobLog",
                                     "resetParameterToZero",
                                     "brnnckBeginNewUndoTransaction",
                                     "beginGesture",
                                     "endGesture",
                                     "resetMeterMaxSide",
                                     "requestInitialState",
                                     "acknowledgeStateRevision",
                                     "brnnckRequestGroupOccupancy",
                                     "brnnckSendDawUndo",
                                     "brnnckSendDawRedo",
                                     "brnnckPluginUndo",
                                     "brnnckPluginRedo",
                                     "getPresetState",
                                     "loadPresetByIndex",
                                     "loadPresetRelative",
                                     "menuLoadInitPreset",
                                     "menuSavePresetAs",
                                     "menuLoadPresetFromDisk",
                                     "menuCopySettings",
                                     "menuPasteSettings",
                                     "menuResetAll",
                                     "menuGetSettingsState",
                                     "menuSetDebugCaptureEnabled",
                                     "menuSetHostUndoEchoSuppress",
                                     "menuGetAboutInfo",
                                     "menuOpenOfficialLink",
                                     "setIpcGroup",
                                     "performAbAction",
                                     "disableContextMenu"};
    juce::StringArray names;
    for (const auto& entry : bridge->nativeFunctions())
        names.add (entry.name);
    EXPECT_EQ (names, expected);
}

TEST (BridgeNatives, ParameterWritesAreClampedSnappedAndAnsweredInTheParametersUnits)
{
    SteppedTime time;
    BridgedInstance instance;
    time.passGuard();
    auto& state = instance.processor.parameterState();
    // A point slightly above the middle between 1.0 and 1.1, in normalised terms. Snapping to the
    // nearest step has to give 1.1, while rounding down would give 1.0.
    const auto between =
        (state.getParameter ("gainInM")->convertTo0to1 (1.0f) + state.getParameter ("gainInM")->convertTo0to1 (1.1f)) /
            2.0 +
        0.0003;
    // `value` is what the page sends, in normalised terms; `shown` is the answer in the
    // parameter's own units. `clamped` is expected whenever the stored value differs from the one
    // sent, so it covers snapping too: 0.4 on a switch becomes 0 and counts as clamped, while 1
    // stays 1 and does not. A number may also arrive as text: "0.25" shows as -12, which is -24 +
    // 0.25 * 48 on a linear scale from -24 to 24.
    const struct
    {
        const char* id;
        juce::var value;
        double normalised;
        bool clamped;
        juce::var shown;
    } cases[] = {
        {"gainInL", 1.5, 1.0, true, 24.0},
        {"gainInR", -3, 0.0, true, -24.0},
        {"stereoLink", 0.4, 0.0, true, false},
        {"midSideLink", 1, 1.0, false, true},
        {"trim", "0.25", 0.25, false, -12.0},
        {"gainInM", between, state.getParameter ("gainInM")->convertTo0to1 (1.1f), true, 1.1},
    };
    for (const auto& c : cases)
    {
        const auto answer = instance.call ("setParameterValue", {c.id, c.value, "ui"});
        EXPECT_TRUE (answer["ok"]) << c.id;
        EXPECT_NEAR (static_cast<double> (answer["normalisedValue"]), c.normalised, 1e-6) << c.id;
        EXPECT_EQ (static_cast<bool> (answer["clamped"]), c.clamped) << c.id;
        // Switches are compared as they are; the other values have been through float conversions
        // and need a tolerance.
        if (c.shown.isBool())
            EXPECT_EQ (answer["value"], c.shown) << c.id;
        else
            EXPECT_NEAR (static_cast<double> (answer["value"]), static_cast<double> (c.shown), 1e-4) << c.id;
    }

    // Missing arguments have to yield an ordinary refusal: the id comes back empty and the source
    // falls back to "ui".
    const auto withoutArguments = instance.call ("setParameterValue");
    EXPECT_EQ (withoutArguments["error"], juce::var ("unknownParameter"));
    EXPECT_EQ (withoutArguments["parameterId"], juce::var (""));
    EXPECT_EQ (withoutArguments["source"], juce::var ("ui"));
    EXPECT_EQ (instance.call ("resetParameterToZero", {"dummy"})["error"], juce::var ("unknownParameter"));

    // A value that is no number changes nothing.
    const auto before = state.getParameter ("gainOutS")->getValue();
    const auto infinite = instance.call ("setParameterValue",
                                         {juce::var ("gainOutS"), juce::var (std::numeric_limits<double>::infinity())});
    EXPECT_EQ (state.getParameter ("gainOutS")->getValue(), before);
    // JSON has no form for infinity, so the answer has to carry a finite number even for this
    // input.
    EXPECT_TRUE (std::isfinite (static_cast<double> (infinite["normalisedValue"])));
}

TEST (BridgeNatives, GesturesBalancePerSourceAndNameTheirUndoStep)
{
    BridgedInstance instance;
    auto* history = instance.processor.parameterState().undoManager;
    ASSERT_NE (history, nullptr);

    const auto opened = instance.call ("beginGesture", {"remTrim"});
    EXPECT_TRUE (opened["ok"]);
    EXPECT_FALSE (opened.hasProperty ("error"));
    // The depth counts nested gestures on one parameter: two begins make 2, the first end leaves
    // 1, the second 0, and a third end has nothing to close.
    instance.call ("beginGesture", {"remTrim"});
    EXPECT_EQ (instance.bridge->getUiGestureDepth ("remTrim"), 2);
    instance.call ("endGesture", {"remTrim"});
    EXPECT_EQ (instance.bridge->getUiGestureDepth ("remTrim"), 1);
    instance.call ("endGesture", {"remTrim"});
    EXPECT_EQ (instance.call ("endGesture", {"remTrim"})["error"], juce::var ("unbalancedGesture"));
    // No gesture on trim was opened by "ipc", so an end from that source is refused as well.
    EXPECT_EQ (instance.call ("endGesture", {"trim", "ipc"})["error"], juce::var ("unbalancedGesture"));

    instance.call ("beginGesture", {"bypass"});
    EXPECT_EQ (history->getCurrentTransactionName(), "bypass");
    instance.call ("beginGesture", {"trim"});
    EXPECT_EQ (history->getCurrentTransactionName(), "bypass") << "a second control joins the open step";
    // The gestures end in the order they began, not nested. Only after both are closed does the
    // next begin start a step with a name of its own.
    instance.call ("endGesture", {"bypass"});
    instance.call ("endGesture", {"trim"});
    instance.call ("beginGesture", {"gainOutM"});
    EXPECT_EQ (history->getCurrentTransactionName(), "Gain Out M");
}

TEST (BridgeNatives, MenuAndGroupNativesAnswerTheirContracts)
{
    BridgedInstance instance;
    EXPECT_TRUE (instance.call ("menuSetDebugCaptureEnabled", {false})["ok"]);
    EXPECT_EQ (instance.call ("menuSetDebugCaptureEnabled", {true})["error"], juce::var ("restartRequired"));
    EXPECT_EQ (instance.call ("menuOpenOfficialLink", {"Website"})["error"], juce::var ("officialLinkNotAllowed"));
    // This native answers with a bare boolean, not with an object that has "ok" and "error".
    EXPECT_EQ (instance.call ("brnnckSendDawUndo"), juce::var (false));
    EXPECT_EQ (instance.call ("brnnckRequestGroupOccupancy").size(), 26);

    const auto about = instance.call ("menuGetAboutInfo");
    EXPECT_EQ (about["ipcProtocol"], juce::var (139));
    // The fingerprint ends in the same number that "ipcProtocol" reports, so the expectations here
    // change together.
    EXPECT_TRUE (about["buildFingerprint"].toString().endsWith (" ipc139"));

    for (const auto* invalid : {"b", "NONE", "AB", "1"})
        EXPECT_EQ (instance.call ("setIpcGroup", {invalid})["error"], juce::var ("invalidGroup")) << invalid;
    // "B" passes the name check and fails only at the next stage, because this bridge has no group
    // handler. The different error shows that the names above were refused for their form.
    EXPECT_EQ (instance.call ("setIpcGroup", {"B"})["error"], juce::var ("missingIpcHandler"));

    const auto echo = instance.call ("menuSetHostUndoEchoSuppress", {true});
    EXPECT_TRUE (echo["ok"]);
    EXPECT_EQ (echo["hostUndoBehaviour"], juce::var ("pluginOwnsParams"));
    // Read back through a second native, so the test sees the stored mode and not just an echo of
    // the argument.
    EXPECT_EQ (instance.call ("menuGetSettingsState")["hostUndoEchoSuppress"], juce::var (true));
}

TEST (BridgeNatives, PresetStepsWrapAndLoadsPushTheNewState)
{
    SteppedTime time;
    BridgedInstance instance;
    // A known starting point: one step back from index 0 wraps to 5, the last of six presets.
    ASSERT_TRUE (instance.processor.presetManager()->loadFactoryPreset (0));
    const auto last = instance.call ("loadPresetRelative", {-1});
    ASSERT_TRUE (last["ok"]);
    EXPECT_EQ (last["preset"]["currentIndex"], juce::var (5));
    // The answer and the last full state pushed to the page have to carry the same revision, or
    // the page would hold two different accounts of one load.
    EXPECT_EQ (last["state"]["stateRevision"], instance.page.last ("fullState")["stateRevision"]);

    // Index 6 is the first one past the end. An index is not wrapped as a step is: it fails, and
    // the answer carries no state.
    const auto beyond = instance.call ("loadPresetByIndex", {6});
    EXPECT_FALSE (beyond["ok"]);
    EXPECT_EQ (beyond["error"], juce::var ("loadPresetFailed"));
    EXPECT_FALSE (beyond.hasProperty ("state"));

    // Steps and indices far outside the list wrap or fail as the arithmetic says, never past the integer's range.
    ASSERT_TRUE (instance.processor.presetManager()->loadFactoryPreset (0));
    // From index 0 the largest int steps to 2147483647 % 6 = 1. The expectation below adds in 64
    // bits, since the same sum in int would overflow.
    const auto far = instance.call ("loadPresetRelative", {std::numeric_limits<int>::max()});
    ASSERT_TRUE (far["ok"]);
    EXPECT_EQ (far["preset"]["currentIndex"], juce::var ((std::numeric_limits<int>::max() + 6ll) % 6));
    // The second value is 2^32 + 1. Cut down to 32 bits it would become 1, a valid index, and load
    // the wrong preset without an error, so the range has to be checked before any narrowing.
    for (const auto& index : {juce::var (1.0e300), juce::var ((juce::int64 (1) << 32) + 1)})
        EXPECT_EQ (instance.call ("loadPresetByIndex", {index})["error"], juce::var ("loadPresetFailed"))
            << index.toString();

    // The presets are compared as JSON text, because two juce::var objects are equal only when
    // they share the same object.
    EXPECT_EQ (juce::JSON::toString (instance.call ("menuResetAll")["preset"]),
               juce::JSON::toString (instance.call ("menuLoadInitPreset")["preset"]));
}

TEST (BridgeNatives, ALoadRestartsTheMetersAtTheNextBlockAndMovesTheResetEpoch)
{
    BridgedInstance instance;
    auto& processor = instance.processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 64);
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // One block runs before the epoch is read, so that whatever the first block does to it is
    // already counted in `before`.
    processor.processBlock (buffer, midi);
    const auto before = processor.meterResetEpoch();

    ASSERT_TRUE (instance.call ("loadPresetByIndex", {1})["ok"]);
    EXPECT_EQ (processor.meterResetEpoch(), before) << "the audio thread restarts the meters, at its next block";
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.meterResetEpoch(), before + 1);
    EXPECT_FALSE (instance.call ("loadPresetByIndex", {99})["ok"]);
    // The failed load is followed by a block of its own, since a restart would show up only there.
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.meterResetEpoch(), before + 1) << "a failed load restarts nothing";
    processor.releaseResources();
}

TEST (BridgeNatives, AnEchoModeThatCouldNotBeSavedIsReportedAsFailed)
{
    BridgedInstance instance;
    // The path is looked up while the instance's scratch home is in place, so the deletion below
    // concerns that home's folder.
    const auto folder = UI::UiSettings::getSettingsFile().getParentDirectory();
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    // A plain file now stands where the settings folder belongs. Creating the folder fails, so
    // save returns false before it writes anything.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    const auto answer = instance.call ("menuSetHostUndoEchoSuppress", {true});
    EXPECT_FALSE (answer["ok"]);
    EXPECT_EQ (answer["error"], juce::var ("settingsWriteFailed"));
    // The mode still holds for this run.
    EXPECT_EQ (instance.call ("menuGetSettingsState")["hostUndoEchoSuppress"], juce::var (true));
}

TEST (BridgeNatives, TheReplaceQuestionIsAnsweredWheneverThePageIsStillThere)
{
    ScratchHome home;
    // The file keeps the full path found here, so it still names the same place after the
    // BridgedInstance further down brings a scratch home of its own.
    const auto file = State::presetsFolder().getChildFile ("Kept.brennick");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("old"));
    // Collects the answers in a list, so that the size checks catch a missing answer as well as a
    // second one. The callback refers to a local, which works only because the answer arrives
    // before answerReplace returns.
    const auto answersOf = [&file] (WebViewBridge* live, bool replace)
    {
        std::vector<juce::var> answers;
        BridgeNatives::answerReplace (live, file, replace,
                                      [&answers] (const juce::var& answer) { answers.push_back (answer); });
        return answers;
    };

    // The question outlived the preset manager: Save As still settles.
    LayoutProcessor foreign;
    PageRecorder foreignPage;
    // A bridge over a processor that offers no preset manager. Both choices get the same error, so
    // even a cancel is answered this way here.
    const auto orphan = makeBridge (foreign.parameters, foreignPage);
    for (const bool replace : {true, false})
    {
        const auto answers = answersOf (orphan.get(), replace);
        ASSERT_EQ (answers.size(), 1u) << replace;
        EXPECT_FALSE (answers[0]["ok"]);
        EXPECT_EQ (answers[0]["error"], juce::var ("missingProcessor"));
    }
    EXPECT_TRUE (answersOf (nullptr, true).empty()) << "a gone bridge has no page to answer";
    // Neither the orphaned bridge nor the missing one may have touched the file, although both
    // were told to replace it.
    EXPECT_EQ (file.loadFileAsString(), "old");

    BridgedInstance instance;
    const auto cancelled = answersOf (instance.bridge.get(), false);
    ASSERT_EQ (cancelled.size(), 1u);
    EXPECT_TRUE (cancelled[0]["cancelled"]);
    EXPECT_EQ (file.loadFileAsString(), "old");
    const auto replaced = answersOf (instance.bridge.get(), true);
    ASSERT_EQ (replaced.size(), 1u);
    EXPECT_TRUE (replaced[0]["ok"]);
    EXPECT_EQ (replaced[0]["path"], juce::var (file.getFullPathName()));
    // Only the content is checked to have changed; what a saved preset holds is no concern of this
    // test.
    EXPECT_NE (file.loadFileAsString(), "old");
}
