/*
 * Drives a WebViewBridge the way a page does, through its native functions, and checks both the
 * answers and the messages a PageRecorder collects. The tests on write echoes, coalescing, the
 * apply guard and meters run on a linked pair, because they need the peer, the timers or playing
 * audio. The others need no link and build a bridge straight on a processor's parameter state. A
 * test that looks for new messages first notes how many the page already has, acts, lets time pass
 * with a rig step so the bridge can flush, and then reads from that index on.
 */
#include "bridge/WebViewBridge.h"

#include "bridge/PageRecorder.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/PairRig.h"
#include "rig/ScratchHome.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Brennick;
using namespace Brennick::Testing;
using Brennick::Rig::PairRig;
using namespace std::chrono_literals;

namespace
{
// Converts a real value, such as 3 dB, to the 0 to 1 range that setParameterValue and
// setValueNotifyingHost take. The id must name an existing parameter, as the pointer is used
// without a check.
double normalised (juce::AudioProcessorValueTreeState& state, const char* id, float real)
{
    return state.getParameter (id)->convertTo0to1 (real);
}

/** A linked, playing pair with a bridge and a recording page on each end. */
struct BridgedPair
{
    // The order matters: the processors must exist before a bridge can be put on their parameter
    // state, and makeBridge announces the page, which sends a full state and so starts the apply
    // guard. Without the last step, a test's first gain write would be dropped.
    BridgedPair()
    {
        rig.bringUpBothEnds();
        rig.step (500ms);
        for (int end = 0; end < 2; ++end)
            bridges[end] = makeBridge (state (end), pages[end]);
        // Past the apply guard of the first full state.
        rig.step (200ms);
    }

    juce::AudioProcessorValueTreeState& state (int end) { return rig.processor (end).parameterState(); }

    // The value is normalised, not in dB. The source decides how the apply guard treats a gain
    // write: "ui" is held off while it runs, "ipc" goes through.
    juce::var write (int end, const char* id, double value, const char* source = "ui")
    {
        return callNative (*bridges[end], "setParameterValue", {id, value, source});
    }

    /** Every patch the end's page received since `from`. */
    std::vector<juce::var> patches (int end, std::size_t from = 0) const
    {
        // `from` indexes messages of all kinds, not patches, so it has to be taken from
        // messages.size() before the action under test.
        std::vector<juce::var> found;
        const auto& all = pages[end].messages;
        for (auto i = from; i < all.size(); ++i)
            if (all[i].kind == "brnnckStatePatch")
                found.push_back (all[i].payload);
        return found;
    }

    // Members are destroyed in reverse order, so the bridges go first, while the pages and the
    // rig's parameter states they were given still exist.
    ScratchHome home;
    PairRig rig;
    PageRecorder pages[2];
    std::unique_ptr<WebViewBridge> bridges[2];
};
}

// In the linked stereo stage an in gain of 3 dB is mirrored as an out gain of -3 dB. The page
// already shows the 3 it wrote, but it can learn of the -3 from a patch alone.
TEST (WebViewBridge, APageWriteIsNotEchoedButItsMirroredPartnerIs)
{
    BridgedPair pair;
    ASSERT_EQ (pair.rig.connection (0), Enums::ConnectionState::Connected);
    const auto before = pair.pages[0].messages.size();

    // The write goes in normalised and the answer comes back as the real value, so the page can
    // show what was stored.
    const auto answer = pair.write (0, "gainInL", normalised (pair.state (0), "gainInL", 3.0f));
    EXPECT_TRUE (answer["ok"]);
    EXPECT_EQ (answer["value"], juce::var (3.0));
    pair.rig.step (100ms);

    bool partnerSeen = false;
    for (const auto& patch : pair.patches (0, before))
    {
        EXPECT_FALSE (patch["gains"].hasProperty ("iL")) << juce::JSON::toString (patch);
        if (patch["gains"].hasProperty ("oL"))
        {
            // The loop checks nothing if no patch arrives, so this flag makes a missing partner a
            // failure.
            partnerSeen = true;
            EXPECT_EQ (patch["source"], juce::var ("ipc"));
            EXPECT_EQ (patch["gains"]["oL"], juce::var (-3.0));
        }
    }
    EXPECT_TRUE (partnerSeen);
    // The peer's page learns of the write from its own instance.
    EXPECT_EQ (pair.rig.value (1, Param::gainInL), 3.0f);
}

TEST (WebViewBridge, ChangesBetweenFlushesCoalesceIntoOnePatchWithARisingRevision)
{
    BridgedPair pair;
    const auto fullRevision = static_cast<juce::int64> (pair.pages[0].last ("fullState")["stateRevision"]);
    const auto before = pair.pages[0].messages.size();
    // The values map to swap off, off, on, since 4.5 alone is above 2. No step runs in between, so
    // all three writes fall into one flush, and the patch must carry the last state.
    for (const auto db : {1.0f, 2.0f, 4.5f})
        pair.rig.setFromThisThread (0, Param::swapChannels, db > 2.0f ? 1.0f : 0.0f);
    pair.rig.step (40ms);

    const auto patches = pair.patches (0, before);
    ASSERT_EQ (patches.size(), 1u);
    EXPECT_EQ (patches[0]["source"], juce::var ("apvts"));
    EXPECT_EQ (patches[0]["swap"], juce::var (true));
    EXPECT_GT (static_cast<juce::int64> (patches[0]["stateRevision"]), fullRevision);
    EXPECT_TRUE (patches[0]["preset"].hasProperty ("items"));

    // A change that is back where the page last saw it before the flush sends nothing and takes no revision.
    const auto next = pair.pages[0].messages.size();
    // The page last saw the swap on; off and on again within one flush leaves no difference to
    // send.
    pair.rig.setFromThisThread (0, Param::swapChannels, 0.0f);
    pair.rig.setFromThisThread (0, Param::swapChannels, 1.0f);
    pair.rig.step (40ms);
    EXPECT_TRUE (pair.patches (0, next).empty());
}

TEST (WebViewBridge, TheHostPuttingBackAPageWriteReachesThePage)
{
    BridgedPair pair;
    pair.write (0, "gainInS", normalised (pair.state (0), "gainInS", 3.0f));
    pair.rig.step (50ms);
    const auto before = pair.pages[0].messages.size();

    // The page still shows its own 3 dB. Suppressing the echo of a page write must not also
    // swallow this later change from outside.
    pair.rig.set (0, Param::gainInS, 0.0f);
    pair.rig.step (50ms);
    // Each patch that carries iS overwrites the flag, so the last one decides: the page has to end
    // on 0.
    bool shown = false;
    for (const auto& patch : pair.patches (0, before))
        if (patch["gains"].hasProperty ("iS"))
            shown = patch["gains"]["iS"] == juce::var (0.0);
    EXPECT_TRUE (shown);
}

TEST (WebViewBridge, TheApplyGuardDropsUserGainWritesForItsTimeAndShowsTheStoredValue)
{
    BridgedPair pair;
    auto& state = pair.state (0);
    // Pushing a full state starts the guard. No step follows before the writes below, so they all
    // fall inside it.
    pair.bridges[0]->pushFullState ("test", false);
    const auto before = pair.pages[0].messages.size();

    const auto dropped = pair.write (0, "gainInL", normalised (state, "gainInL", 6.0f));
    EXPECT_FALSE (dropped["ok"]);
    EXPECT_EQ (dropped["error"], juce::var ("dropped_during_apply_guard"));
    EXPECT_EQ (pair.rig.value (0, Param::gainInL), 0.0f);
    // The guard is narrow: a link switch from the user and a gain write marked "ipc" are both
    // stored while it runs.
    EXPECT_TRUE (pair.write (0, "stereoLink", 0.0)["ok"]);
    EXPECT_TRUE (pair.write (0, "gainInR", normalised (state, "gainInR", 2.0f), "ipc")["ok"]);
    EXPECT_EQ (pair.rig.value (0, Param::gainInR), 2.0f);

    pair.rig.step (30ms);
    // The stored gain stayed at 0 throughout, so no parameter change would trigger a patch. The
    // dropped write itself must cause the resend, or the page would go on showing 6 dB. A patch
    // without iL yields a void value, which does not equal 0.0.
    bool resent = false;
    for (const auto& patch : pair.patches (0, before))
        resent = resent || patch["gains"]["iL"] == juce::var (0.0);
    EXPECT_TRUE (resent);

    // With the 30 ms above, this puts the next write 121 ms after the push, when the guard has run
    // out.
    pair.rig.step (91ms);
    EXPECT_TRUE (pair.write (0, "gainInL", normalised (state, "gainInL", 6.0f))["ok"]);
    EXPECT_EQ (pair.rig.value (0, Param::gainInL), 6.0f);
}

TEST (WebViewBridge, MetersOfAStalledSideGoStaleAndComeBackWhenItPlays)
{
    BridgedPair pair;
    pair.rig.step (100ms);
    const auto live = pair.pages[0].last ("brnnckMeters");
    // `last` answers void when no meters came, and a void inputStale would read as false and pass
    // the check below.
    ASSERT_TRUE (live.isObject());
    EXPECT_TRUE (live["paired"]);
    EXPECT_FALSE (live["inputStale"]);

    // Time passes here without audio being played, so both sides stop delivering levels. The peak
    // must then read 0 instead of freezing at its last value.
    pair.rig.advanceTimers (300ms);
    const auto stalled = pair.pages[0].last ("brnnckMeters");
    EXPECT_TRUE (stalled["inputStale"]);
    EXPECT_TRUE (stalled["outputStale"]);
    EXPECT_EQ (stalled["input"]["peakL"], juce::var (0.0));

    pair.rig.step (100ms);
    const auto back = pair.pages[0].last ("brnnckMeters");
    EXPECT_FALSE (back["inputStale"]);
    EXPECT_FALSE (back["outputStale"]);
}

TEST (WebViewBridge, RevisionsAreAcknowledgedOnlyOnceIssuedAndNeverGoBack)
{
    ScratchHome home;
    BrennickWrapperAudioProcessor processor;
    PageRecorder page;
    auto bridge = makeBridge (processor.parameterState(), page);
    // Each request issues a new revision, so both `revision` and `revision - 1` are known to the
    // bridge in the cases below.
    const auto first = callNative (*bridge, "requestInitialState");
    const auto second = callNative (*bridge, "requestInitialState");
    const auto revision = static_cast<juce::int64> (second["stateRevision"]);
    EXPECT_EQ (revision, static_cast<juce::int64> (first["stateRevision"]) + 1);

    // The cases run in order on one bridge and build on each other. If `revision` is 5, then 6 is
    // refused and 0 stays acknowledged, 5 is accepted, and 4 is accepted too but leaves 5 in
    // place. The huge and infinite doubles do not fit a 64-bit integer, so they have to be refused
    // before any conversion, which C++ leaves undefined for them.
    const struct
    {
        juce::var revision;
        bool ok;
        juce::int64 acknowledged;
    } cases[] = {{0, false, 0},
                 {-1, false, 0},
                 {revision + 1, false, 0},
                 {revision, true, revision},
                 {revision - 1, true, revision},
                 {juce::var(), false, revision},
                 {1.0e300, false, revision},
                 {-1.0e300, false, revision},
                 {std::numeric_limits<double>::infinity(), false, revision}};
    for (const auto& c : cases)
    {
        const auto answer = callNative (*bridge, "acknowledgeStateRevision", {c.revision});
        EXPECT_EQ (static_cast<bool> (answer["ok"]), c.ok) << c.revision.toString();
        EXPECT_EQ (static_cast<juce::int64> (answer["acknowledgedRevision"]), c.acknowledged);
        EXPECT_EQ (answer["error"], c.ok ? juce::var() : juce::var ("invalidStateRevision"));
    }
}

TEST (WebViewBridge, ThreeFailedEvaluationsInARowResendTheWholeState)
{
    ScratchHome home;
    BrennickWrapperAudioProcessor processor;
    PageRecorder page;
    auto bridge = makeBridge (processor.parameterState(), page);
    const auto fullStates = page.of ("fullState").size();

    page.failing = true;
    bridge->evaluateScript ("1");
    bridge->evaluateScript ("2");
    EXPECT_TRUE (bridge->isReady());
    // The third failure in a row resends the full state and ends readiness. The page is still
    // failing, so the resend fails as well; a count of exactly one more shows that this does not
    // set off another.
    bridge->evaluateScript ("3");
    EXPECT_EQ (page.of ("fullState").size(), fullStates + 1);
    EXPECT_FALSE (bridge->isReady());

    page.failing = false;
    // One success is enough to make the bridge ready again.
    bridge->evaluateScript ("4");
    EXPECT_TRUE (bridge->isReady());
}

TEST (WebViewBridge, AnEvaluationResultArrivingAfterTheBridgeIsGoneDoesNothing)
{
    ScratchHome home;
    BrennickWrapperAudioProcessor processor;
    PageRecorder page;
    // Set before the bridge is made, so that the results of the scripts sent on the page's
    // announcement are held back too.
    page.holdResults = true;
    auto bridge = makeBridge (processor.parameterState(), page);
    bridge.reset();
    // Each callback now outlives its bridge and must notice that before touching it. Getting
    // through the loop without a crash is the whole check.
    for (auto& result : page.held)
        result (false, "late");
    SUCCEED();
}

TEST (WebViewBridge, TheConnectionStatusNamesStateGroupAndTheLastRole)
{
    ScratchHome home;
    BrennickWrapperAudioProcessor processor;
    PageRecorder page;
    std::uint8_t state = 0, role = 0;
    // Built directly because makeBridge passes no hooks. The lambdas capture by reference, so
    // assigning `state` or `role` changes what the next status reads.
    WebViewBridge bridge (
        processor.parameterState(), [&] { return state; }, nullptr, nullptr, nullptr, [&] { return role; }, nullptr,
        nullptr, nullptr, nullptr, nullptr);
    bridge.attachChannel (page);
    bridge.handleFrontendReady();

    auto status = bridge.buildConnectionStatus();
    EXPECT_EQ (status["state"], juce::var ("solo"));
    EXPECT_EQ (status["role"], juce::var ("unassigned"));
    EXPECT_TRUE (status["group"].isVoid());

    // Having a group is not enough for "lost": this bridge has not been paired yet, so it remains
    // "solo".
    processor.parameterState().state.setProperty ("ipcGroup", "C", nullptr);
    EXPECT_EQ (bridge.buildConnectionStatus()["state"], juce::var ("solo"));
    state = 1;
    role = 2;
    // This call matters beyond its check: it is where the bridge sees the pairing and role 2,
    // which the "lost" status below reports as "out" although the hook answers 0 again.
    EXPECT_EQ (bridge.buildConnectionStatus()["state"], juce::var ("paired"));
    state = 0;
    role = 0;
    status = bridge.buildConnectionStatus();
    EXPECT_EQ (status["state"], juce::var ("lost"));
    EXPECT_EQ (status["role"], juce::var ("out"));
    EXPECT_EQ (status["group"], juce::var ("C"));
    state = 4;
    EXPECT_EQ (bridge.buildConnectionStatus()["message"], juce::var ("Group full, try another"));
}

TEST (WebViewBridge, SettingsCopiedFromOneInstancePasteIntoAnother)
{
    ScratchHome home;
    juce::String clipboardText;
    // Both bridges share one local string, which keeps the test off the system clipboard and lets
    // it plant any text for the refusals below.
    const WebViewBridge::TextClipboard clipboard{[&] (const juce::String& text) { clipboardText = text; },
                                                 [&] { return clipboardText; }};
    BrennickWrapperAudioProcessor source, target;
    PageRecorder sourcePage, targetPage;
    auto from = makeBridge (source.parameterState(), sourcePage);
    auto into = makeBridge (target.parameterState(), targetPage);
    from->useClipboard (clipboard);
    into->useClipboard (clipboard);

    source.parameterState().getParameter ("trim")->setValueNotifyingHost (
        static_cast<float> (normalised (source.parameterState(), "trim", 4.5f)));
    const auto copied = callNative (*from, "menuCopySettings");
    EXPECT_TRUE (copied["ok"]);
    EXPECT_EQ (copied["format"], juce::var ("brnnck-settings-json"));
    EXPECT_FALSE (clipboardText.containsChar ('\n'));

    const auto pasted = callNative (*into, "menuPasteSettings");
    ASSERT_TRUE (pasted["ok"]) << juce::JSON::toString (pasted);
    EXPECT_EQ (pasted["state"]["trimIn"], juce::var (4.5));
    EXPECT_EQ (pasted["preset"]["currentName"], juce::var ("Clipboard Settings"));
    // The page and the caller must be given the same revision, so that acknowledging either one
    // refers to the same state.
    EXPECT_EQ (targetPage.last ("fullState")["stateRevision"], pasted["state"]["stateRevision"]);

    // Nesting this deep could exhaust the stack of a recursive parser; it has to come back as an
    // ordinary refusal.
    juce::String deep;
    for (int level = 0; level < 5000; ++level)
        deep << "[";
    // The errors follow the stages of a paste: text that does not parse as JSON, JSON of another
    // format, a state that cannot be read, and well-formed XML that is not this plugin's state,
    // which fails when applied.
    const struct
    {
        juce::String text;
        const char* error;
    } refused[] = {
        {"", "invalidClipboardJson"},
        {"plain words", "invalidClipboardJson"},
        {deep, "invalidClipboardJson"},
        {"[1, 2]", "unsupportedClipboardFormat"},
        {R"({"format": "other"})", "unsupportedClipboardFormat"},
        {R"({"format": "brnnck-settings-json", "version": 7})", "invalidClipboardState"},
        {R"({"format": "brnnck-settings-json", "stateXml": "<a"})", "invalidClipboardState"},
        {R"({"format": "brnnck-settings-json", "stateXml": "<OTHER/>"})", "pasteSettingsFailed"},
    };
    for (const auto& [text, error] : refused)
    {
        clipboardText = text;
        const auto answer = callNative (*into, "menuPasteSettings");
        EXPECT_FALSE (answer["ok"]) << text.substring (0, 60);
        EXPECT_EQ (answer["error"].toString(), juce::String (error)) << text.substring (0, 60);
    }
}
