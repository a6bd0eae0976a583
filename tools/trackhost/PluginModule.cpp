/*
 * Loads a VST3 bundle through JUCE's own format class and makes stereo instances from the first
 * effect found in it. open() has to succeed first, because every instance is created from the
 * description it stores. An instance gets its bus layout before prepare() passes it the rate and
 * block size. The remaining functions query an existing instance, for program names through its
 * VST3 interfaces and for parameters by converted ID.
 */
#include "PluginModule.h"

// Has to precede the include: it limits JUCE's header to the SDK declarations and keeps SDK source
// files from being compiled in here.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

namespace Brennick::TrackHost
{

namespace
{
/** The VST3 component of a hosted instance, when it is one. */
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
{
    // getExtensions() calls the visitor method that fits the instance's format, so for anything
    // but VST3 the pointer stays null.
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };
    Visitor visitor;
    instance.getExtensions (visitor);
    return visitor.component;
}
}

std::unique_ptr<PluginModule> PluginModule::open (const juce::File& bundle, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in at " + bundle.getFullPathName();
        return nullptr;
    }
    std::unique_ptr<PluginModule> module (new PluginModule());
    juce::OwnedArray<juce::PluginDescription> types;
    module->format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = bundle.getFullPathName() + " holds no VST3 effect that this host can load";
        return nullptr;
    }
    // When a bundle holds several effects, the first is used. It is copied because `types` deletes
    // its entries on return.
    module->pluginDescription = *types.getFirst();
    return module;
}

std::unique_ptr<juce::AudioPluginInstance> PluginModule::createInstance (const PlaySettings& settings,
                                                                         juce::String& error) const
{
    auto instance =
        format.createInstanceFromDescription (pluginDescription, settings.sampleRate, settings.blockSize, error);
    if (instance == nullptr)
    {
        // Fills in a message when the format gave none, so null always comes with a reason.
        if (error.isEmpty())
            error = "the module created no instance";
        return nullptr;
    }
    if (! instance->setBusesLayout (stereoLayout()))
    {
        error = "the instance refused stereo in and out";
        return nullptr;
    }
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> PluginModule::createPlayingInstance (const PlaySettings& settings,
                                                                                juce::String& error) const
{
    auto instance = createInstance (settings, error);
    if (instance != nullptr)
        prepare (*instance, settings);
    return instance;
}

void prepare (juce::AudioProcessor& processor, const PlaySettings& settings)
{
    // Set first, so that a processor asking for its sample rate inside prepareToPlay() gets the
    // new one.
    processor.setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    processor.prepareToPlay (settings.sampleRate, settings.blockSize);
}

juce::AudioProcessor::BusesLayout stereoLayout()
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    return layout;
}

juce::StringArray programNames (juce::AudioPluginInstance& instance)
{
    juce::StringArray names;
    auto* component = componentOf (instance);
    if (component == nullptr)
        return names;
    // Queries the component for the interface and is null when it has none.
    Steinberg::FUnknownPtr<Steinberg::Vst::IUnitInfo> units (component);
    Steinberg::Vst::ProgramListInfo list{};
    if (units == nullptr || units->getProgramListCount() < 1 ||
        units->getProgramListInfo (0, list) != Steinberg::kResultOk)
        return names;
    for (Steinberg::int32 index = 0; index < list.programCount; ++index)
    {
        // A program whose name cannot be fetched adds no entry, so later names then move up.
        Steinberg::Vst::String128 name{};
        if (units->getProgramName (list.id, index, name) == Steinberg::kResultOk)
            names.add (juce::String (
                juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))));
    }
    return names;
}

juce::String vst3ParameterId (const juce::String& textId)
{
    return juce::String (juce::VST3ClientExtensions::convertJuceParameterId (textId));
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& textId)
{
    // Both sides are compared as text, the hosted parameter's ID against the converted number
    // written as a string.
    const auto wanted = vst3ParameterId (textId);
    for (int index = 0; index < instance.getParameters().size(); ++index)
        if (auto* parameter = instance.getHostedParameter (index); parameter->getParameterID() == wanted)
            return parameter;
    return nullptr;
}

}
