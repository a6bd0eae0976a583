/*
 * Selects key presses on the given windows over an X connection of its own and prints a line for
 * each from a separate thread. The connection and the window list are complete before that thread
 * starts and stay unchanged until it is joined. Only the stop flag is written while both threads
 * run, so nothing needs a lock.
 */
#include "KeyLog.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <cstdio>

namespace Brennick::TrackHost
{
namespace
{
constexpr int pollIntervalMs = 50;
}

struct KeyLog::Connection
{
    Display* display = nullptr;

    // Runs after the KeyLog destructor body has joined the thread, so nothing reads the display
    // when it closes.
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
};

std::unique_ptr<KeyLog> KeyLog::start (std::vector<Watched> windows)
{
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay (nullptr);
    if (connection->display == nullptr)
        return nullptr;
    return std::unique_ptr<KeyLog> (new KeyLog (std::move (connection), std::move (windows)));
}

KeyLog::KeyLog (std::unique_ptr<Connection> connectionToUse, std::vector<Watched> windows)
    : connection (std::move (connectionToUse))
    , watched (std::move (windows))
{
    // Key press events go to every client that selected them on the window, so the host's own selection stands.
    for (const auto& entry : watched)
        XSelectInput (connection->display, entry.window, KeyPressMask);
    XFlush (connection->display);
    // Started last, because run() uses the connection and the list straight away.
    thread = std::thread ([this] { run(); });
}

KeyLog::~KeyLog()
{
    stopping = true;
    thread.join();
}

void KeyLog::run()
{
    auto* display = connection->display;
    pollfd descriptor{ConnectionNumber (display), POLLIN, 0};
    while (! stopping)
    {
        // Events already in Xlib's queue do not make the socket readable, so poll only when the
        // queue is empty.
        if (XPending (display) == 0)
        {
            poll (&descriptor, 1, pollIntervalMs);
            continue;
        }
        XEvent event{};
        XNextEvent (display, &event);
        if (event.type != KeyPress)
            continue;
        const char* label = "?";
        for (const auto& entry : watched)
            if (entry.window == event.xkey.window)
                label = entry.label.c_str();
        // Index 0 ignores modifiers: Shift with A prints key=a, state=1.
        const KeySym symbol = XLookupKeysym (&event.xkey, 0);
        const char* name = symbol != NoSymbol ? XKeysymToString (symbol) : nullptr;
        std::printf ("host-key window=\"%s\" key=%s state=%u sent=%d\n", label, name != nullptr ? name : "unknown",
                     event.xkey.state, event.xkey.send_event ? 1 : 0);
        std::fflush (stdout);
    }
}
}
