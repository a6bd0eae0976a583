#include "plugin/BrennickWrapperAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new (std::nothrow) BrennickWrapperAudioProcessor();
}
