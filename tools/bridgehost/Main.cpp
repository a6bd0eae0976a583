// A stand-in for the editor's window that the page's browser tests drive: a real playing pair of instances, each
// with the real web bridge, whose page is served on 127.0.0.1 and carried to any browser by a small loopback
// protocol. It is a test tool, never part of the product.
//
//   bridgehost [--port N] [--seconds S] [--update-manifest URL]
//
// Prints "listening http://127.0.0.1:PORT/" once it serves; the pages are "/?end=0" (in) and "/?end=1" (out). Each
// state the page acknowledges is printed as "end E acknowledged R". Runs for S seconds (default: until stdin closes).
// With --update-manifest the pages get a real update checker that asks that address (a loopback server of the test),
// with a cache of its own; without it they see the idle update state.
//
// A test acts as the host through GET requests, each answered with JSON:
//   /__host/levels                             RMS in dBFS per channel of the test signal ("input"), of what the
//                                              chain between the ends sees ("drive") and of the pair's "output"
//   /__host/signal?amplitude=A                 the test signal's peak amplitude (linear; 0 is silence)
//   /__host/pause?end=E&on=1|0                 stops or restarts one end's audio, as a host that stops its track
//   /__host/automate?end=E&param=ID&value=V    host automation: the parameter's normalised value set from outside
//   /__host/parameter?end=E&param=ID           the parameter's normalised value and text as the host sees them

#include "PageServer.h"

#include "bridge/AbStateAccess.h"
#include "bridge/HistoryPageState.h"
#include "bridge/WebViewBridge.h"
#include "editor/update/UpdateChecker.h"
#include "editor/update/UpdateStatus.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "platform/SharedMemoryName.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "state/HistoryController.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <optional>
#include <thread>

namespace
{
using namespace Brennick;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** Mean square of each channel over about a tenth of a second, published as RMS in dBFS. [audio] `add`; [any] read. */
class LevelWindow
{
public:
    void add (const juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                energy[channel] += static_cast<double> (buffer.getSample (channel, i)) * buffer.getSample (channel, i);
        counted += buffer.getNumSamples();
        if (counted < windowSamples)
            return;
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto meanSquare = energy[channel] / counted;
            rmsDb[channel] = meanSquare > 1.0e-20 ? static_cast<float> (10.0 * std::log10 (meanSquare)) : -200.0f;
            energy[channel] = 0.0;
        }
        counted = 0;
    }

    juce::var read() const { return juce::Array<juce::var>{rmsDb[0].load(), rmsDb[1].load()}; }

private:
    static constexpr int windowSamples = 4800;
    double energy[2]{};
    int counted = 0;
    std::atomic<float> rmsDb[2]{-200.0f, -200.0f};
};

/** The two instances around a soft saturator, played in real time on a thread of their own. */
class PlayingPair
{
public:
    PlayingPair()
    {
        for (int end = 0; end < 2; ++end)
        {
            auto& processor = *ends[end];
            processor.setPreferredIpcRole (end == 0 ? LinkRole::in : LinkRole::out);
            processor.applyIpcGroup (1, false);
            processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
        }
        audio = std::thread ([this] { play(); });
    }

    ~PlayingPair()
    {
        stopping = true;
        audio.join();
        for (auto& end : ends)
            end->releaseResources();
    }

    BrennickWrapperAudioProcessor& end (int index) { return *ends[index]; }

    void setAmplitude (float peak) { amplitude = peak; }
    void setPaused (int index, bool on) { paused[index] = on; }

    juce::var levels() const
    {
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("input", inputLevel.read());
        answer->setProperty ("drive", driveLevel.read());
        answer->setProperty ("output", outputLevel.read());
        return juce::var (answer);
    }

private:
    void play()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::int64_t sample = 0;
        auto next = std::chrono::steady_clock::now();
        const auto period = std::chrono::microseconds (static_cast<int> (1.0e6 * blockSize / sampleRate));
        while (! stopping)
        {
            const auto peak = amplitude.load();
            for (int i = 0; i < blockSize; ++i, ++sample)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, i,
                                      peak * std::sin (static_cast<float> (sample) * (channel == 0 ? 0.031f : 0.047f)));
            inputLevel.add (buffer);
            if (! paused[0])
                ends[0]->processBlock (buffer, midi);
            driveLevel.add (buffer);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, std::tanh (1.5f * buffer.getSample (channel, i)) / 1.5f);
            if (! paused[1])
                ends[1]->processBlock (buffer, midi);
            outputLevel.add (buffer);
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    std::unique_ptr<BrennickWrapperAudioProcessor> ends[2]{std::make_unique<BrennickWrapperAudioProcessor>(),
                                                           std::make_unique<BrennickWrapperAudioProcessor>()};
    std::atomic<bool> stopping{false};
    std::atomic<float> amplitude{0.25f};
    std::atomic<bool> paused[2]{false, false};
    LevelWindow inputLevel, driveLevel, outputLevel;
    std::thread audio;
};

constexpr const char* installedVersion = "1.0.0";

/** The editor's part of the update check: a real checker on the test's address, whose state goes to both pages on
    every change as the editor sends it. [message] */
class UpdateSeat final : private juce::ChangeListener
{
public:
    UpdateSeat (const juce::URL& manifest, BridgeHost::LoopbackChannel (&pages)[2])
        : channels (pages)
    {
        const auto folder = juce::File::createTempFile ("bridgehost-update");
        folder.createDirectory();
        checker = std::make_shared<UI::UpdateChecker> (
            UI::UpdateCheckerSettings{manifest, folder.getChildFile ("update-cache.json"),
                                      "brnnck-bridgehost-update-" + juce::String (Platform::currentProcessId()),
                                      [] { return static_cast<std::int64_t> (juce::Time::currentTimeMillis()); }});
        checker->addChangeListener (this);
    }
    ~UpdateSeat() override { checker->removeChangeListener (this); }

    juce::var state() const { return UI::toPageObject (checker->getStatusSnapshot (installedVersion)); }
    void request (bool force) { checker->requestCheck (installedVersion, force); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        for (auto& channel : channels)
            channel.evaluate (UI::updateStateScript (state()), {});
    }

    BridgeHost::LoopbackChannel (&channels)[2];
    std::shared_ptr<UI::UpdateChecker> checker;
};

/** Tells the page whenever the instance's history changes, as the editor does. [message] */
class HistoryPush final : private juce::ChangeListener
{
public:
    HistoryPush (HistoryController& watched, WebViewBridge& target)
        : history (watched)
        , bridge (target)
    {
        history.getUndoManager().addChangeListener (this);
    }
    ~HistoryPush() override { history.getUndoManager().removeChangeListener (this); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        bridge.evaluateScript ("if (window.brnnckOnHistoryChanged) window.brnnckOnHistoryChanged(" +
                               juce::JSON::toString (historyPageState (history), true) + ");");
    }

    HistoryController& history;
    WebViewBridge& bridge;
};

/** The editor's completion of a page key cycle: Ctrl+Z and Ctrl+Y (or Ctrl+Shift+Z) are the plug-in's own undo and
    redo; any other key goes to the host, here printed as "end E forwarded CODE". */
juce::var completeShortcut (WebViewBridge& bridge, int end, const juce::Array<juce::var>& arguments)
{
    const auto code = arguments[0].toString();
    const bool control = static_cast<bool> (arguments[1]);
    const bool shift = static_cast<bool> (arguments[2]);
    if (! control || (code != "KeyZ" && code != "KeyY"))
    {
        std::cout << "end " << end << " forwarded " << code << std::endl;
        return true;
    }
    for (const auto& entry : bridge.nativeFunctions())
        if (entry.name == (code == "KeyY" || shift ? "brnnckPluginRedo" : "brnnckPluginUndo"))
            entry.function ({}, [] (const juce::var&) {});
    return true;
}

/** What the editor answers for its own natives, in the plainest form the page accepts. */
juce::var editorStandIn (WebViewBridge& bridge, HistoryController& history, int end, const juce::String& name,
                         const juce::Array<juce::var>& arguments)
{
    if (name == "getUiScaleInfo" || name == "setUiScale" || name == "saveUiScaleAsDefault")
    {
        auto* state = new juce::DynamicObject();
        state->setProperty ("ok", true);
        state->setProperty ("currentScale", 1.0);
        state->setProperty ("savedScale", 1.0);
        state->setProperty ("minScale", 0.8);
        state->setProperty ("maxScale", 4.5);
        state->setProperty ("savedAsDefault", name == "saveUiScaleAsDefault");
        return juce::var (state);
    }
    if (name == "brnnckGetHistoryState")
        return historyPageState (history);
    if (name == "brnnckCompleteHostShortcutCycle")
        return completeShortcut (bridge, end, arguments);
    if (name == "brnnckCheckForUpdate")
        return juce::JSON::parse (R"({"status": "idle", "installedVersion": "", "latestVersion": "",
            "updateAvailable": false, "checking": false, "notificationEnabled": false, "fromCache": false,
            "checkedAtUtcMs": 0})");
    return name == "brnnckOpenUpdatePage" || name == "forwardKeyToHost" ? juce::var (false) : juce::var (true);
}

const juce::StringArray editorNatives{"getUiScaleInfo",       "setUiScale",
                                      "saveUiScaleAsDefault", "brnnckCheckForUpdate",
                                      "brnnckOpenUpdatePage", "brnnckGetHistoryState",
                                      "brnnckSetInputFocus",  "brnnckSetKeyboardCapture",
                                      "forwardKeyToHost",     "brnnckCompleteHostShortcutCycle"};

/** Runs one page call on the bridge's native table (or the editor's stand-ins) and sends the answer back. */
void invoke (WebViewBridge& bridge, HistoryController& history, int end, const juce::var& call, UpdateSeat* updates)
{
    const auto name = call["name"].toString();
    const auto resultId = call["resultId"];
    const auto complete = [&bridge, resultId] (const juce::var& result)
    {
        auto* completion = new juce::DynamicObject();
        completion->setProperty ("promiseId", resultId);
        completion->setProperty ("result", result);
        bridge.emitEvent ("__juce__complete", juce::var (completion));
    };
    juce::Array<juce::var> arguments;
    if (const auto* params = call["params"].getArray())
        arguments = *params;
    for (const auto& entry : bridge.nativeFunctions())
        if (entry.name == name)
        {
            entry.function (arguments, complete);
            return;
        }
    if (name == "brnnckCheckForUpdate" && updates != nullptr)
    {
        updates->request (arguments.isEmpty() ? false : static_cast<bool> (arguments.getReference (0)));
        complete (updates->state());
    }
    else if (editorNatives.contains (name))
        complete (editorStandIn (bridge, history, end, name, arguments));
}

/** What a host does to the pair from outside the page, for the browser tests. [any] Runs on a request's thread, as
    a host's automation does on a thread of its own. */
std::optional<juce::String> hostRequest (PlayingPair& pair, const juce::String& action,
                                         const juce::StringPairArray& query)
{
    const auto end = query["end"].getIntValue();
    if (end < 0 || end > 1)
        return std::nullopt;
    if (action == "levels")
        return juce::JSON::toString (pair.levels(), true);
    if (action == "signal")
    {
        pair.setAmplitude (juce::jlimit (0.0f, 4.0f, query["amplitude"].getFloatValue()));
        return juce::String ("{}");
    }
    if (action == "pause")
    {
        pair.setPaused (end, query["on"] == "1");
        return juce::String ("{}");
    }
    auto* parameter = pair.end (end).parameterState().getParameter (query["param"]);
    if (parameter == nullptr)
        return std::nullopt;
    if (action == "automate")
    {
        const auto value = juce::jlimit (0.0f, 1.0f, query["value"].getFloatValue());
        parameter->setValue (value);
        parameter->sendValueChangedMessageToListeners (value);
        return juce::String ("{}");
    }
    if (action == "parameter")
    {
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("normalised", parameter->getValue());
        answer->setProperty ("text", parameter->getCurrentValueAsText());
        return juce::JSON::toString (juce::var (answer), true);
    }
    return std::nullopt;
}

juce::String textAfter (const juce::StringArray& arguments, const juce::String& flag)
{
    const auto at = arguments.indexOf (flag);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : juce::String();
}

int argumentAfter (const juce::StringArray& arguments, const juce::String& flag, int fallback)
{
    const auto at = arguments.indexOf (flag);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].getIntValue() : fallback;
}
}

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (argv[i]);
    const auto port = argumentAfter (arguments, "--port", 0);
    const auto seconds = argumentAfter (arguments, "--seconds", 0);

    // Groups of this process only: never the user's, nor another run's.
    Platform::setEnvironmentVariable (Platform::ipcNamespaceVariable,
                                      "brnnck_bridgehost_" + std::to_string (Platform::currentProcessId()));
    const juce::ScopedJuceInitialiser_GUI framework;
    auto pair = std::make_unique<PlayingPair>();
    BridgeHost::LoopbackChannel channels[2];
    std::unique_ptr<AbStateAccess> abSeats[2];
    std::unique_ptr<WebViewBridge> bridges[2];
    std::unique_ptr<HistoryPush> historyPushes[2];
    for (int end = 0; end < 2; ++end)
    {
        auto& processor = pair->end (end);
        auto* link = processor.ipcLink();
        if (auto* ab = processor.getOrCreateAbState())
            abSeats[end] = std::make_unique<AbStateAccess> (*ab, processor.historyController());
        bridges[end] = std::make_unique<WebViewBridge> (
            processor.parameterState(),
            [link] { return link != nullptr ? static_cast<std::uint8_t> (link->connectionState()) : std::uint8_t{0}; },
            abSeats[end].get(), [] { return true; },
            [&processor] (std::uint8_t group) { processor.applyIpcGroup (group, false); },
            [link] { return link != nullptr ? static_cast<std::uint8_t> (link->role()) : std::uint8_t{0}; },
            [link] { return link != nullptr ? link->getGroupOccupancy() : WebViewBridge::Occupancy{}; }, nullptr,
            nullptr, nullptr, nullptr);
        bridges[end]->attachChannel (channels[end]);
        historyPushes[end] = std::make_unique<HistoryPush> (processor.historyController(), *bridges[end]);
    }

    std::unique_ptr<UpdateSeat> updates;
    if (const auto manifest = textAfter (arguments, "--update-manifest"); manifest.isNotEmpty())
        updates = std::make_unique<UpdateSeat> (juce::URL (manifest), channels);

    juce::StringArray names;
    for (const auto& entry : bridges[0]->nativeFunctions())
        names.add (entry.name);
    names.addArray (editorNatives);
    BridgeHost::PageServer server (
        channels[0], channels[1], names,
        [&bridges, &pair, &updates] (int end, const juce::String& eventId, const juce::var& payload)
        {
            auto& bridge = *bridges[end];
            if (eventId == "__juce__invoke")
                invoke (bridge, pair->end (end).historyController(), end, payload, updates.get());
            else if (eventId == "brnnckPageLoaded")
            {
                bridge.handleFrontendReady();
                // The editor asks unforced; the harness does not wait out the spread.
                if (updates != nullptr)
                    updates->request (true);
            }
            else if (eventId == "brnnckStateApplied")
            {
                bridge.acknowledgeStateRevision (payload);
                std::cout << "end " << end << " acknowledged " << bridge.getAcknowledgedRevision() << std::endl;
            }
        },
        [&pair] (const juce::String& action, const juce::StringPairArray& query)
        { return hostRequest (*pair, action, query); });
    if (! server.start (port))
    {
        std::cerr << "cannot listen on port " << port << std::endl;
        return 1;
    }
    std::cout << "listening http://127.0.0.1:" << server.port() << "/" << std::endl;

    std::atomic<bool> done{false};
    std::thread watcher (
        [&]
        {
            if (seconds > 0)
                std::this_thread::sleep_for (std::chrono::seconds (seconds));
            else
                while (std::cin.get() != EOF)
                {
                }
            done = true;
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
    juce::MessageManager::getInstance()->runDispatchLoop();
    watcher.join();
    updates.reset();
    for (auto& push : historyPushes)
        push.reset();
    for (auto& bridge : bridges)
        bridge.reset();
    for (auto& seat : abSeats)
        seat.reset();
    pair.reset();
    return 0;
}