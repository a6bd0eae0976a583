#include "NativeFuzzing.h"

#include <cstdint>
#include <cstdlib>

// What a page may call, in any order and with any arguments: one call a line, its first byte choosing the native and
// the rest of the line its argument list in JSON (a value that is not a list is the one argument). The page runs in
// a browser, so a broken or hostile one must not be able to crash the instance or leave a parameter outside what
// it allows. The natives that open a window or another program are left out.

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // What the natives write (the settings file, the log) goes to a folder of the run's own, never the user's.
    const auto home = juce::File::createTempFile ("native-call-fuzz");
    home.createDirectory();
    setenv ("XDG_DATA_HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::initialiseJuce_GUI();
    return 0;
}

namespace
{
bool opensSomethingOutside (const juce::String& name)
{
    return name == "menuSavePresetAs" || name == "menuLoadPresetFromDisk" || name == "menuOpenOfficialLink";
}

juce::Array<juce::var> argumentsFrom (const juce::String& text)
{
    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed())
        return {juce::var (text)};
    if (const auto* list = parsed.getArray())
        return *list;
    return {parsed};
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto length = static_cast<int> (std::min<std::size_t> (size, 1 << 16));
    const auto* bytes = reinterpret_cast<const char*> (data);
    if (! Brennick::Fuzzing::isWellFormedText (data, static_cast<std::size_t> (length)))
        return 0;
    const auto text = juce::String::fromUTF8 (bytes, length);
    juce::StringArray lines;
    lines.addLines (text);
    if (lines.size() > 64)
        return 0;

    Brennick::Fuzzing::deliverPendingMessages();
    Brennick::Fuzzing::BridgedInstance instance;
    const auto& natives = instance.bridge->nativeFunctions();
    for (const auto& line : lines)
    {
        if (line.isEmpty())
            continue;
        const auto& entry = natives[static_cast<std::size_t> (static_cast<juce::uint32> (line[0])) % natives.size()];
        if (opensSomethingOutside (entry.name))
            continue;
        instance.call (entry, argumentsFrom (line.substring (1)));
        instance.checkParametersLegal();
    }
    Brennick::Fuzzing::deliverPendingMessages();
    instance.checkParametersLegal();
    return 0;
}
