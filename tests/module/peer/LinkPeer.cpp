#include "PluginModule.h"
#include "StandardInput.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

// One instance of the built module, hosted as a DAW hosts it, that plays blocks in real time and runs its message
// loop without pause, so that it joins a group and stays paired by itself. Between blocks it answers one line per
// command on its standard output:
//   get ID        the parameter's normalised value
//   set ID VALUE  sets it as a host's edit, inside a gesture; answers "ok"
//   quit          leaves
// An unknown command or parameter answers "unknown". The process inherits the group namespace and the home folder.

namespace
{
constexpr Brennick::TrackHost::PlaySettings settings{48000.0, 512};
constexpr int loopSliceMs = 5;

void answer (const juce::String& text)
{
    std::fputs ((text + "\n").toRawUTF8(), stdout);
    std::fflush (stdout);
}

/** Runs one command; false for `quit`. */
bool run (juce::AudioPluginInstance& instance, const juce::String& line)
{
    const auto words = juce::StringArray::fromTokens (line, " ", "");
    if (words[0] == "quit")
        return false;
    auto* parameter = words.size() >= 2 ? Brennick::TrackHost::findParameter (instance, words[1]) : nullptr;
    if (parameter == nullptr)
        answer ("unknown");
    else if (words[0] == "get")
        answer (juce::String (parameter->getValue(), 6));
    else if (words[0] == "set" && words.size() == 3)
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (words[2].getFloatValue());
        parameter->endChangeGesture();
        answer ("ok");
    }
    else
        answer ("unknown");
    return true;
}

int serve()
{
    juce::String error;
    auto module = Brennick::TrackHost::PluginModule::open (juce::File (BRNNCK_BUILT_VST3), error);
    auto instance = module != nullptr ? module->createPlayingInstance (settings, error) : nullptr;
    if (instance == nullptr)
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }

    juce::AudioBuffer<float> block (2, settings.blockSize);
    juce::MidiBuffer midi;
    bool closed = false;
    bool serving = true;
    while (serving && ! closed)
    {
        while (const auto line = waitingLine (closed))
            if (! (serving = run (*instance, *line)))
                break;
        block.clear();
        instance->processBlock (block, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (loopSliceMs);
    }
    instance->releaseResources();
    instance.reset();
    module.reset();
    return 0;
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    return serve();
}
