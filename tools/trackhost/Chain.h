#pragma once

#include "PluginModule.h"
#include "Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace Brennick::TrackHost
{

/** One insert on the track. `prepare` runs on the message thread; `process` on the rendering thread, and neither
    allocates nor locks there once prepared. */
class Stage
{
public:
    virtual ~Stage() = default;
    virtual juce::String name() const = 0;
    virtual void prepare (const PlaySettings& settings) = 0;
    virtual void process (juce::AudioBuffer<float>& block) = 0;
};

/** A hosted plug-in instance as an insert; the stage does not own it. */
class PluginStage : public Stage
{
public:
    PluginStage (juce::String label, juce::AudioProcessor& processor);
    juce::String name() const override { return label; }
    void prepare (const PlaySettings& settings) override;
    void process (juce::AudioBuffer<float>& block) override;

private:
    juce::String label;
    juce::AudioProcessor& processor;
    juce::MidiBuffer noMidi;
};

/** The plug-ins' stand-in for the chain they wrap: tanh, unity gain for small signals, level-dependent beyond. */
class Saturator : public Stage
{
public:
    juce::String name() const override { return "saturator"; }
    void prepare (const PlaySettings&) override {}
    void process (juce::AudioBuffer<float>& block) override;
};

/** A plain delay of a whole number of samples that does not report itself as latency, as a careless plug-in would. */
class Delay : public Stage
{
public:
    explicit Delay (int delaySamples);
    juce::String name() const override;
    void prepare (const PlaySettings& settings) override;
    void process (juce::AudioBuffer<float>& block) override;

private:
    int delaySamples;
    juce::AudioBuffer<float> line;
    int writePosition = 0;
};

/** The levels after each point of the chain: the input first, then one entry per stage. */
struct Tap
{
    juce::String name;
    std::vector<ChannelLevel> levels;
};

struct Rendering
{
    juce::AudioBuffer<float> output;
    std::vector<Tap> taps;
};

/** Plays a whole buffer through `stages` in order, block by block, as one track of a DAW would: the blocks run on
    an audio thread of their own while the calling message thread keeps dispatching (timers, posted calls), and
    this returns when the last block is done. Faster than real time.
    [message] The stages must be prepared for `settings`. */
Rendering render (const std::vector<Stage*>& stages, const juce::AudioBuffer<float>& input,
                  const PlaySettings& settings);

/** One processor on its own: the output of `processor` for `input`. The processor must be prepared. */
juce::AudioBuffer<float> renderThrough (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                        int blockSize);

/** The track the host plays: brnnck in, the saturator, an optional delay, brnnck out. */
class Track
{
public:
    /** Two instances from `module`, prepared and wired; null with `error` set when either cannot play. */
    static std::unique_ptr<Track> create (const PluginModule& module, const PlaySettings& settings, int delaySamples,
                                          juce::String& error);

    juce::AudioPluginInstance& first() noexcept { return *firstInstance; }
    juce::AudioPluginInstance& second() noexcept { return *secondInstance; }

    ~Track();

    /** [message] Runs the message loop for `duration` without playing. */
    void settle (std::chrono::milliseconds duration);
    Rendering play (const juce::AudioBuffer<float>& input);

    /** [message] Plays `input` over and over in real time on an audio thread of its own, as a DAW whose transport
        runs on, until `stopLooping` or the track's end. The message loop is the caller's to run meanwhile. */
    void startLooping (const juce::AudioBuffer<float>& input);
    void stopLooping();

private:
    Track() = default;
    void loop (const juce::AudioBuffer<float>& input);

    PlaySettings settings;
    std::unique_ptr<juce::AudioPluginInstance> firstInstance, secondInstance;
    std::vector<std::unique_ptr<Stage>> stages;
    std::atomic<bool> looping{false};
    std::thread loopThread;
};

}
