#include "platform/HostKeys.h"

#include <array>
#include <charconv>

namespace Brennick::Platform
{
namespace
{
struct HostKeyCodeEntry
{
    std::string_view code;
    std::uint32_t virtualKey;
    bool extended;
};

constexpr std::array<HostKeyCodeEntry, 34> hostKeyCodeTable{{
    {"Space", 32, false},
    {"Semicolon", 186, false},
    {"Equal", 187, false},
    {"Comma", 188, false},
    {"Minus", 189, false},
    {"Period", 190, false},
    {"Slash", 191, false},
    {"Backquote", 192, false},
    {"BracketLeft", 219, false},
    {"Backslash", 220, false},
    {"BracketRight", 221, false},
    {"Quote", 222, false},
    {"IntlBackslash", 226, false},
    {"Enter", 13, false},
    {"NumpadEnter", 13, true},
    {"Escape", 27, false},
    {"Tab", 9, false},
    {"Backspace", 8, false},
    {"Insert", 45, true},
    {"Delete", 46, true},
    {"ArrowLeft", 37, true},
    {"ArrowRight", 39, true},
    {"ArrowUp", 38, true},
    {"ArrowDown", 40, true},
    {"Home", 36, true},
    {"End", 35, true},
    {"PageUp", 33, true},
    {"PageDown", 34, true},
    {"NumpadAdd", 107, false},
    {"NumpadSubtract", 109, false},
    {"NumpadMultiply", 106, false},
    {"NumpadDivide", 111, true},
    {"NumpadDecimal", 110, false},
    {"NumpadComma", 108, false},
}};

constexpr std::uint32_t firstNumpadDigit = 96;
constexpr std::uint32_t beforeF1 = 111;
constexpr int highestFunctionKey = 24;

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

std::optional<HostVirtualKey> functionKey (std::string_view code)
{
    if (code.size() < 2 || code.size() > 3 || code[0] != 'F' || code[1] == '0')
        return std::nullopt;
    int number = 0;
    const auto* end = code.data() + code.size();
    const auto [stop, error] = std::from_chars (code.data() + 1, end, number);
    if (error != std::errc{} || stop != end || number < 1 || number > highestFunctionKey)
        return std::nullopt;
    return HostVirtualKey{beforeF1 + std::uint32_t (number), false};
}
}

std::optional<HostVirtualKey> keyCodeToVirtualKey (std::string_view code)
{
    if (code.size() == 4 && code.starts_with ("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return HostVirtualKey{std::uint32_t (code[3]), false};
    if (code.size() == 6 && code.starts_with ("Digit") && isDigit (code[5]))
        return HostVirtualKey{std::uint32_t (code[5]), false};
    if (code.size() == 7 && code.starts_with ("Numpad") && isDigit (code[6]))
        return HostVirtualKey{firstNumpadDigit + std::uint32_t (code[6] - '0'), false};
    if (auto key = functionKey (code))
        return key;
    for (const auto& entry : hostKeyCodeTable)
        if (entry.code == code)
            return HostVirtualKey{entry.virtualKey, entry.extended};
    return std::nullopt;
}

std::vector<KeyStroke> tapStrokes (HostVirtualKey key)
{
    return {{key, true}, {key, false}};
}

std::vector<KeyStroke> chordStrokes (HostVirtualKey key, HostKeyModifiers modifiers)
{
    const std::array<std::pair<bool, std::uint32_t>, 3> order{{{modifiers.control, VirtualKeys::control},
                                                               {modifiers.shift, VirtualKeys::shift},
                                                               {modifiers.alt, VirtualKeys::alt}}};
    std::vector<KeyStroke> strokes;
    for (const auto& [held, modifier] : order)
        if (held)
            strokes.push_back ({{modifier, false}, true});
    strokes.push_back ({key, true});
    strokes.push_back ({key, false});
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (it->first)
            strokes.push_back ({{it->second, false}, false});
    return strokes;
}
}
