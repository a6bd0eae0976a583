/*
 * Plays host to a row of plugin instances on stepped time: it takes them through their lifecycle,
 * feeds them a two-channel signal and records what enters and leaves each end. step() moves the
 * timers to a block's due time, delivers the posted messages, then runs the block through the ends
 * in order, with the chain between them. Due times follow from startTime, samplesProcessed and the
 * sample rate, so code that skips time or changes the rate has to keep the three in agreement.
 * Random draws come from one seeded generator, so that a run can be replayed.
 */
#include "rig/PairRig.h"

#include "link/IpcCoordinator.h"
#include "parameters/ParameterIds.h"
#include "platform/Environment.h"
#include "rig/MessageQueue.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace Brennick::Rig
{

// The thread starts in the initialiser list and uses mutex, wake, quit and pending straight away,
// so these must be declared before it. It holds the mutex except while waiting, even during a job.
WorkerThread::WorkerThread()
    : thread (
          [this]
          {
              std::unique_lock lock (mutex);
              for (;;)
              {
                  wake.wait (lock, [this] { return quit || pending != nullptr; });
                  // A job is looked for before quitting, so one posted ahead of the destructor
                  // still runs.
                  if (pending == nullptr)
                      return;
                  pending();
                  // The empty slot tells run() that the job is finished. Both sides wait on the
                  // same condition variable, each with its own predicate.
                  pending = nullptr;
                  wake.notify_all();
              }
          })
{
}

// quit is set under the mutex so that the thread can't miss it between testing its predicate and
// going to sleep. The lock is given up before the join, as the thread needs it to wake.
WorkerThread::~WorkerThread()
{
    {
        const std::lock_guard lock (mutex);
        quit = true;
    }
    wake.notify_all();
    thread.join();
}

// Returns only once the job has finished, so a job may capture the caller's locals by reference. A
// job must not call run() on its own worker, whose mutex is held meanwhile. An empty function
// counts as no job.
void WorkerThread::run (std::function<void()> job)
{
    std::unique_lock lock (mutex);
    pending = std::move (job);
    wake.notify_all();
    wake.wait (lock, [this] { return pending == nullptr; });
}

// Reads the transport by reference at each call, so a change to it shows at the plugin's next
// query. Without hasPosition the sample time is left unset, which differs from reporting zero.
class PairRig::PlayHead final : public juce::AudioPlayHead
{
public:
    explicit PlayHead (const Transport& hostTransport) noexcept
        : transport (hostTransport)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (transport.playing);
        if (transport.hasPosition)
            info.setTimeInSamples (transport.samplePosition);
        return info;
    }

private:
    const Transport& transport;
};

PairRig::PairRig()
    : PairRig (Options{})
{
}

// Sizes the per-end lists but creates no processor; that is left to create(). The default signal
// is computed from the absolute sample number, so it runs on without a break from block to block,
// and its tone differs per channel.
PairRig::PairRig (Options options)
    : replaySeed (chooseSeed (options.seed))
    , seedTrace (__FILE__, __LINE__, "pair rig seed " + std::to_string (replaySeed) + " (BRNNCK_RIG_SEED replays it)")
    , generator (replaySeed)
    , currentSampleRate (options.sampleRate)
    , currentBlockSize (options.blockSize)
    , startTime (steppedClock.now())
    , playHeads (static_cast<std::size_t> (options.ends))
    , processors (static_cast<std::size_t> (options.ends))
    , prepared (static_cast<std::size_t> (options.ends), false)
    , restoredStates (static_cast<std::size_t> (options.ends))
    , taps (static_cast<std::size_t> (options.ends))
    , signal (
          [rate = options.sampleRate] (int channel, std::int64_t sample)
          {
              const double hertz = channel == 0 ? 997.0 : 1499.0;
              return 0.25f * static_cast<float> (
                                 std::sin (2.0 * std::numbers::pi * hertz * static_cast<double> (sample) / rate));
          })
{
    for (auto& head : playHeads)
        head = std::make_unique<PlayHead> (hostTransport);
    // One second at the starting rate, such as 48000 samples at 48 kHz.
    setAudioCapacity (static_cast<int> (options.sampleRate));
}

// The messages are drained after the last end is gone, so that whatever the teardown posted runs
// while the rig's members still exist.
PairRig::~PairRig()
{
    for (int end = 0; end < endCount(); ++end)
        destroy (end);
    dispatchPendingMessages();
}

// A requested seed wins over the environment, and that over a random one; 0 means none was
// requested. Text that std::stoull can't read as a number throws out of the constructor.
std::uint64_t PairRig::chooseSeed (std::uint64_t requested)
{
    if (requested != 0)
        return requested;
    if (const auto text = Platform::environmentVariableText ("BRNNCK_RIG_SEED"); text && ! text->empty())
        return std::stoull (*text);
    return (static_cast<std::uint64_t> (std::random_device{}()) << 32) ^ std::random_device{}();
}

// Host calls --------------------------------------------------------------------------------------------------------

void PairRig::create (int end)
{
    auto& slot = processors.at (static_cast<std::size_t> (end));
    if (slot != nullptr)
        throw std::logic_error ("end " + std::to_string (end) + " already exists");
    // The AudioProcessor constructor picks this setting up, so it is put back straight after;
    // otherwise processors made later, such as the blank one in savedState(), would take
    // themselves for VST3 too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    slot = std::make_unique<BrennickWrapperAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    slot->setPlayHead (playHeads[static_cast<std::size_t> (end)].get());
    slot->setNonRealtime (offlineRendering);
    prepared[static_cast<std::size_t> (end)] = false;
}

void PairRig::restore (int end, const juce::MemoryBlock& state)
{
    processor (end).setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

void PairRig::prepare (int end)
{
    prepare (end, currentSampleRate, currentBlockSize);
}

// The base class's rate and block size are set first because prepareToPlay() doesn't set them
// itself, and the plugin may ask for them there. Setting prepared is what lets processBlocks()
// call this end.
void PairRig::prepare (int end, double rate, int samples)
{
    auto& instance = processor (end);
    instance.setRateAndBufferSizeDetails (rate, samples);
    instance.prepareToPlay (rate, samples);
    prepared[static_cast<std::size_t> (end)] = true;
}

void PairRig::release (int end)
{
    processor (end).releaseResources();
    prepared[static_cast<std::size_t> (end)] = false;
}

// Does nothing to an empty slot, so destroying an end twice is allowed. Resources are released
// here only if release() hasn't done so since the last prepare.
void PairRig::destroy (int end)
{
    auto& slot = processors.at (static_cast<std::size_t> (end));
    if (slot != nullptr && prepared[static_cast<std::size_t> (end)])
        slot->releaseResources();
    prepared[static_cast<std::size_t> (end)] = false;
    slot.reset();
}

juce::MemoryBlock PairRig::save (int end)
{
    juce::MemoryBlock state;
    processor (end).getStateInformation (state);
    return state;
}

// Configures a throwaway processor and saves it, so the state is in the form the plugin itself
// writes.
juce::MemoryBlock PairRig::savedState (const juce::String& text, LinkRole preferred)
{
    BrennickWrapperAudioProcessor blank;
    blank.setIpcGroupText (text);
    blank.setPreferredIpcRole (preferred);
    juce::MemoryBlock state;
    blank.getStateInformation (state);
    return state;
}

void PairRig::setRestoredState (int end, const juce::MemoryBlock& state)
{
    restoredStates.at (static_cast<std::size_t> (end)) = state;
}

void PairRig::run (std::initializer_list<HostCall> calls)
{
    run (std::vector<HostCall> (calls));
}

// End 0 is prepared before end 1 even exists. Needs a rig with at least two ends, since the slot
// lookup throws otherwise.
void PairRig::bringUpBothEnds()
{
    run ({{Call::create, 0},
          {Call::restore, 0},
          {Call::prepare, 0},
          {Call::create, 1},
          {Call::restore, 1},
          {Call::prepare, 1}});
}

void PairRig::run (const std::vector<HostCall>& calls)
{
    for (const auto& [call, end] : calls)
    {
        switch (call)
        {
        case Call::create:
            create (end);
            break;
        case Call::restore:
        {
            auto& state = restoredStates.at (static_cast<std::size_t> (end));
            // The default is made at the first restore and then kept, so an end that is destroyed
            // and created again gets the same state back. Ends after the first all prefer the out
            // role.
            if (state.isEmpty())
                state = savedState ("A", end == 0 ? LinkRole::in : LinkRole::out);
            restore (end, state);
            break;
        }
        case Call::prepare:
            prepare (end);
            break;
        case Call::release:
            release (end);
            break;
        case Call::destroy:
            destroy (end);
            break;
        }
    }
}

// Time --------------------------------------------------------------------------------------------------------------

void PairRig::step (Clock::Duration duration)
{
    // Plays each block due up to and including this moment. With 480-sample blocks at 48 kHz, a
    // first step of 25 ms plays those due at 0, 10 and 20 ms, and the next step starts with the
    // one at 30 ms.
    const auto until = steppedClock.now() + duration;
    // The recording covers the latest step only.
    recorded = 0;
    for (;;)
    {
        // Worked out from the total sample count each time, so rounding doesn't build up from
        // block to block.
        const auto nextBlock = startTime + std::chrono::duration_cast<Clock::Duration> (std::chrono::duration<double> (
                                               static_cast<double> (samplesProcessed) / currentSampleRate));
        if (nextBlock > until)
            break;
        // Timers and messages go before the audio, so that the block meets everything that was due
        // by its time.
        steppedTimers.advanceTo (nextBlock);
        dispatchPendingMessages();
        processBlocks();
    }
    steppedTimers.advanceTo (until);
    dispatchPendingMessages();
}

void PairRig::advanceTimers (Clock::Duration duration)
{
    steppedTimers.advance (duration);
    // Blocks that the host did not ask for while the audio thread stood still are not owed afterwards.
    const auto elapsed = std::chrono::duration<double> (steppedClock.now() - startTime).count();
    // Rounding up keeps the next block from falling due in the past: 10.01 ms at 48 kHz is 480.48
    // samples, which counts as 481. The maximum keeps the count from running backwards when blocks
    // are already ahead of the clock.
    samplesProcessed = std::max (samplesProcessed, static_cast<std::int64_t> (std::ceil (elapsed * currentSampleRate)));
}

void PairRig::setBlockSize (int samples)
{
    // With a block of no samples the due time would never move on and step() would not end. Ends
    // already prepared are not told of the new size.
    currentBlockSize = std::max (samples, 1);
}

void PairRig::setSampleRate (double rate)
{
    // The block clock starts again from here, so that the blocks already played stay paid for at the old rate.
    startTime = steppedClock.now();
    // Kept at the new rate, the old count would move the next due time: 48000 samples are 1 s at
    // 48 kHz but 0.5 s at 96 kHz. The signal starts again from sample 0 as well.
    samplesProcessed = 0;
    currentSampleRate = rate;
}

void PairRig::setOffline (bool offline)
{
    offlineRendering = offline;
    for (auto& instance : processors)
        if (instance != nullptr)
            instance->setNonRealtime (offline);
}

void PairRig::processBlocks()
{
    const int samples = currentBlockSize;
    buffer.setSize (2, samples, false, false, true);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (channel, i, signal (channel, samplesProcessed + i));

    for (int end = 0; end < endCount(); ++end)
    {
        if (end > 0)
            passThroughChain (samples);
        auto& tap = taps[static_cast<std::size_t> (end)];
        recordBlock (tap, true, buffer);
        // An end that is absent or not prepared leaves the buffer as it is, so its recorded input
        // and output match and the ends after it still get audio.
        if (auto& instance = processors[static_cast<std::size_t> (end)];
            instance != nullptr && prepared[static_cast<std::size_t> (end)])
            instance->processBlock (buffer, midi);
        recordBlock (tap, false, buffer);
    }
    // Moved on only after the last end, so that all taps write this block at the same offset.
    recorded = std::min (recorded + samples, capacity);
    samplesProcessed += samples;
    if (hostTransport.playing)
        hostTransport.samplePosition += samples;
}

void PairRig::passThroughChain (int samples)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (channel, i, between (buffer.getSample (channel, i)));

    const auto delay = delayLines[0].size();
    if (delay == 0)
        return;
    for (int i = 0; i < samples; ++i)
    {
        // The old sample is read before its slot is overwritten. With a delay of 3, sample 0 goes
        // into slot 0 and comes out at sample 3, after three of the zeros from setChainDelay().
        // Both channels share the position, so it moves after the pair.
        for (std::size_t channel = 0; channel < 2; ++channel)
        {
            auto& line = delayLines[channel];
            const float delayed = line[delayPosition];
            line[delayPosition] = buffer.getSample (static_cast<int> (channel), i);
            buffer.setSample (static_cast<int> (channel), i, delayed);
        }
        delayPosition = (delayPosition + 1) % delay;
    }
}

void PairRig::setChainDelay (int samples)
{
    for (auto& line : delayLines)
        line.assign (static_cast<std::size_t> (std::max (samples, 0)), 0.0f);
    // An old position could lie beyond the end of a shorter line.
    delayPosition = 0;
}

void PairRig::recordBlock (Tap& tap, bool input, const juce::AudioBuffer<float>& block)
{
    auto& into = input ? tap.in : tap.out;
    // Once the capacity is reached there is no room left and the rest of the step goes unrecorded,
    // though the ends still process it.
    const int room = std::min (block.getNumSamples(), capacity - recorded);
    for (int channel = 0; channel < 2 && room > 0; ++channel)
        into.copyFrom (channel, recorded, block, channel, 0, room);
}

void PairRig::setAudioCapacity (int samples)
{
    capacity = std::max (samples, 0);
    for (auto& tap : taps)
    {
        tap.in.setSize (2, capacity);
        tap.out.setSize (2, capacity);
    }
    // Resizing doesn't keep the old samples, and a count above the new capacity would make the
    // room in recordBlock() negative.
    recorded = 0;
}

void PairRig::onHostThread (const std::function<void()>& call, Clock::Duration tickStep, Clock::Duration tickFor)
{
    std::atomic<bool> done{false};
    std::thread host (
        [&]
        {
            call();
            done.store (true, std::memory_order_release);
        });
    // However slow the call, the pair's clock moves by a bounded amount, so what follows sees the same state.
    const auto until = steppedClock.now() + tickFor;
    // With a tickStep of 10 ms and a tickFor of 100 ms the clock advances ten times at most. After
    // that it stands still during the join, so the call must be able to finish without further
    // ticks.
    while (! done.load (std::memory_order_acquire) && steppedClock.now() < until)
        steppedTimers.advance (tickStep);
    host.join();
    dispatchPendingMessages();
}

// Parameters --------------------------------------------------------------------------------------------------------

juce::RangedAudioParameter& PairRig::parameter (int end, Param param) const
{
    auto* found = processor (end).parameterState().getParameter (parameterId (param));
    if (found == nullptr)
        throw std::logic_error ("no parameter " + std::string (idOf (param)));
    return *found;
}

void PairRig::set (int end, Param param, float realValue)
{
    auto& target = parameter (end, param);
    // The gesture marks the change as a user's edit, which setFromAutomation() leaves out.
    target.beginChangeGesture();
    target.setValueNotifyingHost (target.convertTo0to1 (realValue));
    target.endChangeGesture();
}

void PairRig::setFromAutomation (int end, Param param, float realValue)
{
    // run() blocks, so the value and its listeners' callbacks are done when this returns.
    automation.run ([this, end, param, realValue] { setFromThisThread (end, param, realValue); });
}

void PairRig::setFromThisThread (int end, Param param, float realValue)
{
    // As a host's automation lands: the value, then the listeners, on the thread that delivers it.
    auto& target = parameter (end, param);
    const float normalised = target.convertTo0to1 (realValue);
    target.setValue (normalised);
    target.sendValueChangedMessageToListeners (normalised);
}

float PairRig::value (int end, Param param) const
{
    // Gives the value in the real units that set() takes, not as 0 to 1.
    return processor (end).parameterState().getRawParameterValue (parameterId (param))->load();
}

// Readouts ----------------------------------------------------------------------------------------------------------

BrennickWrapperAudioProcessor& PairRig::processor (int end) const
{
    auto* instance = processors.at (static_cast<std::size_t> (end)).get();
    if (instance == nullptr)
        throw std::logic_error ("end " + std::to_string (end) + " does not exist");
    return *instance;
}

Enums::ConnectionState PairRig::connection (int end) const
{
    auto* link = processor (end).ipcLink();
    return link != nullptr ? link->connectionState() : Enums::ConnectionState::Disconnected;
}

LinkRole PairRig::role (int end) const
{
    return ipcRoleOf (processor (end).ipcLink());
}

juce::String PairRig::groupText (int end) const
{
    return processor (end).ipcGroupText();
}

// Audio and replay --------------------------------------------------------------------------------------------------

Chain PairRig::gain (float decibels)
{
    // The factor is computed once, when the chain is made: -20 dB gives 0.1.
    return [factor = std::pow (10.0f, decibels / 20.0f)] (float sample) { return sample * factor; };
}

Chain PairRig::tanhDrive (float drive)
{
    // Output stays within -1 to 1; a drive of 2 turns 0.25 into about 0.46.
    return [drive] (float sample) { return std::tanh (drive * sample); };
}

float PairRig::uniform (float low, float high, float step)
{
    const float drawn = std::uniform_real_distribution<float> (low, high) (generator);
    // Rounds to steps counted from low: 3.14 with a low of -12 and a step of 0.1 is 151.4 steps,
    // so 151, giving 3.1. The clamp matters when the range isn't a whole number of steps: from 0
    // to 1 by 0.6, a draw of 0.95 rounds to 1.2 and comes back to 1.
    return step > 0.0f ? std::clamp (low + step * std::round ((drawn - low) / step), low, high) : drawn;
}

int PairRig::uniformInt (int low, int high)
{
    // Both bounds can be drawn.
    return std::uniform_int_distribution<int> (low, high) (generator);
}

}
