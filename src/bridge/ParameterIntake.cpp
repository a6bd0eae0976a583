/*
 * Collects parameter changes and sends them to the page as patches, at most about sixty a second
 * unless a trim is waiting. Changes on the message thread enter pendingChanges directly; those
 * from other threads set a bit in dirtyBits, which consumeDirtyBits later moves into the same map.
 * handleAsyncUpdate decides whether to flush now or start a timer, and flushPendingPatches
 * compares values with lastSentValues and emits what differs. The lock guards the pending, echo
 * and last-sent maps, and revisions let the page confirm what it has received.
 */
#include "bridge/WebViewBridge.h"

#include "support/Clock.h"

#include <cmath>

namespace Brennick
{
namespace
{
constexpr double valueTolerance = 1.0e-4;
constexpr double patchIntervalMs = 1000.0 / 60.0;

// Without a message manager the answer is false, which sends the change down the dirty-bit path.
bool onMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

double nowMs()
{
    return Clock::system().nowMsHiRes();
}

/** The page's revision as a whole number; 0 (never issued) for a number no revision can be, so that no conversion
    leaves the range of the type. */
juce::int64 revisionNumber (const juce::var& value)
{
    if (! value.isDouble())
        return static_cast<juce::int64> (value);
    const auto number = static_cast<double> (value);
    // The limit lies just under the largest 64-bit value, about 9.22e18, so the cast is always in
    // range. NaN and infinity become 0, which acknowledgeStateRevision rejects.
    constexpr auto limit = 9.0e18;
    return std::isfinite (number) && std::abs (number) < limit ? static_cast<juce::int64> (number) : 0;
}
}

float WebViewBridge::normalisedValueOf (const juce::String& parameterId) const
{
    auto* parameter = parameterState.getParameter (parameterId);
    return parameter != nullptr ? parameter->getValue() : 0.0f;
}

std::map<juce::String, double> WebViewBridge::currentPageValues() const
{
    std::map<juce::String, double> values;
    for (const auto& id : bridgeParameterIds())
        values[id] = normalisedValueOf (id);
    return values;
}

void WebViewBridge::parameterChanged (const juce::String& parameterID, float newValue)
{
    const auto bit = indexOfBridgeParameter (parameterID);
    if (bit < 0)
        return;
    if (! onMessageThread())
    {
        // Off the message thread a change is reduced to one atomic bit, without taking the lock.
        // Repeated changes fold into the same bit, and the value is read at flush time. The mask
        // holds as many parameters as an unsigned int has bits, so the index must stay below that.
        dirtyBits.fetch_or (1u << bit);
        return;
    }
    if (State::currentChangeContext().bridgeRequestSource != 0)
    {
        auto* parameter = parameterState.getParameter (parameterID);
        const double value = parameter != nullptr ? parameter->convertTo0to1 (newValue) : 0.0;
        const juce::ScopedLock scoped (lock);
        if (const auto echo = echoValues.find (parameterID); echo != echoValues.end())
        {
            const auto requested = echo->second;
            // The expectation is spent by the first notification whether or not it matches, so it
            // cannot swallow a later change. On a mismatch, such as 0.5 requested and 0.7
            // arriving, the code falls through and the page is told.
            echoValues.erase (echo);
            if (std::abs (requested - value) <= valueTolerance)
            {
                // The page already shows its own write; remember that, so a later change back is sent.
                lastSentValues[parameterID] = value;
                return;
            }
        }
    }
    queuePendingChange (parameterID, pageSourceName (State::currentChangeSource()));
}

void WebViewBridge::queuePendingChange (const juce::String& parameterId, const juce::String& sourceName)
{
    {
        const juce::ScopedLock scoped (lock);
        // One entry per parameter: a later change replaces the source of an earlier one that has
        // not been sent.
        pendingChanges[parameterId] = sourceName.isEmpty() ? juce::String ("apvts") : sourceName;
    }
    triggerAsyncUpdate();
}

void WebViewBridge::resendStoredValue (const juce::String& parameterId, const juce::String& sourceName)
{
    {
        const juce::ScopedLock scoped (lock);
        // With no last-sent value on record, the flush cannot skip this parameter as unchanged, so
        // the page gets the stored value even if it was sent before.
        lastSentValues.erase (parameterId);
    }
    queuePendingChange (parameterId, sourceName);
}

bool WebViewBridge::consumeDirtyBits()
{
    // The bits are left set while the initial state is being sent and are picked up by a later
    // call.
    if (initialStateInProgress)
        return false;
    // Reading and clearing in one step means that a bit set by another thread in between is kept
    // for the next round.
    const auto bits = dirtyBits.exchange (0);
    if (bits == 0)
        return false;
    const auto& ids = bridgeParameterIds();
    const juce::ScopedLock scoped (lock);
    for (int bit = 0; bit < ids.size(); ++bit)
        if ((bits & (1u << bit)) != 0)
            pendingChanges[ids[bit]] = "apvts";
    return true;
}

void WebViewBridge::handleAsyncUpdate()
{
    if (! isReady())
        return;
    bool urgent = false;
    {
        const juce::ScopedLock scoped (lock);
        // A waiting trim change bypasses the pacing, and whatever else is pending goes out with
        // it.
        urgent = pendingChanges.count ("trim") > 0 || pendingChanges.count ("remTrim") > 0;
    }
    const auto elapsed = nowMs() - lastPatchTimeMs;
    if (urgent || lastPatchTimeMs == 0.0 || elapsed >= patchIntervalMs)
    {
        stopBridgeTimer (patchTimer);
        flushPendingPatches();
        return;
    }
    // Rounded up so that the timer does not fire before the interval is over: 5 ms after the last
    // patch, 11.67 ms remain and the delay is 12. The floor of 1 avoids a zero interval.
    const auto delay = std::max (1, static_cast<int> (std::ceil (patchIntervalMs - elapsed)));
    // A running timer that is already as short as the new delay stays; restarting it on each
    // change would keep pushing the flush back.
    if (patchTimerIntervalMs > 0 && patchTimerIntervalMs <= delay)
        return;
    startBridgeTimer (patchTimer, delay);
}

void WebViewBridge::flushPendingPatches()
{
    // Runs before the readiness check, so changes from other threads wait in pendingChanges along
    // with the rest when the page is not ready.
    consumeDirtyBits();
    if (! isReady())
        return;
    std::map<juce::String, juce::String> taken;
    {
        const juce::ScopedLock scoped (lock);
        if (pendingChanges.empty())
            return;
        // The map is emptied under the lock and worked on outside it, so changes that arrive
        // during the flush start a fresh batch.
        taken.swap (pendingChanges);
    }
    // A patch has a single source field, so changes from different sources need separate patches.
    std::map<juce::String, juce::StringArray> bySource;
    for (const auto& [id, source] : taken)
        bySource[source].add (id);

    for (const auto& [source, ids] : bySource)
    {
        auto* patch = new juce::DynamicObject();
        // The var owns the patch from here on, so the continue below for an empty patch leaks
        // nothing.
        const juce::var patchVar (patch);
        patch->setProperty ("source", source);
        bool written = false;
        for (const auto& id : ids)
        {
            const double value = normalisedValueOf (id);
            {
                const juce::ScopedLock scoped (lock);
                const auto sent = lastSentValues.find (id);
                // A parameter that moved and came back within the tolerance since the last patch
                // is left out.
                if (sent != lastSentValues.end() && std::abs (sent->second - value) <= valueTolerance)
                    continue;
                lastSentValues[id] = value;
            }
            writePatchEntry (*patch, id);
            written = true;
        }
        if (! written)
            continue;
        // Taken only after something was written, so an empty patch uses up no revision number.
        patch->setProperty ("stateRevision", takeStateRevision());
        patch->setProperty ("preset", presetObject());
        lastPatchTimeMs = nowMs();
        emitEvent ("brnnckStatePatch", patchVar);
    }
}

void WebViewBridge::snapshotLastSentValues()
{
    auto values = currentPageValues();
    const juce::ScopedLock scoped (lock);
    lastSentValues.swap (values);
}

juce::var WebViewBridge::acknowledgeStateRevision (const juce::var& revisionValue)
{
    const auto revision = revisionNumber (revisionValue);
    auto* answer = new juce::DynamicObject();
    // The newest issued revision is one below the next: with nextStateRevision at 5, revisions 1
    // to 4 are accepted.
    if (revision < 1 || revision > nextStateRevision.load() - 1)
    {
        answer->setProperty ("ok", false);
        answer->setProperty ("error", "invalidStateRevision");
        answer->setProperty ("acknowledgedRevision", acknowledgedRevision.load());
        return juce::var (answer);
    }
    auto current = acknowledgedRevision.load();
    // Raises the stored revision and never lowers it. A failed exchange reloads current, which
    // ends the loop if another call got further. With 7 stored, a late 5 changes nothing and is
    // answered with ok and 7.
    while (current < revision && ! acknowledgedRevision.compare_exchange_weak (current, revision))
    {
    }
    answer->setProperty ("ok", true);
    answer->setProperty ("acknowledgedRevision", acknowledgedRevision.load());
    return juce::var (answer);
}

}
