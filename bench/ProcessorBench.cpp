/*
 * Measures the processor's cost per audio frame as either end of a linked pair and as a lone
 * instance, beside a reference plug-in, and also its construction time, memory and message-thread
 * load. The benchmarks that use manual time clock just the call of interest and hand that time to
 * the library, so gain changes and message dispatch stay out of the figure. Per-frame results go
 * through reportPerFrame into a counter that the summary later looks up by benchmark name. The
 * playing pairs are kept in one map shared by the pair benchmarks, and main must empty it while
 * the framework still lives.
 */
#include "PlayingPairs.h"
#include "ReferenceTrim.h"
#include "SummaryReporter.h"
#include "rig/IpcNamespace.h"
#include "rig/MessageQueue.h"

#include "parameters/ParameterTable.h"
#include "plugin/BrennickWrapperAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

using Brennick::Param;

namespace
{
constexpr double sampleRate = 48000.0;
/** Each in end's four stages at +3 dB: the pair plays at +6 dB between its ends, and every stage does its work. */
constexpr float steadyStageDb = 3.0f;
/** The ramping pairs swing each stage by 12 dB every block: at the default slew no ramp ever settles. */
constexpr float rampHighDb = 9.0f, rampLowDb = -3.0f;
constexpr int manyPairs = 26;

void fillTestSignal (juce::AudioBuffer<float>& buffer)
{
    // A repeating pattern without randomness, so runs are comparable. The remainder runs from 0 to
    // 16, which puts samples between -0.125 and about 0.110; the c * 3 term shifts the second
    // channel against the first.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.25f * static_cast<float> ((i * 7 + c * 3) % 17) / 17.0f - 0.125f);
}

void reportPerFrame (benchmark::State& state, double totalNanoseconds, double framesPerIteration)
{
    // The total covers every iteration, so it is divided by iterations times frames: 512000 ns
    // over 100 blocks of 512 frames gives 10 ns per frame.
    state.counters["ns_per_frame"] = totalNanoseconds / (static_cast<double> (state.iterations()) * framesPerIteration);
}

// The yardstick -----------------------------------------------------------------------------------------------------

void referenceTrim (benchmark::State& state, int blockSize)
{
    ReferenceTrim reference (sampleRate, 6.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    fillTestSignal (buffer);
    double total = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        reference.process (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // Manual time is given in seconds, while the running total is kept in nanoseconds for
        // reportPerFrame.
        state.SetIterationTime (elapsed.count());
        total += elapsed.count() * 1.0e9;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportPerFrame (state, total, blockSize);
}

// Pairs -------------------------------------------------------------------------------------------------------------

/** Pairs live across the repetitions of a benchmark, bringing 26 of them up takes a while, and go before the
    framework does. */
std::map<std::tuple<int, int, bool>, std::unique_ptr<PlayingPairs>> playingPairs;

PlayingPairs& pairsFor (int pairs, int blockSize, bool ramping)
{
    // The ramping flag is part of the key because ramping runs leave the stage gains at an
    // extreme; steady runs must not inherit those. The in and out benchmarks of one case share a
    // slot, since a block times both ends anyway.
    auto& slot = playingPairs[{pairs, blockSize, ramping}];
    if (slot == nullptr)
    {
        slot = std::make_unique<PlayingPairs> (pairs, blockSize, steadyStageDb);
        // Guards against timing instances that merely pass audio through. A linked pair must
        // cancel to within 0.00001 of the source, and its in end must add 2 * 3 = 6 dB, give or
        // take 0.05 dB.
        const bool cancels = slot->lastResidual() < 1.0e-5f;
        const bool sixDb = std::abs (slot->lastInEndGainDb() - 2.0 * steadyStageDb) < 0.05;
        if (! cancels || ! sixDb)
            throw std::runtime_error ("the pairs do not play as a pair: residual " +
                                      std::to_string (slot->lastResidual()) + ", in-end gain " +
                                      std::to_string (slot->lastInEndGainDb()) + " dB");
    }
    return *slot;
}

/** Times one end of each pair (`end` 0 the in ends, 1 the out ends) per block, averaged over the pairs. */
void playPairs (benchmark::State& state, int pairs, bool ramping, int end, int blockSize)
{
    // Fetched before the loop, so bringing the pairs up falls outside the measured time.
    auto& playing = pairsFor (pairs, blockSize, ramping);
    int block = 0;
    double total = 0.0;
    for (auto _ : state)
    {
        // Alternates 9 dB and -3 dB from block to block. The gains are written before playBlock
        // starts its clocks, so the writes are not counted.
        if (ramping)
            playing.setStageGains (block % 2 == 0 ? rampHighDb : rampLowDb);
        const auto& times = playing.playBlock();
        double nanoseconds = 0.0;
        for (int pair = 0; pair < pairs; ++pair)
            nanoseconds += static_cast<double> (times.perEnd[static_cast<std::size_t> (2 * pair + end)].count());
        // The mean over the pairs keeps the figure that of one instance, so 26 pairs can be
        // compared directly with a single pair.
        nanoseconds /= pairs;
        state.SetIterationTime (nanoseconds * 1.0e-9);
        total += nanoseconds;
        ++block;
    }
    reportPerFrame (state, total, blockSize);
}

// One instance alone ------------------------------------------------------------------------------------------------

void setGain (BrennickWrapperAudioProcessor& processor, Param p, float value)
{
    auto* parameter = processor.parameterState().getParameter (juce::String (Brennick::idOf (p).data()));
    // The host interface takes normalised values from 0 to 1, so the decibel value goes through
    // the parameter's own range first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

const Param allGains[] = {Param::gainInL,  Param::gainInR,  Param::gainInM,  Param::gainInS, Param::gainOutL,
                          Param::gainOutR, Param::gainOutM, Param::gainOutS, Param::trim,    Param::remTrim};

std::unique_ptr<BrennickWrapperAudioProcessor> preparedInstance (int blockSize)
{
    auto processor = std::make_unique<BrennickWrapperAudioProcessor>();
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

/** A stand-alone instance with every gain at +6 dB; `ramping` swings every target by 24 dB each block. */
void aloneAtSixDb (benchmark::State& state, bool ramping, int blockSize)
{
    // Declared before the processor so that it is destroyed after it; the instance lives wholly
    // inside this scope.
    const ScopedIpcNamespace names;
    auto processor = preparedInstance (blockSize);
    for (Param p : allGains)
        setGain (*processor, p, 6.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    fillTestSignal (buffer);
    juce::MidiBuffer midi;
    int block = 0;
    double total = 0.0;
    for (auto _ : state)
    {
        // The targets move outside the timed region: 12 dB on even blocks and -12 dB on odd ones,
        // replacing the 6 dB set above.
        if (ramping)
            for (Param p : allGains)
                setGain (*processor, p, block % 2 == 0 ? 12.0f : -12.0f);
        const auto start = std::chrono::steady_clock::now();
        processor->processBlock (buffer, midi);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (elapsed.count());
        total += elapsed.count() * 1.0e9;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        ++block;
    }
    reportPerFrame (state, total, blockSize);
}

void construct (benchmark::State& state)
{
    const ScopedIpcNamespace names;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        auto processor = std::make_unique<BrennickWrapperAudioProcessor>();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (elapsed.count());
        // Destruction and the messages still queued are dealt with after the clock has stopped, so
        // neither counts as construction nor spills into the next iteration.
        processor.reset();
        dispatchPendingMessages();
    }
}

// Memory and the message thread -------------------------------------------------------------------------------------

double residentBytes()
{
    // The first two fields of statm are total and resident size in pages, so the second is scaled
    // by the page size: 2500 pages of 4096 bytes are 10.24 MB.
    std::ifstream statm ("/proc/self/statm");
    double size = 0.0, resident = 0.0;
    statm >> size >> resident;
    return resident * static_cast<double> (sysconf (_SC_PAGESIZE));
}

double heapBytes()
{
    // Large allocations are served by mmap and are missing from uordblks; hblkhd adds them.
    const auto info = mallinfo2();
    return static_cast<double> (info.uordblks + info.hblkhd);
}

/** What each further prepared instance costs, after one has set up what the process shares. */
void memoryPerInstance (benchmark::State& state)
{
    const ScopedIpcNamespace names;
    constexpr int instances = 16;
    // Stays alive through the measurement, so what the first instance sets up for the process is
    // already in the baseline.
    const auto first = preparedInstance (512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<std::unique_ptr<BrennickWrapperAudioProcessor>> more;
    for (auto _ : state)
    {
        dispatchPendingMessages();
        const double residentBefore = residentBytes(), heapBefore = heapBytes();
        for (int i = 0; i < instances; ++i)
        {
            more.push_back (preparedInstance (512));
            fillTestSignal (buffer);
            // One block is played through each new instance, so memory first touched while
            // processing is counted too.
            more.back()->processBlock (buffer, midi);
        }
        dispatchPendingMessages();
        state.counters["resident_bytes"] = (residentBytes() - residentBefore) / instances;
        state.counters["heap_bytes"] = (heapBytes() - heapBefore) / instances;
        // Must come after both counters are taken, since they measure the instances while these
        // are still alive.
        more.clear();
    }
}

/** The message thread's time for one idle pair (linked, transport stopped, the host still calling it) over a
    stretch of its stepped clock, as a share of that stretch. */
void idlePairMessageThread (benchmark::State& state)
{
    constexpr int blockSize = 512;
    constexpr int blocks = 4000; // about 43 s
    for (auto _ : state)
    {
        PlayingPairs idle (1, blockSize, steadyStageDb);
        idle.setPlaying (false);
        // Just over a second of stepped time passes uncounted before the measurement begins.
        for (int block = 0; block < 100; ++block)
            idle.playBlock();
        double messageSeconds = 0.0;
        for (int block = 0; block < blocks; ++block)
            messageSeconds += std::chrono::duration<double> (idle.playBlock().messageThread).count();
        // Real seconds spent over stepped seconds covered: 4000 blocks of 512 frames span about
        // 42.7 s, so 0.0427 s of work is a share of 0.001.
        state.counters["message_thread_share"] = messageSeconds / (blocks * blockSize / sampleRate);
    }
}
}

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last, after the benchmarks and the instances they
    // made.
    const juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);

    for (int blockSize : {512, 64})
        benchmark::RegisterBenchmark (("reference/" + std::to_string (blockSize)).c_str(), referenceTrim, blockSize)
            ->UseManualTime();
    for (const auto& [end, name] : {std::pair{0, "in"}, std::pair{1, "out"}})
    {
        // Builds names such as "pair_steady/in/512". The summary finds its figures by these exact
        // strings, so a renamed benchmark needs the same change in the summary's table.
        const auto named = [name = std::string (name)] (const char* what, int blockSize)
        { return std::string (what) + "/" + name + "/" + std::to_string (blockSize); };
        benchmark::RegisterBenchmark (named ("pair_steady", 512).c_str(), playPairs, 1, false, end, 512)
            ->UseManualTime();
        benchmark::RegisterBenchmark (named ("pair_steady", 64).c_str(), playPairs, 1, false, end, 64)->UseManualTime();
        benchmark::RegisterBenchmark (named ("pair_ramping", 512).c_str(), playPairs, 1, true, end, 512)
            ->UseManualTime();
        benchmark::RegisterBenchmark (named ("26_pairs_steady", 512).c_str(), playPairs, manyPairs, false, end, 512)
            ->UseManualTime();
    }
    for (int blockSize : {512, 64})
        benchmark::RegisterBenchmark (("alone_steady/" + std::to_string (blockSize)).c_str(), aloneAtSixDb, false,
                                      blockSize)
            ->UseManualTime();
    benchmark::RegisterBenchmark ("alone_ramping/512", aloneAtSixDb, true, 512)->UseManualTime();
    benchmark::RegisterBenchmark ("construct", construct)->UseManualTime();
    // Measured once: a second instance in the same process finds the pages the first one freed already resident.
    benchmark::RegisterBenchmark ("memory_per_instance", memoryPerInstance)
        ->Iterations (1)
        ->Repetitions (1)
        ->ReportAggregatesOnly (false);
    benchmark::RegisterBenchmark ("idle_pair_message_thread", idlePairMessageThread)->Iterations (1);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    // The map has static storage and would otherwise outlive the framework, which ends with main.
    // The dispatch then handles what the closing pairs left in the queue.
    playingPairs.clear();
    dispatchPendingMessages();
    // The console report goes through std::cout and the summary through printf; flushing here
    // keeps them in order.
    std::cout.flush();
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
