#pragma once

#include "platform/HostKeyboard.h"

#include <vector>

namespace Brennick::Platform
{
/** Keeps the system's context-menu message from windows of the editor, each window once, until `removeAll` or the
    destructor. Where the system has no such message it suppresses nothing. [message] All operations. */
class ContextMenuSuppression
{
public:
    ContextMenuSuppression() = default;
    ~ContextMenuSuppression() { removeAll(); }
    ContextMenuSuppression (const ContextMenuSuppression&) = delete;
    ContextMenuSuppression& operator= (const ContextMenuSuppression&) = delete;

    /** True when the window is (now or already) kept from context menus. */
    bool suppress (NativeWindow window);

    /** The window and the windows right inside it, where a framework hosts a browser of its own; true when any of
        them is (now or already) kept from context menus. */
    bool suppressWithChildren (NativeWindow window);

    /** Undoes every suppression, in the order they were made. */
    void removeAll();

    const std::vector<NativeWindow>& windows() const { return suppressed; }

private:
    std::vector<NativeWindow> suppressed;
};
}
