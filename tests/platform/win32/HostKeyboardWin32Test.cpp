#include "platform/ContextMenuSuppression.h"
#include "platform/HostKeyboard.h"
#include "platform/win32/OwnInput.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace Brennick::Platform;

struct SeenKey
{
    UINT message;
    WPARAM virtualKey;
    LPARAM parameter;
    bool ours;
    friend bool operator== (const SeenKey&, const SeenKey&) = default;
};

std::vector<SeenKey> hostKeys;
std::vector<SeenKey> editorKeys;
int editorContextMenus = 0;
HostKeyboard* keyboardUnderTest = nullptr;

void record (std::vector<SeenKey>& into, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool ours = keyboardUnderTest != nullptr && keyboardUnderTest->isOwnSyntheticInput();
    into.push_back ({message, wParam, lParam, ours});
}

LRESULT CALLBACK hostProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN || message == WM_KEYUP)
        record (hostKeys, message, wParam, lParam);
    return DefWindowProcW (window, message, wParam, lParam);
}

LRESULT CALLBACK editorProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN || message == WM_KEYUP)
        record (editorKeys, message, wParam, lParam);
    if (message == WM_CONTEXTMENU)
        ++editorContextMenus;
    return DefWindowProcW (window, message, wParam, lParam);
}

void pump()
{
    for (int round = 0; round < 20; ++round)
    {
        MSG message;
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
        MsgWaitForMultipleObjects (0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

LPARAM keyParameter (UINT virtualKey, bool extended, bool release)
{
    const LPARAM scan = static_cast<LPARAM> (MapVirtualKeyW (virtualKey, MAPVK_VK_TO_VSC)) << 16;
    return scan | (release ? LPARAM (0xC0000001) : 1) | (extended ? LPARAM (0x01000000) : 0);
}

// A host's frame with the editor as its child window, on the test's own thread.
class Win32HostWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto instance = GetModuleHandleW (nullptr);
        WNDCLASSW hostClass{};
        hostClass.lpfnWndProc = hostProc;
        hostClass.hInstance = instance;
        hostClass.lpszClassName = L"BrnnckTestHostFrame";
        RegisterClassW (&hostClass);
        WNDCLASSW editorClass = hostClass;
        editorClass.lpfnWndProc = editorProc;
        editorClass.lpszClassName = L"BrnnckTestEditor";
        RegisterClassW (&editorClass);
        host = CreateWindowExW (0, L"BrnnckTestHostFrame", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                nullptr, nullptr, instance, nullptr);
        editor = CreateWindowExW (0, L"BrnnckTestEditor", L"editor", WS_CHILD | WS_VISIBLE, 10, 10, 200, 100, host,
                                  nullptr, instance, nullptr);
        ASSERT_NE (host, nullptr);
        ASSERT_NE (editor, nullptr);
        keyboard = makeHostKeyboard ([this] { return static_cast<NativeWindow> (editor); });
        keyboardUnderTest = keyboard.get();
        pump();
        hostKeys.clear();
        editorKeys.clear();
        editorContextMenus = 0;
    }

    void TearDown() override
    {
        keyboardUnderTest = nullptr;
        keyboard.reset();
        DestroyWindow (host);
        pump();
    }

    HWND host = nullptr;
    HWND editor = nullptr;
    std::unique_ptr<HostKeyboard> keyboard;
};

TEST_F (Win32HostWindow, APostedChordReachesTheHostFrameBracketedByItsModifiers)
{
    const auto posted = keyboard->postToHostFrame ({13, true}, {true, false, false});
    EXPECT_TRUE (posted.ok);
    EXPECT_EQ (posted.targetClass, "BrnnckTestHostFrame");
    pump();
    const std::vector<SeenKey> expected{{WM_KEYDOWN, 17, keyParameter (17, false, false), false},
                                        {WM_KEYDOWN, 13, keyParameter (13, true, false), false},
                                        {WM_KEYUP, 13, keyParameter (13, true, true), false},
                                        {WM_KEYUP, 17, keyParameter (17, false, true), false}};
    EXPECT_EQ (hostKeys, expected);
    EXPECT_TRUE (editorKeys.empty());
}

TEST_F (Win32HostWindow, InjectedKeysMoveTheFocusToTheHostAndCarryOurMarker)
{
    SetForegroundWindow (host);
    SetFocus (editor);
    pump();
    ASSERT_TRUE (keyboard->inject (chordStrokes ({65, false}, {true, false, false})));
    EXPECT_FALSE (keyboard->isOwnSyntheticInput()) << "the flag is held only while the input is sent";
    pump();
    EXPECT_EQ (GetFocus(), host);
    ASSERT_EQ (hostKeys.size(), 4u);
    const WPARAM order[] = {17, 65, 65, 17};
    for (std::size_t i = 0; i < hostKeys.size(); ++i)
    {
        EXPECT_EQ (hostKeys[i].virtualKey, order[i]);
        EXPECT_TRUE (hostKeys[i].ours) << "event " << i;
    }
    EXPECT_TRUE (editorKeys.empty());
}

TEST_F (Win32HostWindow, AnInjectionUnderWayKeepsOthersOut)
{
    ASSERT_TRUE (takeSyntheticInputFlag());
    EXPECT_TRUE (keyboard->isOwnSyntheticInput());
    EXPECT_FALSE (keyboard->inject (tapStrokes ({32, false})));
    releaseSyntheticInputFlag();
    EXPECT_FALSE (keyboard->isOwnSyntheticInput());
}

TEST_F (Win32HostWindow, AWindowWithoutAHostFrameIsNoTarget)
{
    auto lonely = makeHostKeyboard ([this] { return static_cast<NativeWindow> (host); });
    EXPECT_FALSE (lonely->postToHostFrame ({32, false}, {}).targetFound);
    EXPECT_FALSE (lonely->inject (tapStrokes ({32, false})));
}

TEST_F (Win32HostWindow, SuppressedWindowsLoseOnlyTheContextMenuMessage)
{
    ContextMenuSuppression suppression;
    EXPECT_TRUE (suppression.suppress (editor));
    EXPECT_TRUE (suppression.suppress (editor));
    EXPECT_EQ (suppression.windows().size(), 1u);
    EXPECT_EQ (SendMessageW (editor, WM_CONTEXTMENU, WPARAM (editor), 0), 0);
    SendMessageW (editor, WM_KEYDOWN, 65, 1);
    EXPECT_EQ (editorContextMenus, 0);
    EXPECT_EQ (editorKeys.size(), 1u);
    suppression.removeAll();
    SendMessageW (editor, WM_CONTEXTMENU, WPARAM (editor), 0);
    EXPECT_EQ (editorContextMenus, 1);
}

TEST_F (Win32HostWindow, TheWindowThatHoldsTheBrowserInsideTheEditorLosesItsContextMenusToo)
{
    HWND browser = CreateWindowExW (0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, editor, nullptr, nullptr, nullptr);
    ASSERT_NE (browser, nullptr);
    ContextMenuSuppression suppression;
    EXPECT_TRUE (suppression.suppressWithChildren (editor));
    EXPECT_EQ (suppression.windows(), (std::vector<NativeWindow>{editor, browser}));
    suppression.removeAll();
    DestroyWindow (browser);
}
}
