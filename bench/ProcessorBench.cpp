#include "parameters/ParameterTable.h"
#include "plugin/BrennickWrapperAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>

using Brennick::Param;

namespace
{
constexpr double sampleRate = 48000.0;

void set (BrennickWrapperAudioProcessor& processor, Param p, float value)
{
    auto* parameter = processor.parameterState().getParameter (juce::String (Brennick::idOf (p).data()));
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

const Param allGains[] = {Param::gainInL,  Param::gainInR,  Param::gainInM,  Param::gainInS, Param::gainOutL,
                          Param::gainOutR, Param::gainOutM, Param::gainOutS, Param::trim,    Param::remTrim};

/** One stand-alone instance; `ramping` keeps every gain moving by swinging its target each block. */
void processBlocks (benchmark::State& state, bool ramping)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const int blockSize = static_cast<int> (state.range (0));
    auto processor = std::make_unique<BrennickWrapperAudioProcessor>();
    for (Param p : allGains)
        set (*processor, p, 6.0f);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, 0.25f * static_cast<float> ((i * 7 + c * 3) % 17) / 17.0f - 0.125f);
    juce::MidiBuffer midi;

    int block = 0;
    for (auto _ : state)
    {
        if (ramping && block % 4 == 0)
        {
            // 24 dB at 1200 dB/s takes 960 samples: the ramps never settle. The host's writes are not timed.
            state.PauseTiming();
            const float target = (block / 4) % 2 == 0 ? 12.0f : -12.0f;
            for (Param p : allGains)
                set (*processor, p, target);
            state.ResumeTiming();
        }
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        ++block;
    }
    state.counters["seconds_per_frame"] =
        benchmark::Counter (static_cast<double> (state.iterations()) * blockSize,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SteadyAtSixDb (benchmark::State& state)
{
    processBlocks (state, false);
}

void AllGainsRamping (benchmark::State& state)
{
    processBlocks (state, true);
}
}

BENCHMARK (SteadyAtSixDb)->Arg (512)->Arg (64);
BENCHMARK (AllGainsRamping)->Arg (512)->Arg (64);
BENCHMARK_MAIN();
