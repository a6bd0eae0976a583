#include "platform/HostKeys.h"

#include <gtest/gtest.h>

namespace
{
using namespace Brennick::Platform;

TEST (HostKeyCodes, MapThePageCodesToVirtualKeysByTheirRules)
{
    struct Case
    {
        const char* code;
        std::uint32_t virtualKey;
        bool extended;
    };
    const Case known[] = {
        {"KeyA", 65, false},         {"KeyZ", 90, false},           {"Digit0", 48, false},
        {"Digit9", 57, false},       {"Numpad0", 96, false},        {"Numpad7", 103, false},
        {"F1", 112, false},          {"F24", 135, false},           {"Space", 32, false},
        {"Semicolon", 186, false},   {"IntlBackslash", 226, false}, {"Enter", 13, false},
        {"NumpadEnter", 13, true},   {"Insert", 45, true},          {"ArrowLeft", 37, true},
        {"PageDown", 34, true},      {"NumpadDivide", 111, true},   {"NumpadMultiply", 106, false},
        {"NumpadComma", 108, false},
    };
    for (const auto& c : known)
    {
        SCOPED_TRACE (c.code);
        const auto key = keyCodeToVirtualKey (c.code);
        ASSERT_TRUE (key.has_value());
        EXPECT_EQ (*key, (HostVirtualKey{c.virtualKey, c.extended}));
    }
    for (const char* unknown : {"F25", "F01", "F0", "F", "F1x", "F-1", "Keya", "KeyAB", "Digit", "Numpad10", "space",
                                "Space-up", "ShiftLeft", "MetaLeft", ""})
        EXPECT_FALSE (keyCodeToVirtualKey (unknown).has_value()) << unknown;
}

TEST (HostKeyStrokes, AChordBracketsTheKeyWithItsModifiersInReverseOrder)
{
    const HostVirtualKey home{36, true};
    const std::vector<KeyStroke> all{{{17, false}, true},  {{16, false}, true}, {{18, false}, true},
                                     {home, true},         {home, false},       {{18, false}, false},
                                     {{16, false}, false}, {{17, false}, false}};
    EXPECT_EQ (chordStrokes (home, {true, true, true}), all);
    EXPECT_EQ (chordStrokes (home, {false, true, false}),
               (std::vector<KeyStroke>{{{16, false}, true}, {home, true}, {home, false}, {{16, false}, false}}));
    EXPECT_EQ (chordStrokes (home, {}), tapStrokes (home));
}
}
