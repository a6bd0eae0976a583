/*
 * Keeps two user settings as attributes in one small XML file. A getter goes through load and
 * falls back to its default when the file or the value is of no use; a setter goes through
 * setProperty, which loads, changes one property and hands the whole tree to save. The overloads
 * without a file look the path up anew at each call.
 */
#include "support/UISettings.h"

#include "platform/Folders.h"
#include "support/BoundedXml.h"

#include <filesystem>

namespace Brennick::UI::UiSettings
{
namespace
{
// load refuses a root of another name, so changing this one makes existing files read as foreign
// and the next setter start over.
const juce::Identifier rootType{"UISettings"};
const juce::Identifier uiScaleKey{"uiScale"};
const juce::Identifier echoSuppressKey{"hostUndoEchoSuppress_v2"};
/** The file holds one element with a few attributes; anything much larger or deeper was not written by us. */
constexpr XmlLimits settingsXmlLimits{.maxBytes = 16 * 1024, .maxDepth = 4};

juce::ValueTree loadOrFresh (const juce::File& file)
{
    auto tree = load (file);
    return tree.isValid() ? tree : juce::ValueTree (rootType);
}

// Through char8_t the path is taken as UTF-8; plain char would be read in the system's narrow
// encoding on Windows.
std::filesystem::path pathOf (const juce::File& file)
{
    const auto text = file.getFullPathName();
    return std::filesystem::path (std::u8string (reinterpret_cast<const char8_t*> (text.toRawUTF8())));
}

/** Writes a sibling first and renames it over the target, so that no reader ever sees half a file. */
bool writeAtomically (const juce::XmlElement& xml, const juce::File& file)
{
    // Its destructor deletes the temporary file if it is still there, so a failed write leaves
    // none behind.
    const juce::TemporaryFile sibling (file);
    {
        // The inner scope closes the stream before the rename, which Windows can refuse while the
        // file is open.
        juce::FileOutputStream out (sibling.getFile());
        if (! out.openedOk())
            return false;
        xml.writeTo (out);
        // Buffered bytes may fail only here, so the status is read after the flush.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    std::error_code error;
    std::filesystem::rename (pathOf (sibling.getFile()), pathOf (file), error);
    return ! error;
}

bool setProperty (const juce::File& file, const juce::Identifier& key, const juce::var& value)
{
    auto tree = loadOrFresh (file);
    tree.setProperty (key, value, nullptr);
    return save (file, tree);
}
}

juce::File getSettingsFile()
{
    const auto base = Platform::applicationDataFolder();
    if (! base)
        return {};
    const auto path = base->u8string();
    const juce::File folder (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (path.c_str())));
    return folder.getChildFile ("BrennickWrapper").getChildFile ("ui_settings.xml");
}

juce::ValueTree load (const juce::File& file)
{
    if (file == juce::File() || file.isDirectory() || ! file.exists())
        return juce::ValueTree (rootType);

    const auto xml = readBoundedXmlFile (file, settingsXmlLimits);
    if (xml == nullptr)
        return {};
    auto tree = juce::ValueTree::fromXml (*xml);
    return tree.hasType (rootType) ? tree : juce::ValueTree();
}

bool save (const juce::File& file, const juce::ValueTree& tree)
{
    if (file == juce::File())
        return false;
    const auto xml = tree.createXml();
    if (xml == nullptr)
        return false;
    if (! file.getParentDirectory().createDirectory())
        return false;
    return writeAtomically (*xml, file);
}

float getUiScale (const juce::File& file)
{
    const auto tree = load (file);
    if (! tree.isValid())
        return defaultScale;
    const auto value = tree.getProperty (uiScaleKey, static_cast<double> (defaultScale));
    const auto scale = static_cast<float> (static_cast<double> (value));
    // A value out of range gives the default, not the nearest limit: a stored 9 reads as 1.0,
    // though setUiScale given 9 stores 4.5. Text such as "abc" converts to 0 and so gives 1.0 as
    // well.
    return scale >= minScale && scale <= maxScale ? scale : defaultScale;
}

float getUiScale()
{
    return getUiScale (getSettingsFile());
}

bool setUiScale (const juce::File& file, float scale)
{
    return setProperty (file, uiScaleKey, static_cast<double> (juce::jlimit (minScale, maxScale, scale)));
}

bool setUiScale (float scale)
{
    return setUiScale (getSettingsFile(), scale);
}

bool getHostUndoEchoSuppress (const juce::File& file, bool defaultValue)
{
    const auto tree = load (file);
    if (! tree.isValid() || ! tree.hasProperty (echoSuppressKey))
        return defaultValue;
    // A tree read from XML holds its attributes as text; "1" converts to true and "0" to false.
    return static_cast<bool> (tree.getProperty (echoSuppressKey));
}

bool setHostUndoEchoSuppress (const juce::File& file, bool value)
{
    return setProperty (file, echoSuppressKey, value);
}

}
