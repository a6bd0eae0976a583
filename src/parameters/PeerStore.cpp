/*
 * Writes values from the linked instance so that, for a gated parameter under source IPC, a newer
 * local store wins. Such a write notes the gate's store count and value word in a `PeerStoreFrame`
 * and publishes it through the thread's change context. Code running inside the write, such as a
 * listener, can then ask how the write stands, and the writer compares frame and gate again to
 * learn whether its value survived.
 */
#include "parameters/PeerStore.h"

#include "parameters/MessageThread.h"
#include "parameters/NormalisedValue.h"
#include "parameters/StateTreeWrites.h"

namespace Brennick::State
{

namespace
{
/** Makes a frame the thread's current one for its own lifetime; frames nest. */
class ScopedPeerStoreFrame
{
public:
    explicit ScopedPeerStoreFrame (PeerStoreFrame& pushed) noexcept
        : frame (pushed)
    {
        auto& context = currentChangeContext();
        // The context holds a bare pointer to a frame on the stack, so the destructor must put the
        // previous one back on every exit. A nested write's frame hides this one until it ends.
        frame.previous = context.peerStoreFrame;
        context.peerStoreFrame = &frame;
    }
    ~ScopedPeerStoreFrame() { currentChangeContext().peerStoreFrame = frame.previous; }

    ScopedPeerStoreFrame (const ScopedPeerStoreFrame&) = delete;
    ScopedPeerStoreFrame& operator= (const ScopedPeerStoreFrame&) = delete;

private:
    PeerStoreFrame& frame;
};

bool stillHolds (const PeerStoreFrame& frame, const HostUndoEchoPreStoreGate& gate) noexcept
{
    return frame.accepted && gate.localStoreCount() == frame.expectedStoreCount && gate.valueWord() == frame.storedWord;
}

bool writeConditionally (juce::AudioProcessorParameter& parameter, HostUndoEchoPreStoreGate& gate, float value,
                         std::int32_t generation, bool countsAsLocalEdit, std::optional<std::uint64_t> localStoresSeen)
{
    // A local store that its listeners have not yet recorded is a newer change than the one a partner mirrors:
    // overwriting it would leave its record announcing a value that the parameter no longer holds.
    if (currentChangeContext().mirroringPartner && hasUnconfirmedLocalStore (gate))
        return false;

    PeerStoreFrame frame;
    frame.gate = &gate;
    frame.generation = generation;
    frame.countsAsLocalEdit = countsAsLocalEdit;
    frame.requestedValue = value;
    // With `localStoresSeen` the check reaches back to the caller's decision: decided at count 7
    // with the gate now at 8, the frame expects 7 and cannot hold. The count is read before the
    // word, so a local store between the two reads shows as a mismatch too.
    frame.expectedStoreCount = localStoresSeen.value_or (gate.localStoreCount());
    frame.expectedWord = gate.valueWord();

    const ScopedPeerStoreFrame current (frame);
    parameter.setValue (value);
    if (! stillHolds (frame, gate))
        return false;

    parameter.sendValueChangedMessageToListeners (value);
    // Checked again, because a listener or a local store during the notification can have replaced
    // the value.
    return stillHolds (frame, gate);
}
}

HostUndoEchoPreStoreGate* storeGateOf (juce::AudioProcessorParameter* parameter) noexcept
{
    // A null parameter casts to null, so the result of a failed lookup may be passed straight in.
    return dynamic_cast<HostUndoEchoPreStoreGate*> (parameter);
}

bool setParameterFromPeer (juce::AudioProcessorValueTreeState& parameterState, const juce::String& parameterId,
                           float normalisedValue, std::int32_t generation, bool countsAsLocalEdit,
                           std::optional<std::uint64_t> localStoresSeen)
{
    auto* parameter = parameterState.getParameter (parameterId);
    if (parameter == nullptr)
        return false;

    // NaN is singled out because `clamp` would let it through; an infinity ends at the bound on
    // its side.
    const auto value = std::isnan (normalisedValue) ? 0.0f : std::clamp (normalisedValue, 0.0f, 1.0f);
    auto* gate = storeGateOf (parameter);
    if (gate != nullptr && currentChangeSource() == ChangeSource::IPC)
        return writeConditionally (*parameter, *gate, value, generation, countsAsLocalEdit, localStoresSeen);

    parameter->setValue (value);
    parameter->sendValueChangedMessageToListeners (value);
    return true;
}

void setStateTreeValueFromPeer (juce::AudioProcessorValueTreeState& parameterState, const juce::String& parameterId,
                                float realValue)
{
    auto* parameter = parameterState.getParameter (parameterId);
    auto* gate = storeGateOf (parameter);
    if (gate == nullptr || isOffMessageThread())
    {
        setParameterValueInStateTree (parameterState, parameterId, realValue);
        return;
    }

    // Read in this order: a local store that is not in the frame's counts lands after it and fails the copy's check.
    PeerStoreFrame frame;
    frame.gate = gate;
    frame.expectedStoreCount = gate->localStoreCount();
    frame.expectedWord = gate->valueWord();
    // From here on `realValue` no longer counts: the tree gets what the gate holds, not a value
    // that may be outdated by now.
    const auto held = HostUndoEchoPreStoreGate::valueOf (frame.expectedWord);
    const auto* heard = parameterState.getRawParameterValue (parameterId);
    if (HostUndoEchoPreStoreGate::isLocalStore (frame.expectedWord) || heard == nullptr ||
        ! HostUndoEchoPreStoreGate::areClose (heard->load(), held))
        return;

    const ScopedPeerStoreFrame current (frame);
    // The framework's copy into the parameter can run inside the tree write, so frame and source
    // must be in place before it.
    const ScopedChangeSource source (ChangeSource::IPC);
    setParameterValueInStateTree (parameterState, parameterId, held);
}

PeerStoreStatus peerStoreStatus (const HostUndoEchoPreStoreGate& gate) noexcept
{
    const auto* frame = currentChangeContext().peerStoreFrame;
    if (frame == nullptr || frame->gate != &gate)
        return PeerStoreStatus::none;
    if (! frame->accepted)
        return PeerStoreStatus::refused;
    return stillHolds (*frame, gate) ? PeerStoreStatus::holding : PeerStoreStatus::superseded;
}

bool hasUnconfirmedLocalStore (const HostUndoEchoPreStoreGate& gate) noexcept
{
    // One read serves both tests, so they judge the same store even if another lands in between.
    const auto word = gate.valueWord();
    return HostUndoEchoPreStoreGate::isLocalStore (word) && word != gate.acknowledgedWord();
}

std::optional<float> valueBeingWrittenFromPeer (const HostUndoEchoPreStoreGate& gate) noexcept
{
    const auto* frame = currentChangeContext().peerStoreFrame;
    if (frame == nullptr || frame->gate != &gate || ! frame->accepted)
        return std::nullopt;

    // An unconfirmed local store does not end the answer: with 0.5 being written and 0.7 stored
    // locally meanwhile, listeners still read 0.5. Once that store is acknowledged, there is no
    // value to report.
    if (frame->storedWord == gate.valueWord() || hasUnconfirmedLocalStore (gate))
        return clampNormalised (frame->requestedValue);
    return std::nullopt;
}

}
