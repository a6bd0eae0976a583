#include "plugin/BrennickWrapperAudioProcessor.h"
#include "support/RealtimeBoundary.h"

#include <gtest/gtest.h>

#include <array>

// In the real-time sanitizer build this ends the run with a report when processBlock locks, waits, allocates or
// makes a system call; in the others it plays the same blocks.
TEST (ProcessBlock, NeverBlocksThroughPreparationParameterMovesAndOddBlockSizes)
{
    constexpr double sampleRate = 48000.0;
    constexpr int maximumBlock = 512;
    constexpr std::array blockSizes{maximumBlock, 1, 17, 0, 333, maximumBlock};
    constexpr int rounds = 8;

    BrennickWrapperAudioProcessor processor;
    ASSERT_TRUE (processor.setBusesLayout ({{juce::AudioChannelSet::stereo()}, {juce::AudioChannelSet::stereo()}}));
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    processor.prepareToPlay (sampleRate, maximumBlock);

    juce::AudioBuffer<float> buffer (2, maximumBlock);
    juce::MidiBuffer midi;
    auto& parameters = processor.getParameters();
    for (int round = 0; round < rounds; ++round)
    {
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost ((round % 2 == 0) ? 1.0f : 0.25f);
        for (const auto size : blockSizes)
        {
            buffer.setSize (2, size, false, false, true);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < size; ++i)
                    buffer.setSample (channel, i, 0.5f * static_cast<float> ((i % 7) - 3) / 3.0f);
            const Brennick::ScopedRealtimeBoundary boundary;
            processor.processBlock (buffer, midi);
        }
    }
    processor.releaseResources();
    SUCCEED();
}
