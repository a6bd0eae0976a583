#pragma once

#include "parameters/HostUndoEchoPreStoreGate.h"
#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace Brennick
{

/** The parameters of one parameter state, resolved once from their text IDs and indexed by `Param`, so that code
    which runs on every tick reaches a parameter, the framework's copy of its value and its store gate without a
    search by name.

    A parameter the state lacks is null in every column, as a lookup by its ID answers; a parameter without a store
    gate has a null gate. The pointers stay valid as long as the parameter state does.
    [any] Construction reads the state's lookups, which are fixed once the state is built; after that every function
    is a read of an array. */
class ParameterHandles
{
public:
    explicit ParameterHandles (juce::AudioProcessorValueTreeState& parameterState);

    juce::RangedAudioParameter* parameter (Param param) const noexcept { return parameters[indexOf (param)]; }
    /** The real value (dB, or the choice index) the framework keeps for its listeners and the audio thread. */
    std::atomic<float>* rawValue (Param param) const noexcept { return rawValues[indexOf (param)]; }
    State::HostUndoEchoPreStoreGate* storeGate (Param param) const noexcept { return gates[indexOf (param)]; }

private:
    static constexpr std::size_t indexOf (Param param) noexcept { return static_cast<std::size_t> (param); }

    std::array<juce::RangedAudioParameter*, numParams> parameters{};
    std::array<std::atomic<float>*, numParams> rawValues{};
    std::array<State::HostUndoEchoPreStoreGate*, numParams> gates{};
};

}
