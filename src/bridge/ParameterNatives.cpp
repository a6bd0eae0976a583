/*
 * Carries out the page's writes, resets and gestures on parameters. setParameterValue checks the
 * request, settles the value the parameter can really hold, notes it as an expected echo and then
 * writes it under a scoped change source, so that the bridge's parameterChanged can recognise the
 * page's own edit. beginGesture and endGesture count nested gestures per parameter, apart for page
 * and host sources. The state tree is written once the last page gesture ends, or directly after a
 * write made outside a gesture on that parameter.
 */
#include "bridge/BridgeNatives.h"

#include "parameters/StateTreeWrites.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "state/ResetToDefault.h"
#include "state/StateCoordinator.h"

#include <cmath>

namespace Brennick
{
namespace
{
constexpr double valueTolerance = 1.0e-4;

juce::String undoNameFor (const juce::String& id)
{
    if (id == "trim" || id == "remTrim")
        return "Trim";
    // Built from pointer and length, so the name need not end in a zero byte.
    if (const auto param = paramFromId (id.toStdString()); param.has_value() && isGain (*param))
        return juce::String (info (*param).name.data(), info (*param).name.size());
    return id;
}

/** The requested number: numbers directly, anything else through its text. */
double requestedNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return static_cast<double> (value);
    // The text "0.25" gives 0.25; text that does not start with a number gives 0, which then
    // counts as a real request for 0.
    return value.toString().getDoubleValue();
}

// These sources stand for writes that do not come from the user's hand, so their gestures open no
// undo transaction and leave the state tree alone.
bool isHostSource (BridgeRequestSource code)
{
    return code == BridgeRequestSource::ipc || code == BridgeRequestSource::abLoad ||
           code == BridgeRequestSource::presetLoad;
}

/** Sets the thread's change source and page-request code for one write, and puts both back. */
class ScopedPageWrite
{
public:
    // The old source and code are both saved before the body replaces the code.
    // setCurrentChangeSource sets the new source and returns the old one.
    ScopedPageWrite (State::ChangeSource source, BridgeRequestSource code) noexcept
        : savedSource (State::setCurrentChangeSource (source))
        , savedCode (State::currentChangeContext().bridgeRequestSource)
    {
        State::currentChangeContext().bridgeRequestSource = static_cast<std::int32_t> (code);
    }
    ~ScopedPageWrite()
    {
        State::currentChangeContext().bridgeRequestSource = savedCode;
        State::restoreChangeSource (savedSource);
    }
    ScopedPageWrite (const ScopedPageWrite&) = delete;
    ScopedPageWrite& operator= (const ScopedPageWrite&) = delete;

private:
    State::ChangeSource savedSource;
    std::int32_t savedCode;
};

/** One more level of page edit on this thread, for the lifetime of the object. */
class ScopedUiEdit
{
public:
    ScopedUiEdit() noexcept { ++State::currentChangeContext().uiEditDepth; }
    // Counts down instead of restoring a saved depth, and stops at 0 so that the depth cannot turn
    // negative.
    ~ScopedUiEdit()
    {
        auto& depth = State::currentChangeContext().uiEditDepth;
        depth = std::max (0, depth - 1);
    }
    ScopedUiEdit (const ScopedUiEdit&) = delete;
    ScopedUiEdit& operator= (const ScopedUiEdit&) = delete;
};

void applyParameterFromPage (juce::RangedAudioParameter& parameter, float normalised, State::ChangeSource source,
                             BridgeRequestSource code)
{
    // The listeners run inside the notifying call, so the source and code have to stay set until
    // it returns; parameterChanged reads both.
    const ScopedPageWrite scope (source, code);
    parameter.setValue (normalised);
    parameter.sendValueChangedMessageToListeners (normalised);
}

/** The value the parameter would store for a request of `clamped`: a switch is 0 or 1, anything else is snapped to
    its legal steps. */
double finalNormalisedValue (const juce::RangedAudioParameter& parameter, bool isSwitch, double clamped)
{
    // A switch request of 0.5 gives 1 and 0.49 gives 0. For a linear range of 0 to 10 in steps of
    // 1, a request of 0.26 becomes 2.6, snaps to 3 and comes back as 0.3.
    if (isSwitch)
        return clamped >= 0.5 ? 1.0 : 0.0;
    const auto& range = parameter.getNormalisableRange();
    const auto real = range.snapToLegalValue (parameter.convertFrom0to1 (static_cast<float> (clamped)));
    return static_cast<double> (parameter.convertTo0to1 (real));
}
}

// Also builds the plain success answers of the gesture calls: with ok true and an empty error, the
// error property is left out.
juce::var BridgeNatives::buildParameterError (const juce::String& id, bool ok, const juce::String& source,
                                              const juce::String& error)
{
    auto answer = answerObject ({{"ok", ok}, {"parameterId", id}, {"source", source}});
    if (error.isNotEmpty())
        answer.getDynamicObject()->setProperty ("error", error);
    return answer;
}

juce::var BridgeNatives::buildParameterResult (WebViewBridge& bridge, const juce::String& id, double normalised,
                                               double requested, const juce::String& source)
{
    auto* parameter = bridge.parameterState.getParameter (id);
    const juce::var value =
        isBridgeBooleanParameter (id)
            ? juce::var (normalised >= 0.5)
            : juce::var (static_cast<double> (
                  parameter != nullptr ? parameter->convertFrom0to1 (static_cast<float> (normalised)) : 0.0f));
    // The clamped flag reports any difference between request and result, from snapping as well as
    // from the limits: 1.2 held to 1 sets it. The comparison is negated so that a NaN request,
    // which fails every comparison, counts as clamped too.
    return answerObject ({{"ok", true},
                          {"parameterId", id},
                          {"source", source},
                          {"normalisedValue", normalised},
                          {"clamped", ! (std::abs (normalised - requested) <= valueTolerance)},
                          {"value", value}});
}

juce::var BridgeNatives::setParameterValue (WebViewBridge& bridge, const juce::String& id, const juce::var& value,
                                            const juce::String& source)
{
    if (! isBridgeParameter (id))
        return buildParameterError (id, false, source, "unknownParameter");
    auto* parameter = bridge.parameterState.getParameter (id);
    if (parameter == nullptr)
        return buildParameterError (id, false, source, "missingParameter");

    const auto requested = requestedNumber (value);
    const double current = parameter->getValue();
    if (! std::isfinite (requested))
    {
        // Not a value at all: nothing changes, and the page is shown what the parameter holds.
        bridge.resendStoredValue (id, "apvts");
        return buildParameterResult (bridge, id, current, requested, source);
    }
    const bool isSwitch = isBridgeBooleanParameter (id);
    // The request is limited to 0..1 before snapping, and this final value, not the request, is
    // what the steps below compare, announce and write.
    const auto finalValue = finalNormalisedValue (*parameter, isSwitch, juce::jlimit (0.0, 1.0, requested));
    const auto code = parseBridgeSource (source);
    const auto changeSource = changeSourceFor (code);
    const bool userWrite = changeSource == State::ChangeSource::User;

    // While the guard is active, continuous user edits are refused if the thread's current change
    // source is the user as well. Switches and writes from other sources still pass.
    if (bridge.isApplyGuardActive() && userWrite && ! isSwitch &&
        State::currentChangeSource() == State::ChangeSource::User)
    {
        // The page still shows its own value; it gets the stored one back.
        bridge.resendStoredValue (id, "apvts");
        return buildParameterError (id, false, source, "dropped_during_apply_guard");
    }

    // If the page has no gesture open on this parameter, the write gets a short one of its own
    // further down, so the host sees a complete edit.
    const bool openGesture = userWrite && bridge.getUiGestureDepth (id) == 0;
    {
        const juce::ScopedLock scoped (bridge.lock);
        // Must be in place before the write: parameterChanged runs during it and looks here to
        // tell the page's own value from a foreign one.
        bridge.echoValues[id] = finalValue;
    }
    // The parameter already holds the value, so no notification will come to use up the echo; left
    // behind, it could swallow a later change. If the request was altered, the page shows a wrong
    // number and gets the stored one: asking for 1.2 when the parameter is at 1 triggers a resend.
    if (std::abs (current - finalValue) <= valueTolerance)
    {
        {
            const juce::ScopedLock scoped (bridge.lock);
            bridge.echoValues.erase (id);
        }
        if (std::abs (requested - finalValue) > valueTolerance)
            bridge.resendStoredValue (id, pageSourceName (changeSource));
        return buildParameterResult (bridge, id, finalValue, requested, source);
    }
    // Writes from other sources skip the gesture, the edit depth and the state tree.
    if (! userWrite)
    {
        applyParameterFromPage (*parameter, static_cast<float> (finalValue), changeSource, code);
        return buildParameterResult (bridge, id, finalValue, requested, source);
    }

    auto* owner = bridge.processor();
    if (owner != nullptr && owner->stateCoordinator() != nullptr && StateCoordinator::echoTrackedIndex (id) >= 0)
    {
        // The coordinator is given the value in the parameter's own units, not the normalised one,
        // and before the write, so it is on record when the listeners run.
        const auto real = parameter->convertFrom0to1 (static_cast<float> (finalValue));
        if (std::isfinite (real))
            owner->stateCoordinator()->recordAuthoritativeValue (id, real);
    }
    {
        // The scope covers the gesture calls too, so listeners to the begin and end also see a
        // page edit in progress.
        const ScopedUiEdit edit;
        if (openGesture)
            parameter->beginChangeGesture();
        applyParameterFromPage (*parameter, static_cast<float> (finalValue), changeSource, code);
        if (openGesture)
            parameter->endChangeGesture();
    }
    // Inside an open gesture the tree write is left to endGesture, which makes one for the whole
    // gesture instead of one per movement.
    if (bridge.getUiGestureDepth (id) == 0)
        State::applyStateTree (bridge.parameterState, juce::StringArray (id));
    return buildParameterResult (bridge, id, finalValue, requested, source);
}

juce::var BridgeNatives::resetParameterToZero (WebViewBridge& bridge, const juce::String& id)
{
    auto* parameter = bridge.parameterState.getParameter (id);
    if (parameter == nullptr)
        return buildParameterError (id, false, "ui", "unknownParameter");
    // The flag is set for the whole write, so listeners can see that it is a reset, and the
    // destructor clears it on every way out. The target is the parameter's default value, which
    // need not be zero.
    struct ScopedResetFlag
    {
        ScopedResetFlag() noexcept { State::resetToDefaultInProgress = true; }
        ~ScopedResetFlag() { State::resetToDefaultInProgress = false; }
    } flag;
    return setParameterValue (bridge, id, parameter->getDefaultValue(), "ui");
}

juce::var BridgeNatives::beginNewUndoTransaction (WebViewBridge& bridge, const juce::String& name)
{
    auto* owner = bridge.processor();
    if (owner == nullptr)
        return answerObject ({{"ok", false}, {"name", name}, {"error", "missingProcessor"}});
    owner->historyController().beginNewTransaction (name);
    return answerObject ({{"ok", true}, {"name", name}});
}

juce::var BridgeNatives::beginGesture (WebViewBridge& bridge, const juce::String& id, const juce::String& source)
{
    if (! isBridgeParameter (id))
        return buildParameterError (id, false, source, "unknownParameter");
    auto* parameter = bridge.parameterState.getParameter (id);
    if (parameter == nullptr)
        return buildParameterError (id, false, source, "missingParameter");
    // Host gestures are counted in their own map, so a preset or link gesture cannot close one
    // that the user holds on the same parameter.
    if (isHostSource (parseBridgeSource (source)))
    {
        if (bridge.hostGestureDepths[id]++ == 0)
            parameter->beginChangeGesture();
        return buildParameterError (id, true, source, {});
    }
    // An empty map means that no control is held, so this gesture starts a new undo step. A second
    // control taken while the first is held joins the same step, which bears the name of the
    // first.
    if (bridge.uiGestureDepths.empty())
        beginNewUndoTransaction (bridge, undoNameFor (id));
    // Indexing creates a missing entry at 0, so the first begin opens the gesture and nested ones
    // only raise the count.
    if (bridge.uiGestureDepths[id]++ == 0)
        parameter->beginChangeGesture();
    bridge.gestureTouchedIds.addIfNotAlreadyThere (id);
    return buildParameterError (id, true, source, {});
}

juce::var BridgeNatives::endGesture (WebViewBridge& bridge, const juce::String& id, const juce::String& source)
{
    if (! isBridgeParameter (id))
        return buildParameterError (id, false, source, "unknownParameter");
    auto* parameter = bridge.parameterState.getParameter (id);
    if (parameter == nullptr)
        return buildParameterError (id, false, source, "missingParameter");
    const bool host = isHostSource (parseBridgeSource (source));
    auto& depths = host ? bridge.hostGestureDepths : bridge.uiGestureDepths;
    const auto entry = depths.find (id);
    // An end without a matching begin is refused, because passing it on would give the parameter
    // an end it never had a begin for.
    if (entry == depths.end() || entry->second <= 0)
        return buildParameterError (id, false, source, "unbalancedGesture");
    if (--entry->second == 0)
    {
        parameter->endChangeGesture();
        // The entry goes away at 0, since an empty map is the test for "nothing held" both here
        // and in beginGesture.
        depths.erase (entry);
    }
    // With gainInL and gainInR both held, ending the first writes nothing; ending the second
    // writes both to the tree in one call.
    if (! host && bridge.uiGestureDepths.empty())
    {
        State::applyStateTree (bridge.parameterState, bridge.gestureTouchedIds);
        bridge.gestureTouchedIds.clear();
    }
    return buildParameterError (id, true, source, {});
}

int WebViewBridge::getUiGestureDepth (const juce::String& parameterId) const
{
    // Looks the entry up without creating it: an entry at 0 would make the map non-empty and upset
    // the checks in beginGesture and endGesture.
    const auto entry = uiGestureDepths.find (parameterId);
    return entry != uiGestureDepths.end() ? entry->second : 0;
}

// Closes whatever is still open. A parameter gets one end per map whatever its count, because only
// the first begin reached it: a depth of 3 still needs a single end. The touched ids are written
// to the tree before the lists are cleared, so edits from an unfinished gesture are kept.
void WebViewBridge::endAllGestures()
{
    for (auto* depths : {&uiGestureDepths, &hostGestureDepths})
        for (const auto& [id, count] : *depths)
            if (count > 0)
                if (auto* parameter = parameterState.getParameter (id))
                    parameter->endChangeGesture();
    if (! gestureTouchedIds.isEmpty())
        State::applyStateTree (parameterState, gestureTouchedIds);
    uiGestureDepths.clear();
    hostGestureDepths.clear();
    gestureTouchedIds.clear();
}

}
