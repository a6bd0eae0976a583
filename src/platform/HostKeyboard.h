#pragma once

#include "platform/HostKeys.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Brennick::Platform
{
/** A native window handle as the framework gives it: an HWND on Windows, an X11 window id on Linux. */
using NativeWindow = void*;

struct PostedKey
{
    bool ok = false;          ///< every message reached the target
    bool targetFound = false; ///< there was a host window to post to
    std::string targetClass;  ///< the target's window class, for the log
};

/** The editor's way to the host's own window: posts and injects keys there, and tells our own input from the
    user's. One per editor, bound to the editor's current native window. [message] All operations. */
class HostKeyboard
{
public:
    virtual ~HostKeyboard() = default;

    /** Posts the key, bracketed by its modifiers, to the host's window as key messages: the editor's root window
        for a plain key, the host's frame (its root owner) when a modifier is set. */
    virtual PostedKey postToHostFrame (HostVirtualKey key, HostKeyModifiers modifiers) = 0;

    /** Hands the keyboard focus to the host's frame and injects the strokes there in one batch, each marked as
        ours. False when there is no frame, it would not take the focus, another injection is under way, or not
        every stroke was sent. */
    virtual bool inject (const std::vector<KeyStroke>& strokes) = 0;

    /** The key event being handled is input this process injected (or an injection is under way). */
    virtual bool isOwnSyntheticInput() const = 0;

    /** A request to deliver `key` is the echo of one this editor delivered a moment ago and that the host has
        handed back into the editor's window. */
    virtual bool isEchoOfDeliveredKey (HostVirtualKey key) const = 0;

    /** Ctrl, Shift and Alt as they stood when the key event being handled was made. */
    virtual HostKeyModifiers modifiersOfCurrentEvent() const = 0;

    /** Ctrl, Shift and Alt as the keyboard holds them now. */
    virtual HostKeyModifiers modifiersHeldNow() const = 0;
};

/** [message] The system's host keyboard; `editorWindow` answers the editor's native window at the time of asking
    (none while it has no window). */
std::unique_ptr<HostKeyboard> makeHostKeyboard (std::function<NativeWindow()> editorWindow);
}
