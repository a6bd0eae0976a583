#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace Brennick::TrackHost
{

/** What the playing instances are set up for. */
struct PlaySettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    /** Blocks are handed over no faster than they would play, as a DAW's audio device takes them; otherwise the
        whole signal renders as fast as it can. */
    bool realTime = false;
};

/** A VST3 bundle, opened through the framework's VST3 host as a DAW opens it.
    [message] Everything here runs on the message thread; instances process on whichever thread renders. */
class PluginModule
{
public:
    /** Scans the bundle; null with `error` set when it holds no loadable effect. */
    static std::unique_ptr<PluginModule> open (const juce::File& bundle, juce::String& error);

    /** The description the module's factory gave: name, vendor, version, category. */
    const juce::PluginDescription& description() const noexcept { return pluginDescription; }

    /** A new instance with stereo buses, not yet prepared; null with `error` set when the module refuses to
        create one or refuses stereo. */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (const PlaySettings& settings, juce::String& error) const;

    /** `createInstance`, then prepared for `settings`. */
    std::unique_ptr<juce::AudioPluginInstance> createPlayingInstance (const PlaySettings& settings,
                                                                      juce::String& error) const;

private:
    PluginModule() = default;

    mutable juce::VST3PluginFormat format;
    juce::PluginDescription pluginDescription;
};

/** Readies `processor` to play blocks of up to `settings.blockSize` samples at `settings.sampleRate`. */
void prepare (juce::AudioProcessor& processor, const PlaySettings& settings);

/** The layout the effect plays in: one stereo bus in, one stereo bus out. */
juce::AudioProcessor::BusesLayout stereoLayout();

/** The program names of the instance's first program list, read from its VST3 unit information. A host such as
    the framework's own shows no program list of one, so this asks the controller directly. */
juce::StringArray programNames (juce::AudioPluginInstance& instance);

/** The hosted parameter whose VST3 ID belongs to the plug-in's text ID, or null. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& textId);

/** The VST3 ID that a plug-in built on the framework gives the parameter with this text ID. */
juce::String vst3ParameterId (const juce::String& textId);

}
