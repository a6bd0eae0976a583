/*
 * Converts between group text and group numbers, with 0 for no group.
 */
#include "link/IpcGroupName.h"

#include "link/control/GroupOccupancy.h"

namespace Brennick
{

std::uint8_t parseIpcGroup (const juce::String& text)
{
    auto name = text.trim().toUpperCase();
    if (name.isEmpty() || name == "NONE")
        return 0;
    // "group b" becomes "GROUP B", then "B", then 2. A bare "GROUP " has lost its space to the
    // trim and ends as 0.
    if (name.startsWith ("GROUP "))
        name = name.substring (6);
    if (name.length() != 1)
        return 0;
    const auto letter = name[0];
    return letter >= 'A' && letter <= 'Z' ? static_cast<std::uint8_t> (letter - 'A' + 1) : 0;
}

juce::String ipcGroupText (int group)
{
    const auto letter = groupLetter (group);
    return letter != '\0' ? juce::String::charToString (static_cast<juce::juce_wchar> (letter)) : juce::String();
}

}
