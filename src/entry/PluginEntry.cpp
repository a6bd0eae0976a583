#include "plugin/BrennickWrapperAudioProcessor.h"
#include "support/SupportLog.h"

#include <exception>
#include <new>

namespace
{
void logCreationFailure (const char* operation, const char* reason)
{
    Brennick::logSupportLine (juce::String (operation) + " failed: " + juce::String (juce::CharPointer_UTF8 (reason)));
}
}

/** The module's creation hook: the host's audio component and its compatibility query both come through here.
    A processor that cannot be built is logged and never handed out; nothing escapes into the host. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    try
    {
        return new (std::nothrow) BrennickWrapperAudioProcessor();
    }
    catch (const std::exception& failure)
    {
        logCreationFailure ("createPluginFilter", failure.what());
    }
    catch (...)
    {
        logCreationFailure ("createPluginFilter", "unknown exception");
    }
    return nullptr;
}
