#pragma once

#include "Chain.h"
#include "PluginModule.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <memory>

/** What the module tests share: the built bundle, opened once, and instances of it as a DAW makes them. */
namespace Brennick::ModuleRig
{

inline constexpr TrackHost::PlaySettings playSettings{48000.0, 512};

/** The bundle this build made, opened through the host's VST3 loader. Fails the test when it cannot be opened. */
TrackHost::PluginModule& module();

/** A new instance with stereo buses, not prepared. */
std::unique_ptr<juce::AudioPluginInstance> idleInstance();

/** A new instance, prepared to play `playSettings`. */
std::unique_ptr<juce::AudioPluginInstance> playingInstance();

/** Half a second of loud stereo noise with full-scale, zero, tiny and subnormal samples mixed in, so that any
    change to a sample shows up in a bit-exact comparison. */
juce::AudioBuffer<float> probeSignal();

/** The instance's output for `input`, played in blocks of `blockSize`. */
juce::AudioBuffer<float> play (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                               int blockSize = playSettings.blockSize);

}
