/*
 * Translates between the parameter table and what the page uses: text IDs, source names and
 * values. The ID lists are built from the page order, so an index found here is a position in that
 * order. Source names go through two steps on the way in, text to request code and then code to
 * change source, and through one on the way out.
 */
#include "bridge/BridgeParameters.h"

#include "parameters/ParameterTable.h"

namespace Brennick
{
namespace
{
juce::StringArray idsOf (bool switchesOnly)
{
    juce::StringArray ids;
    // Walks the page order, so the switch list keeps the relative order of the full list. The
    // length is passed along with the pointer, so the text needs no terminating zero.
    for (const auto param : pageOrder)
        if (! switchesOnly || isToggle (param))
            ids.add (juce::String (idOf (param).data(), idOf (param).size()));
    return ids;
}
}

const juce::StringArray& bridgeParameterIds()
{
    // Built once on the first call, which C++ makes safe across threads; the returned reference
    // stays valid until the program ends.
    static const auto ids = idsOf (false);
    return ids;
}

const juce::StringArray& bridgeBooleanParameterIds()
{
    static const auto ids = idsOf (true);
    return ids;
}

bool isBridgeParameter (const juce::String& parameterId)
{
    return bridgeParameterIds().contains (parameterId);
}

bool isBridgeBooleanParameter (const juce::String& parameterId)
{
    return bridgeBooleanParameterIds().contains (parameterId);
}

int indexOfBridgeParameter (const juce::String& parameterId)
{
    return bridgeParameterIds().indexOf (parameterId);
}

BridgeRequestSource parseBridgeSource (const juce::String& text)
{
    // Lower-casing lets the page send back the names it is given: "abLoad" becomes "abload" and
    // matches.
    const auto key = text.trim().toLowerCase();
    if (key == "ui")
        return BridgeRequestSource::ui;
    if (key == "ipc")
        return BridgeRequestSource::ipc;
    if (key == "abload")
        return BridgeRequestSource::abLoad;
    if (key == "presetload")
        return BridgeRequestSource::presetLoad;
    return BridgeRequestSource::unknown;
}

State::ChangeSource changeSourceFor (BridgeRequestSource code) noexcept
{
    switch (code)
    {
    case BridgeRequestSource::ipc:
        return State::ChangeSource::IPC;
    case BridgeRequestSource::abLoad:
        return State::ChangeSource::AbLoad;
    case BridgeRequestSource::presetLoad:
        return State::ChangeSource::PresetLoad;
    // An unrecognised source is treated as a user's change.
    case BridgeRequestSource::unknown:
    case BridgeRequestSource::ui:
        break;
    }
    return State::ChangeSource::User;
}

juce::String pageSourceName (State::ChangeSource source)
{
    switch (source)
    {
    case State::ChangeSource::IPC:
        return "ipc";
    case State::ChangeSource::AbLoad:
        return "abLoad";
    case State::ChangeSource::PresetLoad:
        return "presetLoad";
    case State::ChangeSource::EchoSuppressed:
        return "echoSuppressed";
    // A user's change lands here too, and so goes out as "apvts".
    default:
        return "apvts";
    }
}

double decibelValueOf (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // Clamped because the range conversion expects 0 to 1. On a linear range of -24 to 24 in steps
    // of 0.5, for example, 0.503 converts to 0.144 and snaps to 0.
    const auto normalised = juce::jlimit (0.0f, 1.0f, parameter.getValue());
    return static_cast<double> (range.snapToLegalValue (range.convertFrom0to1 (normalised)));
}

bool switchValueOf (const juce::RangedAudioParameter& parameter)
{
    return parameter.getValue() >= 0.5f;
}

}
