#include "plugin/BrennickWrapperAudioProcessor.h"

#include "parameters/ParameterLayout.h"
#include "parameters/ParameterTable.h"

#include <new>

namespace
{
constexpr std::align_val_t processorAlignment{128};

}

void* BrennickWrapperAudioProcessor::operator new (std::size_t size)
{
    return ::operator new (size, processorAlignment);
}

void* BrennickWrapperAudioProcessor::operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return ::operator new (size, processorAlignment, std::nothrow);
}

void BrennickWrapperAudioProcessor::operator delete (void* memory) noexcept
{
    ::operator delete (memory, processorAlignment);
}

BrennickWrapperAudioProcessor::BrennickWrapperAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, &undoManager, "PARAMETERS", createParameterLayout())
{
}

BrennickWrapperAudioProcessor::~BrennickWrapperAudioProcessor() = default;

void BrennickWrapperAudioProcessor::prepareToPlay (double, int) {}

void BrennickWrapperAudioProcessor::releaseResources() {}

void BrennickWrapperAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

bool BrennickWrapperAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
           layouts.getMainOutputChannelSet() == layouts.getMainInputChannelSet();
}

juce::AudioProcessorParameter* BrennickWrapperAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter (juce::String (Brennick::idOf (Brennick::Param::bypass).data()));
}

juce::AudioProcessorEditor* BrennickWrapperAudioProcessor::createEditor()
{
    return nullptr;
}

void BrennickWrapperAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    savedState.save (destination);
}

void BrennickWrapperAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    savedState.restore (data, sizeInBytes);
}

void BrennickWrapperAudioProcessor::parameterChanged (const juce::String&, float) {}
