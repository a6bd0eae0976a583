#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace Brennick::Testing
{
/** An HTTP server on 127.0.0.1 that gives every request the same canned answer. It counts the requests and keeps
    the last one's head. A stalling answer keeps the connection open, silent, until the server is destroyed. */
class LoopbackServer
{
public:
    LoopbackServer();
    ~LoopbackServer();

    LoopbackServer (const LoopbackServer&) = delete;
    LoopbackServer& operator= (const LoopbackServer&) = delete;

    /** The raw bytes sent to each request; with `stall` the connection is then held open. */
    void answerWith (std::string response, bool stall = false);

    juce::URL address (const std::string& path = "/manifest.json") const;
    int port() const { return listener.getBoundPort(); }
    int requests() const { return count.load(); }
    std::string lastRequestHead() const;

    /** A complete answer with a Content-Length, or with none (the body then ends with the connection). */
    static std::string reply (int status, const std::string& body, const std::string& extraHeaders = {},
                              bool announceLength = true);

private:
    void serve();
    void answer (juce::StreamingSocket& connection);

    juce::StreamingSocket listener;
    std::atomic<bool> stopping{false};
    std::atomic<int> count{0};
    mutable std::mutex lock;
    std::string response = reply (204, {});
    bool stall = false;
    std::string lastHead;
    std::thread thread;
};

/** A port on 127.0.0.1 that was just free and has no listener, so a connection to it is refused. */
int refusingPort();
}
