/*
 * Keeps one authoritative value per tracked parameter and puts it back when a host write departs
 * from it in EchoSuppress mode. Accepted changes fill the table, and `wouldRejectHostUndoEcho`
 * compares each incoming change with it. A rejected change is either undone at once by
 * `filterHostUndoEcho` or marked, then undone by a later `restorePendingEchoes`. Both paths end in
 * `restore`, which writes the parameter and then the state tree.
 */
#include "state/HostUndoEchoPolicy.h"

#include "parameters/HostUndoEchoPreStoreGate.h"
#include "parameters/PeerStore.h"
#include "parameters/StateTreeWrites.h"

#include <bit>
#include <cmath>

namespace Brennick::State
{

int HostUndoEchoPolicy::echoTrackedIndex (Param param) noexcept
{
    for (int i = 0; i < numTracked; ++i)
        if (trackedOrder[static_cast<std::size_t> (i)] == param)
            return i;
    return -1;
}

HostUndoEchoPolicy::HostUndoEchoPolicy (juce::AudioProcessorValueTreeState& state, bool echoSuppress)
    : parameters (state)
    , echoSuppressMode (echoSuppress ? 1 : 0)
{
}

void HostUndoEchoPolicy::recordCurrentValues()
{
    for (const auto param : trackedOrder)
        recordAuthoritativeValue (param, parameters.realValue (param));
}

void HostUndoEchoPolicy::setGateEchoMode (bool on)
{
    for (const auto param : trackedOrder)
        if (auto* gate = parameters.storeGate (param))
            gate->sharedModeState()->setEchoSuppress (on);
}

void HostUndoEchoPolicy::setHostUndoEchoMode (bool on)
{
    // Switching on sets the gates before this object's own mode, and switching off goes the other
    // way round, so this object does not report EchoSuppress while a gate is still to be switched.
    // The marks go last, once the mode reads Standard.
    if (on)
    {
        setGateEchoMode (true);
        echoSuppressMode.store (1);
        return;
    }
    echoSuppressMode.store (0);
    setGateEchoMode (false);
    clearPending();
}

void HostUndoEchoPolicy::recordAuthoritativeValue (Param param, float realValue)
{
    const auto tracked = echoTrackedIndex (param);
    // Flag and float share one atomic word, so a reader cannot see one without the other. 1.0f is
    // stored as 0x13F800000; 0.0f, whose bits are all zero, still differs from an entry never
    // recorded.
    if (tracked >= 0 && std::isfinite (realValue))
        authoritative[static_cast<std::size_t> (tracked)].store (validBit | std::bit_cast<std::uint32_t> (realValue));
}

void HostUndoEchoPolicy::recordAcceptedChange (Param param, float realValue, ChangeSource source)
{
    if (! isEchoSuppress() || isProgrammaticSource (source) || isInUiEdit())
        recordAuthoritativeValue (param, realValue);
}

bool HostUndoEchoPolicy::authoritativeValue (int tracked, float& value) const noexcept
{
    const auto word = authoritative[static_cast<std::size_t> (tracked)].load();
    value = std::bit_cast<float> (static_cast<std::uint32_t> (word));
    return (word & validBit) != 0;
}

bool HostUndoEchoPolicy::wouldRejectHostUndoEcho (Param param, float realValue, ChangeSource source) const noexcept
{
    const auto tracked = echoTrackedIndex (param);
    float held = 0.0f;
    // With -6.0 held, a host write of -6.0001 passes as rounding noise, while -5.0 is rejected. A
    // parameter with no recorded value is not rejected, as there is nothing to restore.
    return isEchoSuppress() && ! isProgrammaticSource (source) && ! isInUiEdit() && tracked >= 0 &&
           authoritativeValue (tracked, held) && std::isfinite (realValue) && std::abs (held - realValue) > closeness;
}

bool HostUndoEchoPolicy::filterHostUndoEcho (Param param, float realValue, ChangeSource source)
{
    if (! wouldRejectHostUndoEcho (param, realValue, source))
        return false;
    // The index cannot be -1 here, because the test above rejects tracked parameters only.
    restore (echoTrackedIndex (param), Notify::host);
    return true;
}

bool HostUndoEchoPolicy::markEchoRestorePending (Param param, float realValue, ChangeSource source) noexcept
{
    if (! wouldRejectHostUndoEcho (param, realValue, source))
        return false;
    pendingRestore[static_cast<std::size_t> (echoTrackedIndex (param))].store (1);
    return true;
}

void HostUndoEchoPolicy::restorePendingEchoes()
{
    if (! isEchoSuppress())
    {
        clearPending();
        return;
    }
    for (int tracked = 0; tracked < numTracked; ++tracked)
    {
        float held = 0.0f;
        // The exchange clears the mark before restoring, so a mark set by another thread meanwhile
        // survives for the next call. Several marks on one parameter collapse into one restore, to
        // the value held now.
        if (pendingRestore[static_cast<std::size_t> (tracked)].exchange (0) != 0 && authoritativeValue (tracked, held))
            restore (tracked, Notify::listeners);
    }
}

void HostUndoEchoPolicy::restore (int tracked, Notify notify)
{
    const auto param = trackedOrder[static_cast<std::size_t> (tracked)];
    auto* parameter = parameters.find (param);
    float held = 0.0f;
    if (parameter == nullptr || ! authoritativeValue (tracked, held))
        return;

    const auto normalised = std::clamp (parameter->convertTo0to1 (held), 0.0f, 1.0f);
    // Converting back gives the value after clamping and any snapping by the parameter's range, so
    // tree and parameter agree.
    const auto real = parameter->convertFrom0to1 (normalised);
    {
        const ScopedChangeSource scope (ChangeSource::EchoSuppressed);
        if (notify == Notify::host)
            parameter->setValueNotifyingHost (normalised);
        else
        {
            parameter->setValue (normalised);
            parameter->sendValueChangedMessageToListeners (normalised);
        }
    }
    setParameterValueInStateTree (parameters.state(), parameterId (param), real);
    restores.fetch_add (1);
}

void HostUndoEchoPolicy::clearPending() noexcept
{
    for (auto& pending : pendingRestore)
        pending.store (0);
}

}
