#include "editor/BrennickWrapperAudioProcessorEditor.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "support/SupportLog.h"

#include <exception>

/** The host's window on a processor; a constructor that throws is logged and the host gets no editor. */
juce::AudioProcessorEditor* BrennickWrapperAudioProcessor::createEditor()
{
    try
    {
        return new BrennickWrapperAudioProcessorEditor (*this);
    }
    catch (const std::exception& failure)
    {
        Brennick::logSupportLine ("createEditor failed: " + juce::String (juce::CharPointer_UTF8 (failure.what())));
    }
    catch (...)
    {
        Brennick::logSupportLine ("createEditor failed: unknown exception");
    }
    return nullptr;
}
