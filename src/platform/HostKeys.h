#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Brennick::Platform
{
/** A key as the host receives it: a Windows virtual-key code and whether it is one of the extended keys (the
    navigation block, the keypad's Enter and Divide). The X11 side translates it to a key symbol. */
struct HostVirtualKey
{
    std::uint32_t virtualKey = 0;
    bool extended = false;

    friend bool operator== (const HostVirtualKey&, const HostVirtualKey&) = default;
};

struct HostKeyModifiers
{
    bool control = false;
    bool shift = false;
    bool alt = false;

    bool any() const { return control || shift || alt; }
    int count() const { return int (control) + int (shift) + int (alt); }
    friend bool operator== (const HostKeyModifiers&, const HostKeyModifiers&) = default;
};

namespace VirtualKeys
{
constexpr std::uint32_t shift = 16;
constexpr std::uint32_t control = 17;
constexpr std::uint32_t alt = 18;
constexpr std::uint32_t space = 32;
constexpr std::uint32_t y = 89;
constexpr std::uint32_t z = 90;
}

/** One press or release of a key, as injected. */
struct KeyStroke
{
    HostVirtualKey key;
    bool down = true;

    friend bool operator== (const KeyStroke&, const KeyStroke&) = default;
};

/** [any] The virtual key of a page key code ("KeyA", "Digit1", "Numpad7", "F12", "ArrowLeft", ...); none for codes
    the host is never sent. */
std::optional<HostVirtualKey> keyCodeToVirtualKey (std::string_view code);

/** [any] Press and release of one key. */
std::vector<KeyStroke> tapStrokes (HostVirtualKey key);

/** [any] The key bracketed by its modifiers: Ctrl, Shift, Alt down (those set), the key down and up, then the
    modifiers up in reverse order. Modifiers are never extended keys. */
std::vector<KeyStroke> chordStrokes (HostVirtualKey key, HostKeyModifiers modifiers);
}
