#pragma once

#include "plugin/SavedProcessorState.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** One instance of the effect, as the host sees it.
    [message] Construction, destruction and the host queries; `processBlock` runs on the host's audio thread. */
class BrennickWrapperAudioProcessor : public juce::AudioProcessor, private juce::AudioProcessorValueTreeState::Listener
{
public:
    BrennickWrapperAudioProcessor();
    ~BrennickWrapperAudioProcessor() override;

    /** The processor lives on 128-byte boundaries, so that no field the audio thread writes shares a cache line
        with a neighbour's. */
    static void* operator new (std::size_t size);
    static void* operator new (std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete (void* memory) noexcept;

    const juce::String getName() const override { return "brnnck"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorValueTreeState& parameterState() noexcept { return parameters; }

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
    Brennick::GroupPreference groupPreference;
    Brennick::SavedProcessorState savedState{parameters, groupPreference};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrennickWrapperAudioProcessor)
};
