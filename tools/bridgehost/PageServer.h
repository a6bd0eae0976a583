#pragma once

#include "bridge/PageChannel.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace Brennick::BridgeHost
{

/** One page's end of the loopback protocol: scripts the bridge evaluates wait in a queue until the browser polls
    for them, and the browser posts back their results. [message] `evaluate`, `deliverResult`; [any] `takeScripts`. */
class LoopbackChannel final : public PageChannel
{
public:
    void evaluate (const juce::String& script, EvaluationResult onResult) override;

    /** Waits up to `wait` for scripts and answers them as a JSON array of {"id", "script"}. */
    juce::String takeScripts (std::chrono::milliseconds wait);
    void deliverResult (int id, bool success, const juce::String& error);

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::pair<int, juce::String>> queued;
    std::map<int, EvaluationResult> waiting;
    int nextId = 1;
};

/** A small HTTP server on 127.0.0.1 that serves the module's embedded page (with the loopback protocol script put
    before everything else in it) and carries the page protocol for two pages, "?end=0" and "?end=1". Requests under
    "/__host/ACTION?name=value&..." go to the host handler, so that a test can act as the host and read its levels.
    [any] Requests are read on threads of their own; everything they do to the bridges runs on the message thread. */
class PageServer
{
public:
    using EventHandler = std::function<void (int end, const juce::String& eventId, const juce::var& payload)>;
    /** Answers a test's request to the host itself ("/__host/..."), as JSON, or nothing for an unknown one. */
    using HostHandler =
        std::function<std::optional<juce::String> (const juce::String& action, const juce::StringPairArray& query)>;

    PageServer (LoopbackChannel& end0, LoopbackChannel& end1, juce::StringArray nativeNames, EventHandler onEvent,
                HostHandler onHostRequest);
    ~PageServer();

    /** Listens on the port (0 picks a free one); false when it cannot. */
    bool start (int port);
    int port() const noexcept { return listeningPort; }

private:
    void acceptLoop();
    void serve (std::unique_ptr<juce::StreamingSocket> socket);
    juce::String pageShim() const;
    LoopbackChannel* channelFor (int end);

    LoopbackChannel* channels[2];
    juce::StringArray natives;
    EventHandler onEvent;
    HostHandler onHostRequest;
    juce::StreamingSocket listener;
    int listeningPort = 0;
    std::thread acceptThread;
    std::atomic<bool> stopping{false};
    std::atomic<int> openConnections{0};
};

}
