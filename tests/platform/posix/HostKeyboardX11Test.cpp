#include "platform/HostKeyboard.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
using namespace Brennick::Platform;

struct SeenKey
{
    bool press;
    KeySym symbol;
    unsigned state;
    friend bool operator== (const SeenKey&, const SeenKey&) = default;
};

// A host's top-level window with the editor's window inside it, on the X server of the test (Xvfb).
class X11HostWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr || (display = XOpenDisplay (nullptr)) == nullptr)
            GTEST_SKIP() << "needs an X server";
        const Window root = DefaultRootWindow (display);
        host = XCreateSimpleWindow (display, root, 0, 0, 400, 300, 0, 0, 0);
        XClassHint hint{const_cast<char*> ("trackhost"), const_cast<char*> ("TrackHost")};
        XSetClassHint (display, host, &hint);
        editor = XCreateSimpleWindow (display, host, 10, 10, 200, 100, 0, 0, 0);
        XSelectInput (display, host, KeyPressMask | KeyReleaseMask);
        XSelectInput (display, editor, KeyPressMask | KeyReleaseMask);
        XMapWindow (display, editor);
        XMapWindow (display, host);
        XSync (display, False);
        keyboard = makeHostKeyboard ([this] { return reinterpret_cast<NativeWindow> (editor); });
    }

    void TearDown() override
    {
        keyboard.reset();
        if (display != nullptr)
            XCloseDisplay (display);
    }

    std::vector<SeenKey> keysSeenBy (Window window)
    {
        XSync (display, False);
        std::vector<SeenKey> seen;
        XEvent event;
        while (XCheckWindowEvent (display, window, KeyPressMask | KeyReleaseMask, &event))
        {
            EXPECT_TRUE (event.xkey.send_event);
            seen.push_back ({event.type == KeyPress, XLookupKeysym (&event.xkey, 0), event.xkey.state});
        }
        return seen;
    }

    /** What `window` has been sent once at least `count` key events have arrived, or after two seconds. The
        keyboard writes on a connection of its own, which the server may serve after this test's own sync. */
    std::vector<SeenKey> keysSeenBy (Window window, std::size_t count)
    {
        std::vector<SeenKey> seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
        while (seen.size() < count && std::chrono::steady_clock::now() < deadline)
        {
            const auto more = keysSeenBy (window);
            seen.insert (seen.end(), more.begin(), more.end());
            if (seen.size() < count)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return seen;
    }

    Display* display = nullptr;
    Window host = 0;
    Window editor = 0;
    std::unique_ptr<HostKeyboard> keyboard;
};

TEST_F (X11HostWindow, APostedChordReachesTheHostsTopLevelWindowAndNotTheEditor)
{
    const auto posted = keyboard->postToHostFrame ({13, true}, {true, true, false});
    EXPECT_TRUE (posted.ok);
    EXPECT_EQ (posted.targetClass, "TrackHost");
    const std::vector<SeenKey> expected{{true, XK_Control_L, 0},
                                        {true, XK_Shift_L, ControlMask},
                                        {true, XK_KP_Enter, ControlMask | ShiftMask},
                                        {false, XK_KP_Enter, ControlMask | ShiftMask},
                                        {false, XK_Shift_L, ControlMask | ShiftMask},
                                        {false, XK_Control_L, ControlMask}};
    EXPECT_EQ (keysSeenBy (host, expected.size()), expected);
    EXPECT_TRUE (keysSeenBy (editor).empty());
}

TEST_F (X11HostWindow, InjectedSpaceGoesToTheHostAndItsEchoIsKnownAsOurs)
{
    EXPECT_FALSE (keyboard->isEchoOfDeliveredKey ({32, false}));
    ASSERT_TRUE (keyboard->inject ({{{32, false}, true}}));
    EXPECT_EQ (keysSeenBy (host, 1), (std::vector<SeenKey>{{true, XK_space, 0}}));
    // The keyboard does not hold Space, so a Space that comes straight back is the one we sent.
    EXPECT_TRUE (keyboard->isEchoOfDeliveredKey ({32, false}));
    EXPECT_FALSE (keyboard->isEchoOfDeliveredKey ({13, false}));
    EXPECT_FALSE (keyboard->isOwnSyntheticInput());
}

TEST_F (X11HostWindow, AnEditorWithoutAHostAboveItHasNoTarget)
{
    auto lonely = makeHostKeyboard ([this] { return reinterpret_cast<NativeWindow> (host); });
    EXPECT_FALSE (lonely->postToHostFrame ({32, false}, {}).targetFound);
    EXPECT_FALSE (lonely->inject ({{{32, false}, true}}));
    auto none = makeHostKeyboard ([] { return NativeWindow{}; });
    EXPECT_FALSE (none->postToHostFrame ({32, false}, {}).targetFound);
}
}
