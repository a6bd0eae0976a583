/*
 * Plays audio through a row of stages in blocks, as a DAW runs the inserts of a track. render puts
 * the block loop on a thread of its own and returns the output with the levels measured between
 * the stages; Track builds such a row around two plug-in instances and plays it once or in a loop.
 * Stages work in place on one shared block and may keep state between blocks, so only one thread
 * may drive them at a time.
 */
#include "Chain.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace Brennick::TrackHost
{

namespace
{
constexpr int stereo = 2;
constexpr int messagePollMs = 5;

/** The view of `numSamples` samples of `storage` that a stage sees as one block. */
juce::AudioBuffer<float> blockView (juce::AudioBuffer<float>& storage, int numSamples)
{
    return juce::AudioBuffer<float> (storage.getArrayOfWritePointers(), storage.getNumChannels(), numSamples);
}
}

PluginStage::PluginStage (juce::String labelToShow, juce::AudioProcessor& processorToPlay)
    : label (std::move (labelToShow))
    , processor (processorToPlay)
{
}

void PluginStage::prepare (const PlaySettings& settings)
{
    TrackHost::prepare (processor, settings);
}

void PluginStage::process (juce::AudioBuffer<float>& block)
{
    // The plug-in may leave MIDI of its own in the buffer, which must not come back to it as input
    // in the next block.
    noMidi.clear();
    processor.processBlock (block, noMidi);
}

void Saturator::process (juce::AudioBuffer<float>& block)
{
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto* samples = block.getWritePointer (channel);
        for (int i = 0; i < block.getNumSamples(); ++i)
            samples[i] = std::tanh (samples[i]);
    }
}

Delay::Delay (int samples)
    : delaySamples (juce::jmax (0, samples))
{
}

juce::String Delay::name() const
{
    return "delay " + juce::String (delaySamples) + " samples";
}

void Delay::prepare (const PlaySettings&)
{
    line.setSize (stereo, juce::jmax (1, delaySamples));
    line.clear();
    writePosition = 0;
}

// The line is exactly as long as the delay, so the slot about to be written holds the sample from
// delaySamples earlier, and one swap both reads and writes. With a delay of 3, the inputs a, b, c,
// d come out as 0, 0, 0, a. The position carries over between blocks, so the delay may be longer
// than a block.
void Delay::process (juce::AudioBuffer<float>& block)
{
    // Also keeps the modulo below from dividing by zero.
    if (delaySamples == 0)
        return;
    const auto channels = juce::jmin (block.getNumChannels(), line.getNumChannels());
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            auto& stored = line.getWritePointer (channel)[writePosition];
            auto& sample = block.getWritePointer (channel)[i];
            std::swap (stored, sample);
        }
        writePosition = (writePosition + 1) % delaySamples;
    }
}

namespace
{
/** The block loop: what the host's audio thread does for the whole length of the input. */
Rendering renderBlocks (const std::vector<Stage*>& stages, const juce::AudioBuffer<float>& input,
                        const PlaySettings& settings)
{
    const auto length = input.getNumSamples();
    Rendering rendering;
    rendering.output.setSize (stereo, length);

    std::vector<LevelMeter> meters (stages.size() + 1, LevelMeter (stereo));
    juce::AudioBuffer<float> storage (stereo, settings.blockSize);
    const auto started = std::chrono::steady_clock::now();
    for (int start = 0; start < length; start += settings.blockSize)
    {
        // Each deadline is counted from the start, so late wake-ups don't add up: at 48000 Hz the
        // block at sample 480 is due after 10 ms.
        if (settings.realTime)
            std::this_thread::sleep_until (started + std::chrono::duration<double> (start / settings.sampleRate));
        const auto count = juce::jmin (settings.blockSize, length - start);
        auto block = blockView (storage, count);
        // A mono input feeds both channels.
        for (int channel = 0; channel < stereo; ++channel)
            block.copyFrom (channel, 0, input, juce::jmin (channel, input.getNumChannels() - 1), start, count);
        meters.front().add (block, count);
        for (std::size_t index = 0; index < stages.size(); ++index)
        {
            stages[index]->process (block);
            meters[index + 1].add (block, count);
        }
        for (int channel = 0; channel < stereo; ++channel)
            rendering.output.copyFrom (channel, start, block, channel, 0, count);
    }

    rendering.taps.push_back ({"input", meters.front().channels()});
    for (std::size_t index = 0; index < stages.size(); ++index)
        rendering.taps.push_back ({"after " + stages[index]->name(), meters[index + 1].channels()});
    return rendering;
}
}

Rendering render (const std::vector<Stage*>& stages, const juce::AudioBuffer<float>& input,
                  const PlaySettings& settings)
{
    Rendering rendering;
    std::atomic<bool> finished{false};
    std::thread audioThread (
        [&]
        {
            rendering = renderBlocks (stages, input, settings);
            finished.store (true, std::memory_order_release);
        });

    // On the message thread a plain join would hold up timers and posted calls until the end, so
    // the message loop runs in short slices until the flag is set. Any other caller just waits.
    // The audio thread alone touches rendering until the join.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && messages->isThisTheMessageThread())
        while (! finished.load (std::memory_order_acquire))
            messages->runDispatchLoopUntil (messagePollMs);
    audioThread.join();
    return rendering;
}

juce::AudioBuffer<float> renderThrough (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                        int blockSize)
{
    PluginStage stage ("plug-in", processor);
    return render ({&stage}, input, {processor.getSampleRate(), blockSize}).output;
}

// The stages hold references to the two instances, which are declared before them in Track and so
// are destroyed after them. A delay of zero or less adds no stage.
std::unique_ptr<Track> Track::create (const PluginModule& module, const PlaySettings& settings, int delaySamples,
                                      juce::String& error)
{
    std::unique_ptr<Track> track (new Track());
    track->settings = settings;
    track->firstInstance = module.createInstance (settings, error);
    if (track->firstInstance == nullptr)
        return nullptr;
    track->secondInstance = module.createInstance (settings, error);
    if (track->secondInstance == nullptr)
        return nullptr;

    track->stages.push_back (std::make_unique<PluginStage> ("brnnck in", *track->firstInstance));
    track->stages.push_back (std::make_unique<Saturator>());
    if (delaySamples > 0)
        track->stages.push_back (std::make_unique<Delay> (delaySamples));
    track->stages.push_back (std::make_unique<PluginStage> ("brnnck out", *track->secondInstance));
    for (auto& stage : track->stages)
        stage->prepare (settings);
    return track;
}

void Track::settle (std::chrono::milliseconds duration)
{
    // What a DAW does between loading a project and the press of play: the message loop runs, so the two instances
    // meet and bring their parameters into step.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || ! messages->isThisTheMessageThread())
        return;
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until)
        messages->runDispatchLoopUntil (messagePollMs);
}

// The loop thread uses the stages, so it has to end before the members go.
Track::~Track()
{
    stopLooping();
}

Rendering Track::play (const juce::AudioBuffer<float>& input)
{
    std::vector<Stage*> order;
    for (auto& stage : stages)
        order.push_back (stage.get());
    return render (order, input, settings);
}

// The thread gets its own copy of the input, so the caller's buffer may go away. The flag is set
// before the thread starts, or the loop would end at once.
void Track::startLooping (const juce::AudioBuffer<float>& input)
{
    stopLooping();
    looping = true;
    loopThread = std::thread ([this, signal = input] { loop (signal); });
}

// Does nothing when no loop runs. Otherwise it waits for the block in progress, including its
// sleep.
void Track::stopLooping()
{
    looping = false;
    if (loopThread.joinable())
        loopThread.join();
}

void Track::loop (const juce::AudioBuffer<float>& input)
{
    const auto length = input.getNumSamples();
    if (length == 0)
        return;
    juce::AudioBuffer<float> storage (stereo, settings.blockSize);
    const auto started = std::chrono::steady_clock::now();
    // Does not wrap with the input, so the deadlines keep moving forward. It is 64 bits wide
    // because a 32-bit count would overflow after about 12 hours at 48000 Hz.
    std::int64_t played = 0;
    for (int start = 0; looping;)
    {
        std::this_thread::sleep_until (started + std::chrono::duration<double> (played / settings.sampleRate));
        const auto count = juce::jmin (settings.blockSize, length - start);
        auto block = blockView (storage, count);
        for (int channel = 0; channel < stereo; ++channel)
            block.copyFrom (channel, 0, input, juce::jmin (channel, input.getNumChannels() - 1), start, count);
        for (auto& stage : stages)
            stage->process (block);
        played += count;
        // The block at the end is cut short instead of being filled from the beginning: for 1200
        // samples in blocks of 512 the starts are 0, 512, 1024 and 0 again.
        start = start + count < length ? start + count : 0;
    }
}

}
