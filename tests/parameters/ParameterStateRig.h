/*
 * Supplies the parameter tests with a processor that has a real parameter state but handles no
 * audio, and with a listener that records what a parameter reports. The listener is registered for
 * exactly its own lifetime, so it has to be destroyed before the processor whose parameter it
 * watches.
 */
#pragma once

#include "parameters/ParameterLayout.h"
#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Brennick::Testing
{

/** The smallest processor that owns a parameter state, built from the real layout unless given another. */
class LayoutProcessor final : public juce::AudioProcessor
{
public:
    /* The default argument is evaluated on each call, so every processor gets parameters of its
       own. */
    explicit LayoutProcessor (juce::AudioProcessorValueTreeState::ParameterLayout layout = createParameterLayout())
        : parameters (*this, &undoManager, "PARAMETERS", std::move (layout))
    {
    }

    const juce::String getName() const override { return "LayoutProcessor"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::RangedAudioParameter& parameter (Param param) const
    {
        /* The lookup gives null for an id the state lacks, and it is dereferenced unchecked: with
           a cut-down layout, ask only for parameters that are in it. */
        return *parameters.getParameter (juce::String (idOf (param).data()));
    }

    template <typename Parameter> Parameter& as (Param param) const
    {
        /* Throws std::bad_cast if the parameter is not of the type asked for. */
        return dynamic_cast<Parameter&> (parameter (param));
    }

    /* Must stay above parameters, which keeps a pointer to it: it is then built first and
       destroyed last. */
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
};

/** Counts what a parameter's listeners hear, and can act while they are told. */
class RecordingListener final : public juce::AudioProcessorParameter::Listener
{
public:
    explicit RecordingListener (juce::AudioProcessorParameter& watched)
        : parameter (watched)
    {
        parameter.addListener (this);
    }
    ~RecordingListener() override { parameter.removeListener (this); }

    /* Runs on the thread that changes the value, and the list has no lock. The value is
       normalised, from 0 to 1. */
    void parameterValueChanged (int, float newValue) override
    {
        /* Recorded before the callback runs, so if the callback sets the parameter again, the
           nested value lands after this one. */
        heard.push_back (newValue);
        if (onChange)
            onChange (newValue);
    }
    void parameterGestureChanged (int, bool) override {}

    std::vector<float> heard;
    std::function<void (float)> onChange;

private:
    juce::AudioProcessorParameter& parameter;
};

}
