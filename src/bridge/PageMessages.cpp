/*
 * Builds what the page is told: the full state, the connection status and the entries of a patch.
 * buildFullState reads the parameters and gathers them into groups under the page's short keys,
 * while writePatchEntry writes the same keys for one changed parameter, so the two must stay in
 * step. buildConnectionStatus joins the live link state with what the connection record remembers,
 * and buildFullState stores the status it sends there too. The tables at the top tie page keys to
 * parameter ids.
 */
#include "bridge/WebViewBridge.h"

#include "link/IpcGroupName.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "state/PresetManager.h"

namespace Brennick
{
namespace
{
struct GainKey
{
    const char* key;
    const char* parameterId;
};

// Page keys on the left, parameter ids on the right. Both the full state and the patches walk this
// table, so a gain added here appears in both.
constexpr GainKey gainKeys[]{
    {"iL", "gainInL"},  {"iR", "gainInR"},  {"iM", "gainInM"},  {"iS", "gainInS"},
    {"oL", "gainOutL"}, {"oR", "gainOutR"}, {"oM", "gainOutM"}, {"oS", "gainOutS"},
};

// Finds the nested object under the key or creates it, so several changes in one patch share a
// group: iL and then oR both land in one "gains" object. The patch owns the result, and the
// reference is good only while the patch keeps that property.
juce::DynamicObject& groupOf (juce::DynamicObject& patch, const char* key)
{
    if (auto* existing = patch.getProperty (key).getDynamicObject())
        return *existing;
    auto* created = new juce::DynamicObject();
    patch.setProperty (key, juce::var (created));
    return *created;
}

struct StatusTexts
{
    const char* state;
    const char* nativeState;
    const char* message;
};

// The lost flag matters only in the default branch, which also takes state 0 and any number above
// 6. A null message means that the status carries no message property.
StatusTexts statusTextsFor (std::uint8_t state, bool lost)
{
    switch (state)
    {
    case 1:
        return {"paired", "Connected", nullptr};
    case 2:
        return {"recovering", "Recovering", nullptr};
    case 3:
        return {"dormant", "Dormant", nullptr};
    case 4:
        return {"group_full", "GroupFull", "Group full, try another"};
    case 5:
        return {"sr_mismatch", "SampleRateMismatch", "Mismatched sample rate"};
    case 6:
        return {"block_mismatch", "BlockSizeMismatch", "Mismatched block size"};
    default:
        return {lost ? "lost" : "solo", "Disconnected", nullptr};
    }
}

/** A link switch pair: the local switch, its remote twin, the ungroup switch that parts them, the page's keys. */
struct LinkKeys
{
    const char* localId;
    const char* remoteId;
    const char* ungroupId;
    const char* inKey;
    const char* outKey;
};

constexpr LinkKeys linkPairs[]{
    {"stereoLink", "remStereoLink", "stereoUngroup", "inLR", "outLR"},
    {"midSideLink", "remMidSideLink", "midSideUngroup", "inMS", "outMS"},
};

// Accepts either id of a pair and returns the shared row, or null for an id that is no link
// switch. The row is static, so the pointer stays good.
const LinkKeys* linkKeysFor (const juce::String& id)
{
    for (const auto& pair : linkPairs)
        if (id == pair.localId || id == pair.remoteId)
            return &pair;
    return nullptr;
}

juce::String roleText (std::uint8_t role)
{
    return role == 1 ? "in" : role == 2 ? "out" : "unassigned";
}
}

juce::var WebViewBridge::presetObject() const
{
    // Without a processor or a preset manager the page still gets an object with the keys it
    // reads, describing an empty list.
    if (auto* owner = processor())
        if (auto* presets = owner->presetManager())
            return presets->getPresetListJson();
    auto* fallback = new juce::DynamicObject();
    fallback->setProperty ("items", juce::Array<juce::var>());
    fallback->setProperty ("currentIndex", 0);
    fallback->setProperty ("currentName", "Init");
    fallback->setProperty ("dirty", false);
    return juce::var (fallback);
}

juce::var WebViewBridge::buildConnectionStatus()
{
    const auto group = parseIpcGroup (parameterState.state.getProperty ("ipcGroup").toString());
    // Group numbers count from 1, so 1 becomes "A" and 3 becomes "C"; 0 or less means no group and
    // gives an empty letter.
    const auto letter =
        group > 0 ? juce::String::charToString (static_cast<juce::juce_wchar> ('A' + group - 1)) : juce::String();
    // A connection made in one group says nothing about the next. Without this reset, moving from
    // a paired group to an empty one would be shown as "lost" instead of "solo".
    if (letter != connection.statusGroup)
    {
        connection.statusGroup = letter;
        connection.wasConnected = false;
    }
    const std::uint8_t state = getConnectionState != nullptr ? getConnectionState() : 0;
    // Role 0 does not overwrite the remembered role, so the page keeps seeing the last known one
    // while the link reports none.
    if (getRole != nullptr)
        if (const auto role = getRole(); role != 0)
            connection.lastRole = role;
    // Paired, recovering and dormant count as having been connected; the refusals 4 to 6 do not.
    // After state 1, a drop to state 0 in the same group therefore reads "lost", while a group
    // that never paired reads "solo".
    if (state >= 1 && state <= 3)
        connection.wasConnected = true;

    const auto texts = statusTextsFor (state, letter.isNotEmpty() && connection.wasConnected);
    auto* status = new juce::DynamicObject();
    status->setProperty ("state", texts.state);
    status->setProperty ("nativeState", texts.nativeState);
    status->setProperty ("role", roleText (connection.lastRole));
    if (texts.message != nullptr)
        status->setProperty ("message", texts.message);
    // A void value tells the page that there is no group; buildFullState turns it back into an
    // empty string for its record.
    status->setProperty ("group", letter.isEmpty() ? juce::var() : juce::var (letter));
    return juce::var (status);
}

juce::var WebViewBridge::buildFullState()
{
    // The status is built once and used twice: its parts are recorded as last sent, and the same
    // object goes into the state further down, so the record and the message cannot differ.
    const auto status = buildConnectionStatus();
    connection.lastSentState = status["state"].toString();
    connection.lastSentGroup = status["group"].isVoid() ? juce::String() : status["group"].toString();
    connection.lastSentRole = status["role"].toString();
    connection.connectionSent = true;

    auto* state = new juce::DynamicObject();
    // Taking a revision uses up a number, so call this method only for a state that is to be sent.
    state->setProperty ("stateRevision", takeStateRevision());
    state->setProperty ("source", "apvts");
    state->setProperty ("debugCaptureEnabled", false);
    state->setProperty ("rapidKnobCaptureEnabled", false);

    const auto parameter = [this] (const char* id) { return parameterState.getParameter (id); };
    const auto setSwitch = [&parameter] (juce::DynamicObject& object, const char* key, const char* id)
    {
        // A parameter that does not exist leaves its key out instead of sending a made-up value.
        if (auto* p = parameter (id))
            object.setProperty (key, switchValueOf (*p));
    };
    auto& gains = groupOf (*state, "gains");
    for (const auto& [key, id] : gainKeys)
        if (auto* p = parameter (id))
            gains.setProperty (key, decibelValueOf (*p));

    auto& links = groupOf (*state, "links");
    const auto on = [&parameter] (const char* id)
    { return parameter (id) != nullptr && switchValueOf (*parameter (id)); };
    setSwitch (links, "inLR", "stereoLink");
    // While the pair is grouped, the output side shows the local switch. With stereoUngroup off
    // and stereoLink on, outLR is true whatever remStereoLink holds; once ungrouped, outLR follows
    // remStereoLink.
    setSwitch (links, "outLR", on ("stereoUngroup") ? "remStereoLink" : "stereoLink");
    setSwitch (links, "inMS", "midSideLink");
    setSwitch (links, "outMS", on ("midSideUngroup") ? "remMidSideLink" : "midSideLink");

    auto& ungroup = groupOf (*state, "ungroup");
    setSwitch (ungroup, "stereo", "stereoUngroup");
    setSwitch (ungroup, "ms", "midSideUngroup");

    auto& bypass = groupOf (*state, "bypass");
    setSwitch (bypass, "stereo", "bypassStereoChain");
    setSwitch (bypass, "ms", "bypassMidSideChain");
    setSwitch (bypass, "global", "bypass");

    state->setProperty ("connection", status);
    if (abState != nullptr)
        state->setProperty ("ab", abState->pageObject());
    state->setProperty ("preset", presetObject());
    if (auto* p = parameter ("trim"))
        state->setProperty ("trimIn", decibelValueOf (*p));
    if (auto* p = parameter ("remTrim"))
        state->setProperty ("trimOut", decibelValueOf (*p));
    setSwitch (*state, "swap", "swapChannels");
    return juce::var (state);
}

// Adds the current value of one parameter to the patch under its page key. The value is read here
// and not passed in, so a parameter that changed several times since the last patch shows its
// newest value. Unknown ids and ids without a page key add nothing.
void WebViewBridge::writePatchEntry (juce::DynamicObject& patch, const juce::String& id)
{
    auto* changed = parameterState.getParameter (id);
    if (changed == nullptr)
        return;
    const auto on = [this] (const char* other)
    {
        auto* p = parameterState.getParameter (other);
        return p != nullptr && switchValueOf (*p);
    };
    for (const auto& [key, gainId] : gainKeys)
        if (id == gainId)
        {
            groupOf (patch, "gains").setProperty (key, decibelValueOf (*changed));
            return;
        }
    if (id == "trim" || id == "remTrim")
    {
        patch.setProperty (id == "trim" ? "trimIn" : "trimOut", decibelValueOf (*changed));
        return;
    }
    if (const auto* link = linkKeysFor (id))
    {
        auto& links = groupOf (patch, "links");
        const bool grouped = ! on (link->ungroupId);
        if (id == link->localId)
        {
            // A change of the local switch shows on both sides while the pair is grouped:
            // midSideLink going on with midSideUngroup off writes inMS and outMS as true. Once
            // ungrouped, it writes inMS alone.
            links.setProperty (link->inKey, on (link->localId));
            if (grouped)
                links.setProperty (link->outKey, on (link->localId));
        }
        else
        {
            links.setProperty (link->outKey, on (link->remoteId));
            if (grouped)
                links.setProperty (link->inKey, on (link->localId));
        }
        return;
    }
    if (id == "stereoUngroup" || id == "midSideUngroup")
        groupOf (patch, "ungroup").setProperty (id == "stereoUngroup" ? "stereo" : "ms", switchValueOf (*changed));
    else if (id == "bypassStereoChain" || id == "bypassMidSideChain" || id == "bypass")
        groupOf (patch, "bypass")
            .setProperty (id == "bypass"              ? "global"
                          : id == "bypassStereoChain" ? "stereo"
                                                      : "ms",
                          switchValueOf (*changed));
    else if (id == "swapChannels")
        patch.setProperty ("swap", switchValueOf (*changed));
}

}
