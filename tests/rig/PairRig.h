#pragma once

#include "link/LinkRole.h"
#include "parameters/ParameterTable.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/IpcNamespace.h"
#include "rig/SteppedTimers.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace Brennick::Rig
{

using namespace std::chrono_literals;

/** The host's transport, as every end's play head reports it. The position moves on by each block while playing. */
struct Transport
{
    std::int64_t samplePosition = 0;
    bool playing = true;
    bool hasPosition = true; ///< false: a play head that reports no time in samples
};

/** What sits between one end and the next, sample by sample. */
using Chain = std::function<float (float)>;

/** A thread of its own that runs what it is given one job at a time, as a host's automation thread writes
    parameters. `run` waits for the job. */
class WorkerThread
{
public:
    WorkerThread();
    ~WorkerThread();

    WorkerThread (const WorkerThread&) = delete;
    WorkerThread& operator= (const WorkerThread&) = delete;

    void run (std::function<void()> job);

private:
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> pending;
    bool quit = false;
    std::thread thread;
};

/** Real instances of the effect on real shared memory, in a group namespace of the rig's own, on a stepped clock
    whose timers the rig fires: the order of every host call is the test's, and a seed replays any random sequence.

    Ends are numbered from 0 and form a chain: end 0 gets the source signal, each next end gets the output of the one
    before through `chain`. Ends that are not there, or not prepared, pass the signal on untouched.
    [message] Everything, except what the `*FromHostThread` and `*FromAutomation` calls run elsewhere. */
class PairRig
{
public:
    struct Options
    {
        int ends = 2;
        double sampleRate = 48000.0;
        int blockSize = 256;
        /** 0 takes the seed from BRNNCK_RIG_SEED, else a fresh random one. */
        std::uint64_t seed = 0;
    };

    PairRig();
    explicit PairRig (Options options);
    ~PairRig();

    PairRig (const PairRig&) = delete;
    PairRig& operator= (const PairRig&) = delete;

    // The host's calls, one end at a time, in the order the test chooses.
    void create (int end);
    /** Restores `state`; for a state that names a group and a role, see `savedState`. */
    void restore (int end, const juce::MemoryBlock& state);
    void prepare (int end);
    void prepare (int end, double sampleRate, int blockSize);
    void release (int end);
    void destroy (int end);
    juce::MemoryBlock save (int end);

    enum class Call
    {
        create,
        restore,
        prepare,
        release,
        destroy,
    };
    struct HostCall
    {
        Call call;
        int end;
    };
    /** Runs the calls in order; `restore` restores the end's `restoredState`. */
    void run (std::initializer_list<HostCall> calls);
    void run (const std::vector<HostCall>& calls);
    /** The usual host order for ends 0 and 1: each created, restored and prepared, end 0 first. */
    void bringUpBothEnds();
    /** The state `run` restores into an end: by default one naming group "A" and role in (end 0) or out (others). */
    void setRestoredState (int end, const juce::MemoryBlock& state);
    /** A saved state of a fresh instance that names `groupText` and prefers `role`. */
    juce::MemoryBlock savedState (const juce::String& groupText, LinkRole role);

    // Time.
    /** Moves the clock on by `duration`: timers fire as they fall due and every prepared end processes a block
        whenever one is due, at the block size. Posted messages are delivered as the loop would between them. */
    void step (Clock::Duration duration);
    /** Moves the clock and fires the timers only: the audio thread stands still. */
    void advanceTimers (Clock::Duration duration);
    void setBlockSize (int samples);
    /** Blocks come at `rate` from now on; re-preparing the ends for it is the test's business. */
    void setSampleRate (double rate);
    int blockSize() const noexcept { return currentBlockSize; }
    double sampleRate() const noexcept { return currentSampleRate; }
    SteppedClock& clock() noexcept { return steppedClock; }
    SteppedTimers& timers() noexcept { return steppedTimers; }

    // Host transport.
    Transport& transport() noexcept { return hostTransport; }
    /** Every end renders offline (or in real time again) from its next call on. */
    void setOffline (bool offline);

    // Parameters, in real units (dB, or 0/1).
    /** A gesture of the host or the editor on the message thread. */
    void set (int end, Param param, float realValue);
    /** Host automation: the value lands on the rig's automation thread, without a gesture. */
    void setFromAutomation (int end, Param param, float realValue);
    /** As `setFromAutomation`, but on the calling thread, for tests that bring threads of their own. */
    void setFromThisThread (int end, Param param, float realValue);
    float value (int end, Param param) const;

    /** Runs `call` on a host thread of the rig's own while this thread keeps stepping the timers by `tickStep`,
        for at most `tickFor` of stepped time, and then waits for the call to return. The audio thread stands still
        meanwhile, as the host keeps it. */
    void onHostThread (const std::function<void()>& call, Clock::Duration tickStep = 1ms,
                       Clock::Duration tickFor = 200ms);

    // Readouts.
    bool exists (int end) const { return processors.at (static_cast<std::size_t> (end)) != nullptr; }
    BrennickWrapperAudioProcessor& processor (int end) const;
    Enums::ConnectionState connection (int end) const;
    LinkRole role (int end) const;
    juce::String groupText (int end) const;
    int endCount() const noexcept { return static_cast<int> (processors.size()); }

    // Audio.
    void setChain (Chain chain) { between = std::move (chain); }
    /** The chain also delays each channel by `samples` (silence before its first output), as a plug-in with
        latency does. */
    void setChainDelay (int samples);
    static Chain gain (float decibels);
    static Chain tanhDrive (float drive);
    /** The source of end 0: by default a quiet sine, another frequency on each channel. */
    void setSource (std::function<float (int channel, std::int64_t sample)> source) { signal = std::move (source); }
    /** The audio that went into and came out of `end` during the last `step`, up to `setAudioCapacity` samples. */
    const juce::AudioBuffer<float>& audioIn (int end) const { return taps.at (static_cast<std::size_t> (end)).in; }
    const juce::AudioBuffer<float>& audioOut (int end) const { return taps.at (static_cast<std::size_t> (end)).out; }
    int recordedSamples() const noexcept { return recorded; }
    void setAudioCapacity (int samples);

    // Replay.
    std::uint64_t seed() const noexcept { return replaySeed; }
    std::mt19937_64& random() noexcept { return generator; }
    /** A value drawn from [low, high], snapped to `step` when given. */
    float uniform (float low, float high, float step = 0.0f);
    int uniformInt (int low, int high);

private:
    class PlayHead;
    struct Tap
    {
        juce::AudioBuffer<float> in, out;
    };

    void processBlocks();
    void passThroughChain (int samples);
    void recordBlock (Tap& tap, bool input, const juce::AudioBuffer<float>& block);
    juce::RangedAudioParameter& parameter (int end, Param param) const;
    static std::uint64_t chooseSeed (std::uint64_t requested);

    const ScopedIpcNamespace names;
    SteppedClock steppedClock;
    SteppedTimers steppedTimers{steppedClock};
    std::uint64_t replaySeed;
    testing::ScopedTrace seedTrace;
    std::mt19937_64 generator;

    double currentSampleRate;
    int currentBlockSize;
    Transport hostTransport;
    bool offlineRendering = false;
    std::int64_t samplesProcessed = 0;
    Clock::TimePoint startTime;

    std::vector<std::unique_ptr<PlayHead>> playHeads;
    std::vector<std::unique_ptr<BrennickWrapperAudioProcessor>> processors;
    std::vector<bool> prepared;
    std::vector<juce::MemoryBlock> restoredStates;
    std::vector<Tap> taps;
    int capacity = 0;
    int recorded = 0;

    Chain between = [] (float sample) { return sample; };
    std::array<std::vector<float>, 2> delayLines;
    std::size_t delayPosition = 0;
    std::function<float (int, std::int64_t)> signal;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    WorkerThread automation;
};

}
