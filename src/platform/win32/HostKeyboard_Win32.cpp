#include "platform/HostKeyboard.h"
#include "platform/win32/OwnInput.h"

#include <windows.h>

#include <array>

namespace Brennick::Platform
{
namespace
{
constexpr LPARAM extendedKeyBit = 0x01000000;
constexpr LPARAM pressBits = 1;            // repeat count 1
constexpr LPARAM releaseBits = 0xC0000001; // previous state down, transition up, repeat count 1
constexpr int classNameCapacity = 64;

bool held (SHORT state)
{
    return (static_cast<USHORT> (state) & 0x8000U) != 0;
}

UINT scanCodeOf (std::uint32_t virtualKey)
{
    return MapVirtualKeyW (virtualKey, MAPVK_VK_TO_VSC);
}

LPARAM keyParameter (std::uint32_t virtualKey, bool extended, LPARAM bits)
{
    return (static_cast<LPARAM> (scanCodeOf (virtualKey)) << 16) | bits | (extended ? extendedKeyBit : 0);
}

HWND rootOwnerOrSelf (HWND window)
{
    HWND owner = GetAncestor (window, GA_ROOTOWNER);
    return owner != nullptr ? owner : window;
}

bool isWithin (HWND window, HWND ancestor)
{
    return window == ancestor || IsChild (ancestor, window) != FALSE;
}

class InFlight
{
public:
    InFlight()
        : taken (takeSyntheticInputFlag())
    {
    }
    ~InFlight()
    {
        if (taken)
            releaseSyntheticInputFlag();
    }
    InFlight (const InFlight&) = delete;
    InFlight& operator= (const InFlight&) = delete;
    explicit operator bool() const { return taken; }

private:
    bool taken;
};

class Win32HostKeyboard final : public HostKeyboard
{
public:
    explicit Win32HostKeyboard (std::function<NativeWindow()> windowOfEditor)
        : editorWindow (std::move (windowOfEditor))
    {
    }

    PostedKey postToHostFrame (HostVirtualKey key, HostKeyModifiers modifiers) override
    {
        PostedKey result;
        HWND target = modifiers.any() ? findHostFrame() : editorRoot();
        if (target == nullptr)
            return result;
        result.targetFound = true;
        result.targetClass = className (target);

        const std::array<std::pair<bool, std::uint32_t>, 3> bracket{{{modifiers.control, VirtualKeys::control},
                                                                     {modifiers.shift, VirtualKeys::shift},
                                                                     {modifiers.alt, VirtualKeys::alt}}};
        bool ok = true;
        auto post = [&] (UINT message, std::uint32_t virtualKey, LPARAM parameter)
        { ok = PostMessageW (target, message, virtualKey, parameter) != FALSE && ok; };
        for (const auto& [set, modifier] : bracket)
            if (set)
                post (WM_KEYDOWN, modifier, keyParameter (modifier, false, pressBits));
        post (WM_KEYDOWN, key.virtualKey, keyParameter (key.virtualKey, key.extended, pressBits));
        post (WM_KEYUP, key.virtualKey, keyParameter (key.virtualKey, key.extended, releaseBits));
        for (auto it = bracket.rbegin(); it != bracket.rend(); ++it)
            if (it->first)
                post (WM_KEYUP, it->second, keyParameter (it->second, false, releaseBits));
        result.ok = ok;
        return result;
    }

    bool inject (const std::vector<KeyStroke>& strokes) override
    {
        if (strokes.empty() || ! focusHostFrame (findHostFrame()))
            return false;
        InFlight flag;
        if (! flag)
            return false;
        std::vector<INPUT> inputs (strokes.size());
        for (std::size_t i = 0; i < strokes.size(); ++i)
        {
            auto& keyboard = inputs[i].ki;
            inputs[i].type = INPUT_KEYBOARD;
            keyboard.wVk = static_cast<WORD> (strokes[i].key.virtualKey);
            keyboard.wScan = static_cast<WORD> (scanCodeOf (strokes[i].key.virtualKey));
            keyboard.dwFlags =
                (strokes[i].down ? 0U : KEYEVENTF_KEYUP) | (strokes[i].key.extended ? KEYEVENTF_EXTENDEDKEY : 0U);
            keyboard.time = 0;
            keyboard.dwExtraInfo = ownInputMarker;
        }
        const UINT sent = SendInput (static_cast<UINT> (inputs.size()), inputs.data(), sizeof (INPUT));
        return sent == inputs.size();
    }

    bool isOwnSyntheticInput() const override { return isOwnInputNow(); }

    // Posted messages go to the host's own window, and injected input carries the marker.
    bool isEchoOfDeliveredKey (HostVirtualKey) const override { return false; }

    HostKeyModifiers modifiersOfCurrentEvent() const override
    {
        return {held (GetKeyState (VK_CONTROL)), held (GetKeyState (VK_SHIFT)), held (GetKeyState (VK_MENU))};
    }

    HostKeyModifiers modifiersHeldNow() const override
    {
        return {held (GetAsyncKeyState (VK_CONTROL)), held (GetAsyncKeyState (VK_SHIFT)),
                held (GetAsyncKeyState (VK_MENU))};
    }

private:
    HWND editor() const { return static_cast<HWND> (editorWindow ? editorWindow() : nullptr); }

    HWND editorRoot() const
    {
        HWND own = editor();
        if (own == nullptr)
            return nullptr;
        HWND root = GetAncestor (own, GA_ROOT);
        return root != nullptr && IsWindow (root) && root != own ? root : nullptr;
    }

    HWND findHostFrame() const
    {
        HWND own = editor();
        if (own == nullptr)
            return nullptr;
        HWND candidate = GetAncestor (own, GA_ROOTOWNER);
        if (candidate == nullptr || candidate == own)
            candidate = GetAncestor (own, GA_ROOT);
        if (candidate == nullptr || candidate == own)
        {
            HWND parent = GetParent (own);
            candidate = parent != nullptr ? parent : own;
        }
        return IsWindow (candidate) ? candidate : nullptr;
    }

    bool focusHostFrame (HWND target) const
    {
        HWND own = editor();
        if (target == nullptr || ! IsWindow (target) || own == nullptr || target == own)
            return false;
        const DWORD targetThread = GetWindowThreadProcessId (target, nullptr);
        if (targetThread == 0)
            return false;
        const DWORD thisThread = GetCurrentThreadId();
        const bool attach = targetThread != thisThread;
        if (attach && AttachThreadInput (thisThread, targetThread, TRUE) == FALSE)
            return false;
        SetForegroundWindow (target);
        SetActiveWindow (target);
        SetFocus (target);
        GUITHREADINFO info{};
        info.cbSize = sizeof (info);
        const bool read = GetGUIThreadInfo (targetThread, &info) != FALSE;
        if (attach)
            AttachThreadInput (thisThread, targetThread, FALSE);
        if (! read)
            return false;

        HWND foreground = GetForegroundWindow();
        const bool frameInFront = foreground != nullptr && rootOwnerOrSelf (foreground) == rootOwnerOrSelf (target);
        const bool focusInFrame = info.hwndFocus != nullptr && isWithin (info.hwndFocus, target);
        const bool focusLeftEditor = info.hwndFocus != nullptr && ! isWithin (info.hwndFocus, own);
        return frameInFront && focusInFrame && focusLeftEditor;
    }

    static std::string className (HWND window)
    {
        std::array<wchar_t, classNameCapacity> wide{};
        const int length = GetClassNameW (window, wide.data(), classNameCapacity);
        std::string narrow;
        for (int i = 0; i < length; ++i)
            narrow.push_back (wide[std::size_t (i)] < 0x80 ? char (wide[std::size_t (i)]) : '?');
        return narrow;
    }

    std::function<NativeWindow()> editorWindow;
};
}

std::unique_ptr<HostKeyboard> makeHostKeyboard (std::function<NativeWindow()> editorWindow)
{
    return std::make_unique<Win32HostKeyboard> (std::move (editorWindow));
}
}
