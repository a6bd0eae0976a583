#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace Brennick
{

/** [any] The group a text names, 0-26: trimmed and upper-cased; empty or "NONE" is 0; a leading "GROUP " is
    dropped; one letter "A"-"Z" is 1-26; anything else is 0. */
std::uint8_t parseIpcGroup (const juce::String& text);

/** [any] "A" to "Z" for groups 1 to 26; empty for anything else. */
juce::String ipcGroupText (int group);

}
