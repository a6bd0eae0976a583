/*
 * One thread takes connections in turn, reads each request head up to its blank line, records it
 * and sends the canned answer. The test's thread changes the answer and reads the head under the
 * same lock, while the stop flag and the request count are atomic. Waits for a socket last at most
 * 10 ms, so the thread soon sees the flag that the destructor sets before it joins.
 */
#include "editor/update/LoopbackServer.h"

namespace Brennick::Testing
{
namespace
{
constexpr int pollMs = 10;
// The size is tested before each read of up to 1024 bytes, so a head can reach 16383 + 1024 =
// 17407 bytes.
constexpr size_t longestHead = 16384;

std::string readHead (juce::StreamingSocket& connection, const std::atomic<bool>& stopping)
{
    std::string head;
    while (! stopping && head.find ("\r\n\r\n") == std::string::npos && head.size() < longestHead)
    {
        if (connection.waitUntilReady (true, pollMs) != 1)
            continue;
        char chunk[1024];
        const auto got = connection.read (chunk, sizeof (chunk), false);
        if (got <= 0)
            break;
        head.append (chunk, (size_t)got);
    }
    return head;
}
}

LoopbackServer::LoopbackServer()
{
    // Port 0 lets the system pick a free port. A failure throws before the thread starts, so none
    // is left to join.
    if (! listener.createListener (0, "127.0.0.1"))
        throw std::runtime_error ("no loopback listener");
    thread = std::thread ([this] { serve(); });
}

LoopbackServer::~LoopbackServer()
{
    // The listener is closed only after the join, because the thread waits on it until then.
    stopping = true;
    thread.join();
    listener.close();
}

void LoopbackServer::answerWith (std::string newResponse, bool stallAfterwards)
{
    const std::scoped_lock hold (lock);
    response = std::move (newResponse);
    stall = stallAfterwards;
}

juce::URL LoopbackServer::address (const std::string& path) const
{
    return juce::URL ("http://127.0.0.1:" + juce::String (port()) + juce::String (path));
}

std::string LoopbackServer::lastRequestHead() const
{
    const std::scoped_lock hold (lock);
    return lastHead;
}

std::string LoopbackServer::reply (int status, const std::string& body, const std::string& extraHeaders,
                                   bool announceLength)
{
    std::string text = "HTTP/1.1 " + std::to_string (status) + " Canned\r\n" + extraHeaders;
    if (announceLength)
        text += "Content-Length: " + std::to_string (body.size()) + "\r\n";
    return text + "Connection: close\r\n\r\n" + body;
}

void LoopbackServer::serve()
{
    while (! stopping)
    {
        if (listener.waitUntilReady (true, pollMs) != 1)
            continue;
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
        if (connection != nullptr)
            answer (*connection);
    }
}

void LoopbackServer::answer (juce::StreamingSocket& connection)
{
    const auto head = readHead (connection, stopping);
    std::string toSend;
    bool holdOpen = false;
    {
        // The lock covers the copies only, so answerWith and lastRequestHead do not block during a
        // stall.
        const std::scoped_lock hold (lock);
        lastHead = head;
        toSend = response;
        holdOpen = stall;
    }
    // Counted after the head is stored, so a test that sees the count rise finds that request's
    // head.
    ++count;
    connection.write (toSend.data(), (int)toSend.size());
    // A stalled answer ends when the client gives up or the server stops.
    while (holdOpen && ! stopping)
    {
        char ignored[256];
        if (connection.waitUntilReady (true, pollMs) == 1 && connection.read (ignored, sizeof (ignored), false) <= 0)
            break;
    }
    connection.close();
}

int refusingPort()
{
    juce::StreamingSocket probe;
    if (! probe.createListener (0, "127.0.0.1"))
        throw std::runtime_error ("no loopback listener");
    // Read while the socket is still bound, as closing it gives the port up.
    const auto port = probe.getBoundPort();
    probe.close();
    return port;
}
}
