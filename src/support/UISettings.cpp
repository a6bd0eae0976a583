#include "support/UISettings.h"

#include "platform/Folders.h"

#include <cmath>

namespace Brennick::UI::UiSettings
{
namespace
{
const juce::Identifier rootType{"UISettings"};
const juce::Identifier uiScaleKey{"uiScale"};
const juce::Identifier echoSuppressKey{"hostUndoEchoSuppress_v2"};

juce::ValueTree loadOrFresh (const juce::File& file)
{
    auto tree = load (file);
    return tree.isValid() ? tree : juce::ValueTree (rootType);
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

    const auto xml = juce::parseXML (file);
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
    // The framework writes a temporary sibling and renames it over the target.
    return xml->writeTo (file);
}

float getUiScale (const juce::File& file)
{
    const auto tree = load (file);
    if (! tree.isValid())
        return defaultScale;
    const auto value = tree.getProperty (uiScaleKey, static_cast<double> (defaultScale));
    const auto scale = static_cast<float> (static_cast<double> (value));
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
    return static_cast<bool> (tree.getProperty (echoSuppressKey));
}

bool setHostUndoEchoSuppress (const juce::File& file, bool value)
{
    return setProperty (file, echoSuppressKey, value);
}

}
