#include "platform/HostKeyboard.h"
#include "platform/SpaceClaim.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <array>
#include <atomic>
#include <utility>

namespace Brennick::Platform
{
namespace
{
// A key delivered to the host that comes back into the editor this soon, while the keyboard does not hold it, is
// our own delivery handed back (the X server marks no sent event as ours in a way the page could see).
constexpr std::uint64_t echoWindowMs = spaceClaimWindowMs;

std::atomic<bool> sendInFlight{false};

struct KeySymbolEntry
{
    std::uint32_t virtualKey;
    bool extended;
    KeySym symbol;
};

constexpr std::array<KeySymbolEntry, 37> keySymbols{{
    {8, false, XK_BackSpace},
    {9, false, XK_Tab},
    {13, false, XK_Return},
    {13, true, XK_KP_Enter},
    {16, false, XK_Shift_L},
    {17, false, XK_Control_L},
    {18, false, XK_Alt_L},
    {27, false, XK_Escape},
    {32, false, XK_space},
    {33, true, XK_Prior},
    {34, true, XK_Next},
    {35, true, XK_End},
    {36, true, XK_Home},
    {37, true, XK_Left},
    {38, true, XK_Up},
    {39, true, XK_Right},
    {40, true, XK_Down},
    {45, true, XK_Insert},
    {46, true, XK_Delete},
    {106, false, XK_KP_Multiply},
    {107, false, XK_KP_Add},
    {108, false, XK_KP_Separator},
    {109, false, XK_KP_Subtract},
    {110, false, XK_KP_Decimal},
    {111, true, XK_KP_Divide},
    {186, false, XK_semicolon},
    {187, false, XK_equal},
    {188, false, XK_comma},
    {189, false, XK_minus},
    {190, false, XK_period},
    {191, false, XK_slash},
    {192, false, XK_grave},
    {219, false, XK_bracketleft},
    {220, false, XK_backslash},
    {221, false, XK_bracketright},
    {222, false, XK_apostrophe},
    {226, false, XK_less},
}};

KeySym keySymbolOf (HostVirtualKey key)
{
    const auto code = key.virtualKey;
    if (code >= 'A' && code <= 'Z')
        return XK_a + (code - 'A');
    if (code >= '0' && code <= '9')
        return XK_0 + (code - '0');
    if (code >= 96 && code <= 105)
        return XK_KP_0 + (code - 96);
    if (code >= 112 && code <= 135)
        return XK_F1 + (code - 112);
    for (const auto& entry : keySymbols)
        if (entry.virtualKey == code && (entry.extended == key.extended || code != 13))
            return entry.symbol;
    return NoSymbol;
}

unsigned modifierMask (std::uint32_t virtualKey)
{
    switch (virtualKey)
    {
    case VirtualKeys::control:
        return ControlMask;
    case VirtualKeys::shift:
        return ShiftMask;
    case VirtualKeys::alt:
        return Mod1Mask;
    default:
        return 0;
    }
}

bool isModifier (std::uint32_t virtualKey)
{
    return modifierMask (virtualKey) != 0;
}

class X11HostKeyboard final : public HostKeyboard
{
public:
    explicit X11HostKeyboard (std::function<NativeWindow()> windowOfEditor)
        : editorWindow (std::move (windowOfEditor))
    {
    }

    ~X11HostKeyboard() override
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    X11HostKeyboard (const X11HostKeyboard&) = delete;
    X11HostKeyboard& operator= (const X11HostKeyboard&) = delete;

    PostedKey postToHostFrame (HostVirtualKey key, HostKeyModifiers modifiers) override
    {
        PostedKey result;
        const Window target = findHostFrame();
        if (target == None)
            return result;
        result.targetFound = true;
        result.targetClass = className (target);
        result.ok = send (target, chordStrokes (key, modifiers));
        return result;
    }

    bool inject (const std::vector<KeyStroke>& strokes) override
    {
        const Window target = findHostFrame();
        if (strokes.empty() || target == None)
            return false;
        bool expected = false;
        if (! sendInFlight.compare_exchange_strong (expected, true, std::memory_order_acq_rel))
            return false;
        const bool sent = send (target, strokes);
        sendInFlight.store (false, std::memory_order_release);
        return sent;
    }

    bool isOwnSyntheticInput() const override { return sendInFlight.load (std::memory_order_acquire); }

    bool isEchoOfDeliveredKey (HostVirtualKey key) const override
    {
        if (lastDelivered.virtualKey == 0 || ! (lastDelivered == key))
            return false;
        if (spaceClaimClockMs() - lastDeliveredMs > echoWindowMs)
            return false;
        return ! isPhysicallyDown (key);
    }

    // Only the accelerator path of the Windows browser asks for these.
    HostKeyModifiers modifiersOfCurrentEvent() const override { return modifiersHeldNow(); }

    HostKeyModifiers modifiersHeldNow() const override
    {
        if (! connect())
            return {};
        return {isPhysicallyDown ({VirtualKeys::control, false}), isPhysicallyDown ({VirtualKeys::shift, false}),
                isPhysicallyDown ({VirtualKeys::alt, false})};
    }

private:
    bool connect() const
    {
        if (display == nullptr)
            display = XOpenDisplay (nullptr);
        return display != nullptr;
    }

    // The client window at the top of the editor's ancestry: the highest one the window manager has taken on,
    // else the highest below the root.
    Window findHostFrame() const
    {
        const auto own = Window (reinterpret_cast<std::uintptr_t> (editorWindow ? editorWindow() : nullptr));
        if (own == None || ! connect())
            return None;
        const Atom wmState = XInternAtom (display, "WM_STATE", True);
        Window topmost = None;
        Window managed = None;
        for (Window current = own; current != None;)
        {
            Window root = None;
            Window parent = None;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree (display, current, &root, &parent, &children, &count) == 0)
                return None;
            if (children != nullptr)
                XFree (children);
            if (current == root)
                break;
            if (current != own)
            {
                topmost = current;
                if (wmState != None && hasProperty (current, wmState))
                    managed = current;
            }
            current = parent;
        }
        return managed != None ? managed : topmost;
    }

    bool hasProperty (Window window, Atom property) const
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty (display, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                                               &items, &after, &data);
        if (data != nullptr)
            XFree (data);
        return status == Success && type != None;
    }

    bool send (Window target, const std::vector<KeyStroke>& strokes)
    {
        unsigned state = 0;
        bool ok = true;
        for (const auto& stroke : strokes)
        {
            const KeySym symbol = keySymbolOf (stroke.key);
            const KeyCode keyCode = symbol == NoSymbol ? 0 : XKeysymToKeycode (display, symbol);
            if (keyCode == 0)
            {
                ok = false;
                continue;
            }
            XKeyEvent event{};
            event.type = stroke.down ? KeyPress : KeyRelease;
            event.display = display;
            event.window = target;
            event.root = DefaultRootWindow (display);
            event.time = CurrentTime;
            event.same_screen = True;
            event.keycode = keyCode;
            event.state = state;
            const long mask = stroke.down ? KeyPressMask : KeyReleaseMask;
            ok = XSendEvent (display, target, True, mask, reinterpret_cast<XEvent*> (&event)) != 0 && ok;
            const unsigned bit = modifierMask (stroke.key.virtualKey);
            state = stroke.down ? (state | bit) : (state & ~bit);
            if (! isModifier (stroke.key.virtualKey))
                noteDelivered (stroke.key);
        }
        XFlush (display);
        return ok;
    }

    void noteDelivered (HostVirtualKey key)
    {
        lastDelivered = key;
        lastDeliveredMs = spaceClaimClockMs();
    }

    bool isPhysicallyDown (HostVirtualKey key) const
    {
        const KeySym symbol = keySymbolOf (key);
        const KeyCode keyCode = symbol == NoSymbol ? 0 : XKeysymToKeycode (display, symbol);
        if (keyCode == 0)
            return false;
        std::array<char, 32> keys{};
        XQueryKeymap (display, keys.data());
        return (static_cast<unsigned char> (keys[keyCode / 8]) & (1U << (keyCode % 8))) != 0;
    }

    std::string className (Window window) const
    {
        XClassHint hint{};
        if (XGetClassHint (display, window, &hint) == 0)
            return {};
        std::string name = hint.res_class != nullptr ? hint.res_class : "";
        if (hint.res_name != nullptr)
            XFree (hint.res_name);
        if (hint.res_class != nullptr)
            XFree (hint.res_class);
        return name;
    }

    std::function<NativeWindow()> editorWindow;
    mutable Display* display = nullptr;
    HostVirtualKey lastDelivered;
    std::uint64_t lastDeliveredMs = 0;
};
}

std::unique_ptr<HostKeyboard> makeHostKeyboard (std::function<NativeWindow()> editorWindow)
{
    return std::make_unique<X11HostKeyboard> (std::move (editorWindow));
}
}
