/*
 * Drives the key router with a fake keyboard, recording hooks and a scheduler whose work runs when
 * the test says. A key event enters through press, the router starts, continues or ends a chord
 * cycle, and its phases come back through the emit hook as decoded records. The other way, the
 * page completes a cycle or forwards a key, which ends in a history hook, a posted key, injected
 * strokes or a refusal. The hooks read the fixture's fields when they run, so a test can change
 * the simulated surroundings midway.
 */
#include "editor/keys/HostKeyRouter.h"
#include "support/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <vector>

namespace
{
using Brennick::UI::HostKeyRouter;
using namespace Brennick::Platform;
using namespace std::chrono_literals;

// Lives outside the fake keyboard, which the router owns, so tests can set its answers and read
// its calls after handing the keyboard over. It has to outlive the router, whose keyboard holds a
// reference to it.
struct KeyboardRecord
{
    std::vector<std::pair<HostVirtualKey, HostKeyModifiers>> posts;
    std::vector<std::vector<KeyStroke>> injections;
    bool postOk = true;
    bool hasFrame = true;
    bool ownInput = false;
    std::optional<HostVirtualKey> echo;
    HostKeyModifiers current;
    // Read while a cycle waits for Ctrl to be let go, whereas current belongs to the key event
    // being handled.
    HostKeyModifiers held;
};

class FakeKeyboard final : public HostKeyboard
{
public:
    explicit FakeKeyboard (KeyboardRecord& into)
        : record (into)
    {
    }
    PostedKey postToHostFrame (HostVirtualKey key, HostKeyModifiers modifiers) override
    {
        // Without a frame nothing is recorded, whereas a post that fails through postOk still is.
        if (! record.hasFrame)
            return {};
        record.posts.emplace_back (key, modifiers);
        return {record.postOk, true, "HostFrame"};
    }
    bool inject (const std::vector<KeyStroke>& strokes) override
    {
        record.injections.push_back (strokes);
        return true;
    }
    bool isOwnSyntheticInput() const override { return record.ownInput; }
    bool isEchoOfDeliveredKey (HostVirtualKey key) const override { return record.echo == key; }
    HostKeyModifiers modifiersOfCurrentEvent() const override { return record.current; }
    HostKeyModifiers modifiersHeldNow() const override { return record.held; }

private:
    KeyboardRecord& record;
};

struct Accelerator final : AcceleratorKeyEvent
{
    explicit Accelerator (std::optional<AcceleratorKeyReading> given)
        : reading (given)
    {
    }
    std::optional<AcceleratorKeyReading> read() override { return reading; }
    bool markHandled() override
    {
        handled = true;
        return true;
    }
    std::optional<AcceleratorKeyReading> reading;
    bool handled = false;
};

struct Phase
{
    std::string phase, code;
    bool control, shift, alt, repeat;
    std::int64_t cycleId;
    friend bool operator== (const Phase&, const Phase&) = default;
};

// A router whose posted work and delayed checks run when the test says, on a stepped clock.
class Router : public ::testing::Test
{
protected:
    struct Delayed
    {
        double due;
        std::function<void()> work;
    };

    Router()
        : useClock (clock)
    {
        make();
    }

    // Replaces the router, and with it the cycle, the count and the focus and capture flags, but
    // leaves phases, lines and queued work alone. Tests that call it in a loop clear phases
    // themselves.
    void make()
    {
        HostKeyRouter::Hooks hooks;
        hooks.undoPluginHistory = [this] { ++undos; };
        hooks.redoPluginHistory = [this] { ++redos; };
        hooks.webViewVisibility = [this] { return visibility; };
        hooks.emitHostShortcut = [this] (const juce::var& payload) { phases.push_back (phaseOf (payload)); };
        hooks.claimSpace = [this] { return spaceGranted; };
        hooks.log = [this] (const juce::String& line) { lines.push_back (line.toStdString()); };
        HostKeyRouter::Scheduler scheduler;
        scheduler.post = [this] (std::function<void()> work) { posted.push_back (std::move (work)); };
        scheduler.callAfter = [this] (int ms, std::function<void()> work) {
            delayed.push_back ({clock.nowMsHiRes() + ms, std::move (work)});
        };
        router = std::make_unique<HostKeyRouter> (std::make_unique<FakeKeyboard> (keys), hooks, scheduler);
    }

    static Phase phaseOf (const juce::var& payload)
    {
        return {payload["phase"].toString().toStdString(),
                payload["code"].toString().toStdString(),
                bool (payload["control"]),
                bool (payload["shift"]),
                bool (payload["alt"]),
                bool (payload["repeat"]),
                static_cast<juce::int64> (payload["cycleId"])};
    }

    void runPosted()
    {
        while (! posted.empty())
        {
            // Each item leaves the queue before it runs, so work can post more work, and the loop
            // picks that up as well.
            auto work = std::move (posted.front());
            posted.pop_front();
            work();
        }
    }

    // Steps the clock by 1 ms at a time, running each delayed check once it is due.
    void advance (std::chrono::milliseconds span)
    {
        for (auto ms = 0; ms < span.count(); ++ms)
        {
            clock.advance (1ms);
            // The list is taken out first, since a check may schedule another while it runs.
            // Anything it adds lands in the emptied list and is looked at on the next millisecond
            // at the earliest.
            auto due = std::move (delayed);
            delayed.clear();
            for (auto& entry : due)
                if (entry.due <= clock.nowMsHiRes())
                    entry.work();
                else
                    delayed.push_back (std::move (entry));
            runPosted();
        }
    }

    bool press (std::uint32_t key, bool down, bool repeat = false)
    {
        Accelerator event (AcceleratorKeyReading{down, key, repeat});
        const bool acted = router->handleAcceleratorKey (event);
        runPosted();
        lastHandled = event.handled;
        return acted;
    }

    bool complete (const juce::String& code, HostKeyModifiers modifiers)
    {
        return router->completeHostShortcutCycle (code, modifiers);
    }

    std::vector<std::string> phaseNames() const
    {
        std::vector<std::string> names;
        for (const auto& p : phases)
            names.push_back (p.phase + (p.repeat ? "*" : ""));
        return names;
    }

    Brennick::SteppedClock clock;
    Brennick::ScopedClockOverride useClock;
    KeyboardRecord keys;
    std::unique_ptr<HostKeyRouter> router;
    std::deque<std::function<void()>> posted;
    std::vector<Delayed> delayed;
    std::vector<Phase> phases;
    std::vector<std::string> lines;
    // No value stands for a web view that is gone, false for one that is there but hidden.
    std::optional<bool> visibility = true;
    bool spaceGranted = true;
    bool lastHandled = false;
    int undos = 0;
    int redos = 0;
};

constexpr std::uint32_t ctrl = 17, keyY = 89, keyZ = 90;

TEST_F (Router, AHeldCtrlZGivesDownRepeatsUpAndReleaseOnceCtrlIsLetGo)
{
    // keys.current stays empty here, so the chord is recognised from the Ctrl press that the
    // router saw itself.
    press (ctrl, true);
    EXPECT_TRUE (press (keyZ, true));
    EXPECT_TRUE (lastHandled);
    press (keyZ, true, true);
    press (keyZ, true, true);
    press (keyZ, false);
    // Z is up but Ctrl is still down, so the cycle stays active while the delayed checks go on.
    keys.held = {true, false, false};
    advance (40ms);
    EXPECT_EQ (phaseNames(), (std::vector<std::string>{"down", "down*", "down*", "up"}));
    EXPECT_TRUE (router->cycle().active);

    keys.held = {};
    advance (5ms);
    ASSERT_EQ (phaseNames(), (std::vector<std::string>{"down", "down*", "down*", "up", "release"}));
    EXPECT_FALSE (router->cycle().active);
    for (const auto& p : phases)
        EXPECT_EQ (p, (Phase{p.phase, "KeyZ", true, false, false, p.repeat, 1}));

    // Ctrl was cleared with the release: a Z alone is no chord now.
    EXPECT_FALSE (press (keyZ, true));
}

TEST_F (Router, ACtrlStillHeldAtTheDeadlineCancelsTheCycle)
{
    press (ctrl, true);
    press (keyZ, true);
    press (keyZ, false);
    keys.held = {true, false, false};
    // The presses all fall at the same instant, so the wait runs from there: 4990 ms leaves the
    // cycle open, and by 5010 ms it has ended.
    advance (4990ms);
    EXPECT_EQ (phaseNames(), (std::vector<std::string>{"down", "up"}));
    advance (20ms);
    EXPECT_EQ (phaseNames(), (std::vector<std::string>{"down", "up", "cancel"}));
    EXPECT_FALSE (router->cycle().active);
    // The cancel must also stop the polling; a check that rescheduled itself would remain in this
    // list.
    EXPECT_TRUE (delayed.empty());
}

TEST_F (Router, CtrlYDuringACtrlZCycleCancelsItAndStartsNothing)
{
    press (ctrl, true);
    press (keyZ, true);
    // Ctrl+Y is acted on only to end the other cycle: the cancel names KeyZ, and the count stays
    // at 1.
    EXPECT_TRUE (press (keyY, true));
    EXPECT_EQ (phaseNames(), (std::vector<std::string>{"down", "cancel"}));
    EXPECT_EQ (phases.back().code, "KeyZ");
    EXPECT_FALSE (router->cycle().active);
    EXPECT_EQ (router->cycles(), 1u);
}

TEST_F (Router, KeysThatAreNoHostChordStayWithTheBrowser)
{
    struct Case
    {
        const char* name;
        bool textFocus, capture, ownInput;
        HostKeyModifiers current;
        bool acted, handled;
    };
    // Acted and handled agree in every row: capture and own input swallow the key without a phase,
    // while the other rows leave it unhandled for the browser.
    const Case cases[] = {
        {"ctrl+alt is no chord", false, false, false, {true, false, true}, false, false},
        {"plain Z", false, false, false, {}, false, false},
        {"text field keeps it", true, false, false, {true, false, false}, false, false},
        {"capture swallows it", false, true, false, {true, false, false}, true, true},
        {"own input is swallowed", false, false, true, {true, false, false}, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        make();
        phases.clear();
        router->setInputFocusNative ({c.textFocus}, [] (juce::var) {});
        router->setKeyboardCaptureNative ({c.capture}, [] (juce::var) {});
        keys.ownInput = c.ownInput;
        keys.current = c.current;
        EXPECT_EQ (press (keyZ, true), c.acted);
        EXPECT_EQ (lastHandled, c.handled);
        EXPECT_FALSE (router->cycle().active);
        EXPECT_TRUE (phases.empty());
    }
}

TEST_F (Router, TextFocusOrCaptureEndsARunningCycle)
{
    for (const bool capture : {false, true})
    {
        make();
        phases.clear();
        keys.current = {true, false, false};
        press (keyZ, true);
        (capture ? router->setKeyboardCaptureNative ({true}, [] (juce::var) {})
                 : router->setInputFocusNative ({true}, [] (juce::var) {}));
        // This key-up gives no up phase, as the cycle is already over. Under text focus it is left
        // to the browser, under capture it is swallowed, which is why lastHandled equals capture.
        press (keyZ, false);
        EXPECT_EQ (phaseNames(), (std::vector<std::string>{"down", "cancel"}));
        EXPECT_EQ (lastHandled, capture);
    }
}

TEST_F (Router, APhaseForAGoneWebViewIsDroppedWithItsLine)
{
    visibility.reset();
    keys.current = {true, false, false};
    press (keyZ, true);
    EXPECT_TRUE (phases.empty());
    EXPECT_EQ (lines.back(), "hostkey: phase->dom dropped (no webview) down KeyZ");

    visibility = false;
    // The cycle went on although its down phase was dropped, so the key-up still yields a phase,
    // logged with visible=0 for the hidden page.
    press (keyZ, false);
    EXPECT_EQ (lines.back(), "hostkey: phase->dom up KeyZ visible=0");

    // Work still queued when the router goes does nothing.
    press (keyZ, true);
    keys.current = {};
    router->setInputFocusNative ({true}, [] (juce::var) {});
    // Called directly rather than through press, which would drain the queue before the router is
    // destroyed.
    Accelerator event (AcceleratorKeyReading{false, keyZ, false});
    router->handleAcceleratorKey (event);
    router.reset();
    advance (10ms);
}

TEST_F (Router, PageLoadPutsTheKeyboardToRestButKeepsCounting)
{
    keys.current = {true, false, false};
    press (keyZ, true);
    router->setInputFocusNative ({true}, [] (juce::var) {});
    // The load clears the text focus, so the next Ctrl+Z starts a cycle, numbered 2 and not 1
    // because the count survives.
    router->pageFinishedLoading (nullptr);
    EXPECT_FALSE (router->cycle().active);
    EXPECT_FALSE (router->textFocus());
    keys.current = {true, false, false};
    press (keyZ, true);
    EXPECT_EQ (phases.back().cycleId, 2);
    EXPECT_FALSE (router->hasAcceleratorHandler());
}

TEST (BrowserController, IsFoundWhereTheBackendPublishedIt)
{
    // The property will sit two levels down, and addChildComponent leaves the children invisible,
    // so the search has to go by nesting and not by visibility.
    juce::Component webView, inner, innermost;
    webView.addChildComponent (inner);
    inner.addChildComponent (innermost);
    EXPECT_EQ (Brennick::UI::browserControllerOf (webView), nullptr);
    // Only its address matters here: it travels as an integer property and is compared with the
    // pointer that comes back.
    int controller = 0;
    innermost.getProperties().set ("webView2Controller", (juce::int64) (juce::pointer_sized_int)&controller);
    EXPECT_EQ (Brennick::UI::browserControllerOf (webView), &controller);
}

TEST_F (Router, CompletionsUndoRedoClaimSpaceOrPostTheKey)
{
    struct Case
    {
        const char* code;
        HostKeyModifiers modifiers;
        bool spaceGranted, answer;
        int undos, redos;
        std::size_t posts;
    };
    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, and adding Alt turns Ctrl+Z into an ordinary
    // key to post. Plain Space needs the claim granted, but Shift+Space is posted even when the
    // claim would be refused. Space-up and F25 answer false and do nothing.
    const Case cases[] = {
        {"KeyZ", {true, false, false}, true, true, 1, 0, 0},
        {"KeyZ", {true, true, false}, true, true, 0, 1, 0},
        {"KeyY", {true, false, false}, true, true, 0, 1, 0},
        {"KeyZ", {true, false, true}, true, true, 0, 0, 1},
        {"KeyZ", {}, true, true, 0, 0, 1},
        {"Space", {}, true, true, 0, 0, 1},
        {"Space", {}, false, false, 0, 0, 0},
        {"Space", {false, true, false}, false, true, 0, 0, 1},
        {"Space-up", {}, true, false, 0, 0, 0},
        {"F25", {}, true, false, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        undos = redos = 0;
        keys.posts.clear();
        spaceGranted = c.spaceGranted;
        EXPECT_EQ (complete (c.code, c.modifiers), c.answer);
        EXPECT_EQ (undos, c.undos);
        EXPECT_EQ (redos, c.redos);
        EXPECT_EQ (keys.posts.size(), c.posts);
    }
}

TEST_F (Router, RefusedCompletionsAnswerFalseAndSayWhy)
{
    keys.hasFrame = false;
    EXPECT_FALSE (complete ("Enter", {}));
    EXPECT_EQ (lines.back(), "hostkey: post failed - no host frame");

    keys.hasFrame = true;
    keys.postOk = false;
    EXPECT_FALSE (complete ("NumpadEnter", {true, false, false}));
    EXPECT_EQ (lines.back(), "hostkey: posted vk=13 ctrl=1 shift=0 alt=0 bracket=1 target=HostFrame ok=0");

    // postOk is still false, but the last line names the echo and not a failed post.
    keys.echo = HostVirtualKey{32, false};
    EXPECT_FALSE (complete ("Space", {}));
    EXPECT_EQ (lines.back(), "hostkey: complete rejected (own delivery) Space");

    spaceGranted = false;
    keys.echo.reset();
    EXPECT_FALSE (complete ("Space", {}));
    EXPECT_EQ (lines.back(), "hostkey: complete rejected (global Space duplicate)");

    router->setKeyboardCaptureNative ({true}, [] (juce::var) {});
    EXPECT_FALSE (complete ("KeyZ", {true, false, false}));
    EXPECT_EQ (lines.back(), "hostkey: complete rejected (text/capture) KeyZ");
    EXPECT_EQ (undos, 0);
}

TEST_F (Router, ACompletionEnteredAgainWhileOneRunsIsRejected)
{
    bool inner = true;
    HostKeyRouter::Hooks hooks;
    hooks.log = [this] (const juce::String& line) { lines.push_back (line.toStdString()); };
    // The undo hook calls back into the router while the outer completion is still running. inner
    // starts out true, so only a refused call can make it false.
    hooks.undoPluginHistory = [&] { inner = router->completeHostShortcutCycle ("KeyZ", {true, false, false}); };
    router = std::make_unique<HostKeyRouter> (std::make_unique<FakeKeyboard> (keys), hooks);
    EXPECT_TRUE (complete ("KeyZ", {true, false, false}));
    EXPECT_FALSE (inner);
    EXPECT_EQ (lines.back(), "hostkey: complete rejected (in flight) KeyZ");
    EXPECT_TRUE (complete ("KeyZ", {true, false, false})) << "the flag is released afterwards";
}

TEST_F (Router, TheNativesCheckTheirArgumentsAndAnswerOnce)
{
    std::vector<juce::var> answers;
    auto collect = [&] (juce::var answer) { answers.push_back (answer); };
    // Four arguments are needed, the code and the flags for control, shift and alt. With three the
    // call is refused, yet the page still gets an answer, false.
    router->completeHostShortcutCycleNative ({"KeyZ", true, false}, collect);
    EXPECT_EQ (lines.back(), "hostkey: dom->native bad args");
    router->completeHostShortcutCycleNative ({"KeyZ", true, true, false}, collect);
    EXPECT_EQ (lines[lines.size() - 2], "hostkey: dom->native KeyZ ctrl=1 shift=1");
    router->forwardKeyToHostNative ({}, collect);
    // A number counts as true and a missing argument as false; both calls answer true.
    router->setInputFocusNative ({1}, collect);
    EXPECT_TRUE (router->textFocus());
    router->setInputFocusNative ({}, collect);
    EXPECT_FALSE (router->textFocus());
    // Five calls gave five answers in order, so none stayed silent or answered twice.
    EXPECT_EQ (answers, (std::vector<juce::var>{false, true, false, true, true}));
    EXPECT_EQ (redos, 1);
}

TEST_F (Router, ForwardedKeysAreInjectedAsPressesReleasesTapsOrChords)
{
    const KeyStroke spaceDown{{32, false}, true}, spaceUp{{32, false}, false};
    struct Case
    {
        const char* code;
        bool flag;
        HostKeyModifiers modifiers;
        std::vector<KeyStroke> strokes;
    };
    // The flag turns Space into a whole tap; without it Space is a press alone and Space-up its
    // release. Delete is tapped even without the flag. With all three modifiers, 17, 16 and 18 go
    // down before 65 and come up after it in reverse order.
    const std::vector<Case> cases{
        {"Space", false, {}, {spaceDown}},
        {"Space-up", false, {}, {spaceUp}},
        {"Space", true, {}, {spaceDown, spaceUp}},
        {"KeyY", true, {true, false, false}, chordStrokes ({89, false}, {true, false, false})},
        {"Delete", false, {}, {{{46, true}, true}, {{46, true}, false}}},
        {"KeyA",
         false,
         {true, true, true},
         {{{17, false}, true},
          {{16, false}, true},
          {{18, false}, true},
          {{65, false}, true},
          {{65, false}, false},
          {{18, false}, false},
          {{16, false}, false},
          {{17, false}, false}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        keys.injections.clear();
        EXPECT_TRUE (router->forwardKeyToHost (c.code, c.flag, c.modifiers));
        ASSERT_EQ (keys.injections.size(), 1u);
        EXPECT_EQ (keys.injections[0], c.strokes);
    }

    keys.injections.clear();
    // Space-up, accepted above, is refused once the flag is set. An unknown code, an echo of a
    // delivered key and the program's own synthetic input are refused too, and none of the four
    // reaches inject.
    EXPECT_FALSE (router->forwardKeyToHost ("Space-up", true, {}));
    EXPECT_FALSE (router->forwardKeyToHost ("Fn", false, {}));
    keys.echo = HostVirtualKey{32, false};
    EXPECT_FALSE (router->forwardKeyToHost ("Space", false, {}));
    keys.echo.reset();
    keys.ownInput = true;
    EXPECT_FALSE (router->forwardKeyToHost ("KeyA", false, {}));
    EXPECT_TRUE (keys.injections.empty());
}

// The argument false sends undo and true sends redo. Redo goes out as Ctrl+Shift+Z, not Ctrl+Y,
// though a completion accepts both.
TEST_F (Router, HostUndoAndRedoAreCtrlZAndCtrlShiftZ)
{
    router->sendUndoRedoChord (false);
    router->sendUndoRedoChord (true);
    ASSERT_EQ (keys.injections.size(), 2u);
    EXPECT_EQ (keys.injections[0], chordStrokes ({90, false}, {true, false, false}));
    EXPECT_EQ (keys.injections[1], chordStrokes ({90, false}, {true, true, false}));
}
}
