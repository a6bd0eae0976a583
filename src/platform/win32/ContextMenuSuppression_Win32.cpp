#include "platform/ContextMenuSuppression.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>

namespace Brennick::Platform
{
namespace
{
constexpr UINT_PTR subclassId = 0x42524E4E; // "BRNN"

LRESULT CALLBACK contextMenuSubclassProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_CONTEXTMENU)
        return 0;
    return DefSubclassProc (window, message, wParam, lParam);
}
}

bool ContextMenuSuppression::suppress (NativeWindow window)
{
    if (window == nullptr)
        return false;
    if (std::find (suppressed.begin(), suppressed.end(), window) != suppressed.end())
        return true;
    if (SetWindowSubclass (static_cast<HWND> (window), contextMenuSubclassProc, subclassId, 0) == FALSE)
        return false;
    suppressed.push_back (window);
    return true;
}

bool ContextMenuSuppression::suppressWithChildren (NativeWindow window)
{
    bool any = suppress (window);
    if (window == nullptr)
        return any;
    for (HWND child = GetWindow (static_cast<HWND> (window), GW_CHILD); child != nullptr;
         child = GetWindow (child, GW_HWNDNEXT))
        any = suppress (child) || any;
    return any;
}

void ContextMenuSuppression::removeAll()
{
    for (auto* window : suppressed)
        RemoveWindowSubclass (static_cast<HWND> (window), contextMenuSubclassProc, subclassId);
    suppressed.clear();
}
}
