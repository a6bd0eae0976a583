/*
 * Moves the A/B-compared parameters between the live state and slot texts, small XML documents
 * with one real-unit value per parameter. `AbState` captures the live sound or a saved tree as
 * such a text, tests whether the live sound still matches one, turns one into recall entries, and
 * applies a text or the defaults to the parameters. Values pass through the `AbSnapshot`
 * conversions so that compared numbers have been snapped the same way. An accepted apply writes
 * only what differs, through `writeAbValue`, and ends in `postApplied`, which posts the change
 * and, when publishing, stamps the lanes.
 */
#include "state/AbSnapshot.h"

#include "link/IpcCoordinator.h"
#include "parameters/ChangeContext.h"
#include "parameters/StateTreeWrites.h"
#include "state/AbState.h"
#include "state/StateCoordinator.h"
#include "support/BoundedXml.h"
#include "support/Clock.h"
#include "support/EnvToggles.h"

#include <cmath>

namespace Brennick
{
namespace
{
// Measures real units in `liveSoundDiffersFrom` but normalised positions in the two apply methods,
// so changing it shifts both kinds of test.
constexpr double sameValueTolerance = 1.0e-4;
constexpr double healTolerance = 0.01;
constexpr double silentDb = -100.0;
constexpr int verifyPasses = 3;
const juce::String rootTag{"BrennickAbSnapshot"};
const juce::String paramTag{"Param"};

struct GroupedPair
{
    Param in;
    Param out;
    Param ungroup;
};

// In a grouped pair the output gain mirrors the input: out = -in. Left and right follow the stereo
// switch, mid and side the mid/side switch.
constexpr std::array<GroupedPair, 4> groupedPairs{{
    {Param::gainInL, Param::gainOutL, Param::stereoUngroup},
    {Param::gainInR, Param::gainOutR, Param::stereoUngroup},
    {Param::gainInM, Param::gainOutM, Param::midSideUngroup},
    {Param::gainInS, Param::gainOutS, Param::midSideUngroup},
}};

juce::String idText (Param param)
{
    const auto id = idOf (param);
    return juce::String (id.data(), id.size());
}

bool isGrouped (juce::AudioProcessorValueTreeState& state, Param ungroup)
{
    const auto* raw = state.getRawParameterValue (idText (ungroup));
    // A missing switch counts as grouped, as does a value below 0.5, which is the switch turned
    // off.
    return raw == nullptr || raw->load() < 0.5f;
}

const GroupedPair* pairWithOut (Param out) noexcept
{
    for (const auto& pair : groupedPairs)
        if (pair.out == out)
            return &pair;
    return nullptr;
}

/** The first `Param` child (any letter case) whose "id" is `id`. */
juce::XmlElement* paramChild (juce::XmlElement& root, const juce::String& id)
{
    for (auto* child : root.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (paramTag) && child->getStringAttribute ("id") == id)
            return child;
    return nullptr;
}

double now() noexcept
{
    return Clock::system().nowMsHiRes();
}
}

float AbSnapshot::realValueOf (const juce::RangedAudioParameter& parameter)
{
    return realValueOfNormalised (parameter, parameter.getValue());
}

float AbSnapshot::realValueOfNormalised (const juce::RangedAudioParameter& parameter, float normalised)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

float AbSnapshot::normalisedOf (const juce::RangedAudioParameter& parameter, float realValue)
{
    return parameter.convertTo0to1 (parameter.getNormalisableRange().snapToLegalValue (realValue));
}

float AbSnapshot::snapped (const juce::RangedAudioParameter& parameter, float realValue)
{
    // The trip through the normalised scale gives the number `realValueOf` would report once the
    // parameter was set to `realValue`, so stored and live values can be compared directly.
    return realValueOfNormalised (parameter, normalisedOf (parameter, realValue));
}

// Indices below the flag count pass unchanged and the rest are decibels turned into linear gain,
// so `recallOrder` must list its flags first. 0 dB gives 1, -6 dB about 0.501, and -100 dB or less
// exactly 0.
float AbSnapshot::recallValue (int targetIndex, float realValue) noexcept
{
    if (targetIndex < static_cast<int> (SharedBlock::bypassFlagCount))
        return realValue;
    return realValue > silentDb ? static_cast<float> (std::pow (10.0, realValue * 0.05)) : 0.0f;
}

std::unique_ptr<juce::XmlElement> AbSnapshot::parse (const juce::String& text)
{
    return parseBoundedXml (text, XmlLimits{SharedBlock::abTextBytes * 4, 4});
}

juce::String AbSnapshot::documentText (const juce::XmlElement& root)
{
    return root.toString();
}

juce::String AbState::captureSlotSnapshotXml() const
{
    juce::XmlElement root (rootTag);
    root.setAttribute ("version", "1");
    const bool repairPairs = EnvToggles::t253Pairrepair() && hasMappedBlock();
    for (const auto param : AbSnapshot::order)
    {
        auto* parameter = parameterState.getParameter (idText (param));
        if (parameter == nullptr)
            continue;
        auto value = AbSnapshot::realValueOf (*parameter);
        const auto* pair = repairPairs ? pairWithOut (param) : nullptr;
        // With the repair on, the stored output is derived from the input and not read from its
        // own parameter: an input of 3 dB stores -3 even if the output sits at -2.9.
        if (pair != nullptr && isGrouped (parameterState, pair->ungroup))
        {
            auto* in = parameterState.getParameter (idText (pair->in));
            const auto inValue = in != nullptr ? AbSnapshot::realValueOf (*in) : 0.0f;
            value = AbSnapshot::snapped (*parameter, -inValue);
        }
        auto* child = root.createNewChildElement (paramTag);
        child->setAttribute ("id", idText (param));
        child->setAttribute ("value", static_cast<double> (value));
    }
    return AbSnapshot::documentText (root);
}

/** An empty slot holds the defaults; a value the text does not name, or does not give as a number, counts as the
    live one, as its apply would leave it. */
bool AbState::liveSoundDiffersFrom (const juce::String& storedText) const
{
    const auto root = storedText.isEmpty() ? nullptr : AbSnapshot::parse (storedText);
    // Past this test a null `root` can only mean an empty slot, which is why the loop then keeps
    // the default as the stored value.
    if (storedText.isNotEmpty() && root == nullptr)
        return true;
    for (const auto param : AbSnapshot::order)
    {
        auto* parameter = parameterState.getParameter (idText (param));
        if (parameter == nullptr)
            continue;
        auto stored =
            static_cast<double> (AbSnapshot::realValueOfNormalised (*parameter, parameter->getDefaultValue()));
        if (root != nullptr)
        {
            auto* child = paramChild (*root, idText (param));
            const auto named = child != nullptr ? child->getDoubleAttribute ("value", std::nan ("")) : std::nan ("");
            if (! std::isfinite (named))
                continue;
            stored = AbSnapshot::snapped (*parameter, static_cast<float> (named));
        }
        if (std::abs (AbSnapshot::realValueOf (*parameter) - stored) > sameValueTolerance)
            return true;
    }
    return false;
}

// Works from a saved tree without touching the live parameters, and is all or nothing: one missing
// parameter, missing value or non-finite number gives an empty text. A caller must read that as a
// refusal, since elsewhere an empty slot text stands for the defaults.
juce::String AbState::writeSlotSnapshotXml (const juce::ValueTree& tree) const
{
    juce::XmlElement root (rootTag);
    root.setAttribute ("version", "1");
    for (const auto param : AbSnapshot::order)
    {
        const auto id = idText (param);
        auto* parameter = parameterState.getParameter (id);
        const auto node = tree.getChildWithProperty ("id", id);
        if (parameter == nullptr || ! node.isValid() || ! node.hasProperty ("value"))
            return {};
        const auto stored = static_cast<double> (node.getProperty ("value"));
        if (! std::isfinite (stored))
            return {};
        auto* child = root.createNewChildElement (paramTag);
        child->setAttribute ("id", id);
        child->setAttribute ("value",
                             static_cast<double> (AbSnapshot::snapped (*parameter, static_cast<float> (stored))));
    }
    return AbSnapshot::documentText (root);
}

// Fills `recall` with one entry per `recallOrder` position, from the defaults, or from the text
// with live values in its gaps. On false, `recall` may already be partly filled and must be
// dropped, while `linkRecord` is untouched.
bool AbState::buildRecallEntries (const AbSlots& target, const juce::String& targetText, bool useDefaults,
                                  SyncedRecall& recall, AbSlots& linkRecord) const
{
    recall.generation = target.recallGeneration;
    recall.kind = 1;
    recall.activeSlot = target.activeSlot;
    recall.isAb = target.loadRequest != 0 ? 1 : 0;
    recall.isPreset = recall.isAb != 0 ? 0 : 1;
    recall.text = recall.isAb != 0 ? targetText : juce::String();

    std::unique_ptr<juce::XmlElement> root;
    if (! useDefaults)
    {
        root = AbSnapshot::parse (targetText);
        if (root == nullptr || root->getTagName() != rootTag)
            return false;
    }
    for (std::size_t index = 0; index < AbSnapshot::recallOrder.size(); ++index)
    {
        const auto id = idText (AbSnapshot::recallOrder[index]);
        auto* parameter = parameterState.getParameter (id);
        if (parameter == nullptr)
            return false;
        auto value = useDefaults ? AbSnapshot::realValueOfNormalised (*parameter, parameter->getDefaultValue())
                                 : AbSnapshot::realValueOf (*parameter);
        if (root != nullptr)
        {
            auto* child = root->getChildByAttribute ("id", id);
            const auto stored = child != nullptr && child->getTagName().equalsIgnoreCase (paramTag)
                                    ? child->getDoubleAttribute ("value", 0.0)
                                    : std::nan ("");
            // A value that is not a number keeps the live one; any other is held to what the parameter can take.
            if (std::isfinite (stored))
                value = AbSnapshot::snapped (*parameter, static_cast<float> (stored));
        }
        // The position in `recallOrder` is the entry's identity and is narrowed to eight bits, so
        // that list must not grow past 256 names.
        recall.entries[index] = {static_cast<std::uint8_t> (index),
                                 AbSnapshot::recallValue (static_cast<int> (index), value)};
    }
    linkRecord = target;
    return true;
}

void AbState::applyAbSnapshotXml (const juce::String& text, std::uint32_t sequence, bool publish, bool heal)
{
    auto root = AbSnapshot::parse (text);
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootTag))
        return;

    // Repairs the parsed document before any parameter is written. Input 3 with output -2.5 sums
    // to 0.5, over 0.01, so the output becomes -3; output -2.995 sums to 0.005 and stays. Grouping
    // is judged by the live switches, not by the text.
    if (heal && EnvToggles::t254Heal() && hasMappedBlock())
        for (const auto& pair : groupedPairs)
        {
            if (! isGrouped (parameterState, pair.ungroup))
                continue;
            auto* in = paramChild (*root, idText (pair.in));
            auto* out = paramChild (*root, idText (pair.out));
            if (in == nullptr || out == nullptr)
                continue;
            const auto inValue = in->getDoubleAttribute ("value", 0.0);
            if (std::abs (out->getDoubleAttribute ("value", 0.0) + inValue) > healTolerance)
                out->setAttribute ("value", -inValue);
        }

    const auto writeDiffering = [this, &root, publish] (bool leadingNumber)
    {
        bool wrote = false;
        for (auto* child : root->getChildIterator())
        {
            if (! child->getTagName().equalsIgnoreCase (paramTag))
                continue;
            const auto id = child->getStringAttribute ("id");
            auto* parameter = parameterState.getParameter (id);
            if (parameter == nullptr)
                continue;
            const auto stored = leadingNumber ? child->getStringAttribute ("value").getDoubleValue()
                                              : child->getDoubleAttribute ("value", 0.0);
            // Narrowed to float before the finite test, so that a double beyond the float range,
            // such as 1e300, is refused as well.
            const auto value = static_cast<float> (stored);
            // "nan" and infinities are refused: they would otherwise load as the bottom of the range.
            if (! std::isfinite (value))
                continue;
            const auto target = AbSnapshot::normalisedOf (*parameter, value);
            if (std::abs (parameter->getValue() - target) > sameValueTolerance)
            {
                writeAbValue (id, AbSnapshot::realValueOfNormalised (*parameter, target), publish);
                wrote = true;
            }
        }
        return wrote;
    };
    writeDiffering (false);
    // A listener may move one value while another is being written, so the document is compared
    // again. The loop ends with the first pass that writes nothing, and after three passes at the
    // latest, so values that keep displacing each other cannot hold it.
    if (EnvToggles::t286Recallverify())
        for (int pass = 0; pass < verifyPasses && writeDiffering (true); ++pass)
        {
        }

    if (EnvToggles::t284Cleansave())
        lastApplyMs = now();
    // Reached even when no value differed, so `sequence` is handed on for an accepted text that
    // changed nothing; a refused text returned above without it.
    postApplied (sequence, publish);
}

void AbState::applyAbDefaults (std::uint32_t sequence, bool publish)
{
    for (const auto param : AbSnapshot::order)
    {
        const auto id = idText (param);
        auto* parameter = parameterState.getParameter (id);
        if (parameter == nullptr)
            continue;
        const auto normalisedDefault = parameter->getDefaultValue();
        if (std::abs (parameter->getValue() - normalisedDefault) > sameValueTolerance)
            writeAbValue (id, AbSnapshot::realValueOfNormalised (*parameter, normalisedDefault), publish);
    }
    lastApplyMs = now();
    postApplied (sequence, publish);
}

void AbState::postApplied (std::uint32_t sequence, bool publish)
{
    if (processor != nullptr)
        processor->postPendingChange (sequence, publish ? 1 : 2);
    if (publish)
        publishLaneStamps();
}

void AbState::publishLaneStamps()
{
    // Stamps the whole lane list, not just the parameters that were written: a lane already at its
    // target was skipped by the apply, yet the link still hears of it.
    for (const auto param : AbSnapshot::laneOrder)
        link.changes().onLocalParameterChanged (param);
    link.requestFullFlush();
    lastPublishMs = link.monotonicMillis();
}

void AbState::writeAbValue (const juce::String& id, float realValue, bool publish)
{
    if (coordinator != nullptr)
    {
        coordinator->applyAbLoadValue (id, realValue, publish);
        return;
    }
    auto* parameter = parameterState.getParameter (id);
    if (parameter == nullptr)
        return;
    {
        // The source is scoped to the two writes, so callbacks fired during them see an A/B load,
        // and the link call further down runs after it has ended.
        const State::ScopedChangeSource source (State::ChangeSource::AbLoad);
        parameter->setValueNotifyingHost (AbSnapshot::normalisedOf (*parameter, realValue));
        // The parameter state flushes its values into the tree only later, so the tree is written
        // here to keep the two in step at once.
        State::setParameterValueInStateTree (parameterState, id, realValue);
    }
    if (publish)
        if (const auto param = paramFromId (id.toStdString()))
            link.changes().onLocalParameterChanged (*param);
}

}
