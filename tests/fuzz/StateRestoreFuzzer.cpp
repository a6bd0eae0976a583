#include "plugin/BrennickWrapperAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <climits>
#include <cstdint>
#include <memory>

// A host restores the input into a fresh instance and saves. Whatever the input, that save restores: a second
// instance given it saves the same bytes, and so does the first one given its own save back. No input may crash
// either instance or keep it busy.

// The framework stays up until the process ends: libFuzzer leaves through exit(), and shutting the framework down
// from a static destructor would free objects that other static destructors have already freed.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();
    return 0;
}

namespace
{
juce::MemoryBlock saveOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto first = std::make_unique<BrennickWrapperAudioProcessor>();
    first->setStateInformation (data, static_cast<int> (std::min<std::size_t> (size, INT_MAX)));
    const auto saved = saveOf (*first);

    const auto second = std::make_unique<BrennickWrapperAudioProcessor>();
    restore (*second, saved);
    if (saveOf (*second) != saved)
        __builtin_trap();

    restore (*first, saved);
    if (saveOf (*first) != saved)
        __builtin_trap();
    return 0;
}
