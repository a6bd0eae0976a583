#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Brennick::TrackHost
{
/** Writes one line to standard output for every key press that arrives at one of the host's top-level windows,
    the way a test counts the keys an editor hands to its host:

        host-key window="brnnck in" key=space state=0 sent=1

    `key` is the key's symbol name, `state` the X modifier mask of the event and `sent` whether a client sent it
    (as the editor does) rather than the keyboard. It listens on a display connection of its own, so the host's
    windows keep their own key handling. [message] construction and destruction; the lines come from its thread. */
class KeyLog
{
public:
    struct Watched
    {
        unsigned long window = 0;
        std::string label;
    };

    /** Null when the display cannot be opened. */
    static std::unique_ptr<KeyLog> start (std::vector<Watched> windows);
    ~KeyLog();
    KeyLog (const KeyLog&) = delete;
    KeyLog& operator= (const KeyLog&) = delete;

private:
    struct Connection;
    KeyLog (std::unique_ptr<Connection> connection, std::vector<Watched> windows);
    void run();

    std::unique_ptr<Connection> connection;
    std::vector<Watched> watched;
    std::atomic<bool> stopping{false};
    std::thread thread;
};
}
