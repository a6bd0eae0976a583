/*
 * Opens the built bundle and builds everything else on it: playingInstance prepares what
 * idleInstance creates from module(). A failed open or creation reaches the caller as an
 * exception, so the pointers returned are never null.
 */
#include "ModuleRig.h"

#include <limits>

namespace Brennick::ModuleRig
{

TrackHost::PluginModule& module()
{
    // The static keeps a failed open as well: it is tried and recorded as a failure once, and
    // every later call only throws.
    static const auto opened = []
    {
        juce::String error;
        auto found = TrackHost::PluginModule::open (juce::File (BRNNCK_BUILT_VST3), error);
        if (found == nullptr)
            ADD_FAILURE() << error;
        return found;
    }();
    if (opened == nullptr)
        throw std::runtime_error ("the built VST3 did not open");
    return *opened;
}

std::unique_ptr<juce::AudioPluginInstance> idleInstance()
{
    juce::String error;
    auto instance = module().createInstance (playSettings, error);
    if (instance == nullptr)
        throw std::runtime_error (error.toStdString());
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> playingInstance()
{
    auto instance = idleInstance();
    TrackHost::prepare (*instance, playSettings);
    return instance;
}

juce::AudioBuffer<float> probeSignal()
{
    constexpr double peakDbfs = -3.0;
    auto signal = TrackHost::makeNoise (peakDbfs, static_cast<int> (playSettings.sampleRate / 2));
    constexpr std::array markers{1.0f,
                                 -1.0f,
                                 0.0f,
                                 -0.0f,
                                 1.0e-30f,
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min()};
    // Markers land at different places within a block: with 512 samples a block, the second falls
    // at 997 - 512 = 485 of the next. Channel 1 starts one sample later, so the channels never
    // carry markers at the same index.
    constexpr int spacing = 997;
    for (int channel = 0; channel < signal.getNumChannels(); ++channel)
        for (int i = channel, marker = 0; i < signal.getNumSamples(); i += spacing, ++marker)
            signal.setSample (channel, i, markers[static_cast<std::size_t> (marker) % markers.size()]);
    return signal;
}

juce::AudioBuffer<float> play (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                               int blockSize)
{
    return TrackHost::renderThrough (instance, input, blockSize);
}

}
