#include "platform/ContextMenuSuppression.h"

namespace Brennick::Platform
{
// X11 has no context-menu message to take away; the page cancels its own context-menu events.
bool ContextMenuSuppression::suppress (NativeWindow)
{
    return false;
}

bool ContextMenuSuppression::suppressWithChildren (NativeWindow)
{
    return false;
}

void ContextMenuSuppression::removeAll()
{
    suppressed.clear();
}
}
