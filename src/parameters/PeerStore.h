#pragma once

#include "parameters/HostUndoEchoPreStoreGate.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** Writes of values that come from the linked instance, made conditional on no newer local store. */
namespace Brennick::State
{

/** The gate of a parameter, or null for a parameter without one. [any] */
HostUndoEchoPreStoreGate* storeGateOf (juce::AudioProcessorParameter* parameter) noexcept;

/** [message] Writes a normalised value (held to 0..1) taken from the linked instance. Under source IPC and for a
    gated parameter the write lands only when no local store happened since the value was taken, and the listeners
    hear of it only then; answers whether the value is still the parameter's after they ran. Without a gate, or under
    another source, writes and notifies unconditionally and answers true. An unknown ID answers false.
    `localStoresSeen`, when given, is the gate's local store count at which the caller decided on the value: a local
    store since then refuses the write as well. */
bool setParameterFromPeer (juce::AudioProcessorValueTreeState& parameterState, const juce::String& parameterId,
                           float normalisedValue, std::int32_t generation = 0, bool countsAsLocalEdit = false,
                           std::optional<std::uint64_t> localStoresSeen = std::nullopt);

/** [message] Writes the state tree after a value from the linked instance has been written, as
    `setParameterValueInStateTree` does. The framework copies a tree value that differs from what its listeners last
    heard back into the parameter; that copy must never take back a local store that lands meanwhile. So for a gated
    parameter the tree receives the value the parameter holds, only while that is still a value from the linked
    instance that the listeners have heard, and a local store that lands during the write refuses the copy. Does
    nothing on another thread, nor for an unknown ID. */
void setStateTreeValueFromPeer (juce::AudioProcessorValueTreeState& parameterState, const juce::String& parameterId,
                                float realValue);

/** How the calling thread's current peer write stands with respect to a gate. */
enum class PeerStoreStatus : int
{
    none = 0,       ///< no frame, or one of another gate
    holding = 1,    ///< stored, and still the gate's value
    superseded = 2, ///< stored, but a newer store followed
    refused = 3,    ///< not stored
};

/** [any] */
PeerStoreStatus peerStoreStatus (const HostUndoEchoPreStoreGate& gate) noexcept;

/** [any] A local store has landed whose listeners have not yet confirmed it: its change is still on its way to the
    bookkeeping, which will see it as the newest. */
bool hasUnconfirmedLocalStore (const HostUndoEchoPreStoreGate& gate) noexcept;

/** [any] While the calling thread writes a peer value to this gate and the value holds, that value (normalised), so
    that the write's listeners read back what they are being told. */
std::optional<float> valueBeingWrittenFromPeer (const HostUndoEchoPreStoreGate& gate) noexcept;

}
