/*
 * Locates, names, lists and writes the user's preset files; it does not parse them. A save passes
 * through ensurePresetExtension and then writePresetFile, while a fresh scan by listUserPresets
 * supplies the array in which findPresetFile looks up a position. Nothing is cached between calls,
 * and trouble comes back as an empty result, -1 or false.
 */
#include "state/PresetFiles.h"

#include "platform/Folders.h"

#include <algorithm>

namespace Brennick::State
{
namespace
{
constexpr int writeBufferBytes = 16384;
const juce::String hiddenDefaultName{"__default__"};

// Converts through UTF-8, so the text does not depend on the system's code page; the cast fits the
// character type of u8string in C++17 and C++20 alike.
juce::String fromPath (const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (text.c_str()), static_cast<int> (text.size()));
}

/** Negative, zero or positive as `a` sorts before, with or after `b` once both are upper-cased. */
int compareUpperCased (const juce::String& a, const juce::String& b)
{
    auto left = a.getCharPointer();
    auto right = b.getCharPointer();
    for (;;)
    {
        const auto l = juce::CharacterFunctions::toUpperCase (left.getAndAdvance());
        const auto r = juce::CharacterFunctions::toUpperCase (right.getAndAdvance());
        // Two zeros end the loop, and a shorter text meets its zero first: "ab" against "ABC" ends
        // at 0 - 'C', a negative result.
        if (l != r || l == 0)
            return static_cast<int> (l) - static_cast<int> (r);
    }
}
}

juce::File presetsFolder()
{
    const auto base = Platform::applicationDataFolder();
    if (! base)
        return {};
    return juce::File (fromPath (*base)).getChildFile ("BrennickWrapper").getChildFile ("Presets");
}

bool hasPresetExtension (const juce::File& file)
{
    return file.getFileExtension().equalsIgnoreCase (presetExtension);
}

juce::File ensurePresetExtension (const juce::File& file)
{
    return hasPresetExtension (file) ? file : file.withFileExtension (presetExtension);
}

juce::Array<juce::File> listUserPresets (const juce::File& folder)
{
    juce::Array<juce::File> presets;
    if (! folder.isDirectory())
        return presets;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (hasPresetExtension (file) && file.getFileNameWithoutExtension() != hiddenDefaultName)
            presets.add (file);

    // Two names that differ only in case keep a fixed order between them.
    std::sort (presets.begin(), presets.end(),
               [] (const juce::File& a, const juce::File& b)
               {
                   const auto order = compareUpperCased (a.getFullPathName(), b.getFullPathName());
                   return order != 0 ? order < 0 : a.getFullPathName() < b.getFullPathName();
               });
    return presets;
}

int findPresetFile (const juce::Array<juce::File>& presets, const juce::File& file)
{
    // The exact pass runs in full first: where "a.brennick" and "A.brennick" both exist, each
    // finds itself and not merely the earlier one.
    const auto path = file.getFullPathName();
    for (int i = 0; i < presets.size(); ++i)
        if (presets.getReference (i).getFullPathName() == path)
            return i;
    for (int i = 0; i < presets.size(); ++i)
        if (presets.getReference (i).getFullPathName().equalsIgnoreCase (path))
            return i;
    return -1;
}

bool writePresetFile (const juce::File& target, const juce::ValueTree& tree)
{
    const auto element = tree.createXml();
    if (element == nullptr || target == juce::File())
        return false;

    // A folder that cannot be made shows up as a stream that cannot be opened.
    juce::ignoreUnused (target.getParentDirectory().createDirectory());
    // Sits beside the target and is deleted by its destructor, so an early return leaves no
    // half-written file behind.
    juce::TemporaryFile temporary (target);
    {
        // The block closes the stream before the move, since Windows does not move a file that is
        // still open here.
        juce::FileOutputStream stream (temporary.getFile(), writeBufferBytes);
        if (! stream.openedOk())
            return false;
        element->writeTo (stream, juce::XmlElement::TextFormat());
        // Flushed before the status is read, because a write error may surface only when the
        // buffer goes out.
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

}
