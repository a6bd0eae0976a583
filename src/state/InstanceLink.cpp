/*
 * Translates calls made with textual parameter IDs into calls on the link, which work with `Param`
 * values. An ID that names no parameter publishes nothing, and functions that return a generation
 * then give `Generation::none`. Gain, swap, bypass and other parameter changes go through
 * `link.changes()`, whereas trims, lane changes and positioned bypass changes go to the link
 * itself. No state is kept here, so each answer reflects the link at the time of the call.
 */
#include "state/InstanceLink.h"

#include "link/IpcCoordinator.h"

namespace Brennick::State
{

namespace
{
/** No allocation: the IDs are kept as UTF-8, so their text is read in place. */
std::optional<Param> paramOf (const juce::String& id) noexcept
{
    // The view borrows the string's own bytes, so it is valid only while `id` lives and must not
    // be kept beyond this call.
    return paramFromId (std::string_view (id.toRawUTF8(), id.getNumBytesAsUTF8()));
}
}

bool InstanceLink::hasSharedBlock() const noexcept
{
    return link.hasMappedBlock();
}

std::uint8_t InstanceLink::role() const noexcept
{
    return static_cast<std::uint8_t> (link.role());
}

Enums::ConnectionState InstanceLink::connectionState() const noexcept
{
    return link.connectionState();
}

std::int64_t InstanceLink::timelinePosition() const noexcept
{
    return link.timelinePosition();
}

std::uint32_t InstanceLink::lastSeenPeerGeneration (int journalSlot) const noexcept
{
    return link.changes().lastSeenPeerGeneration (journalSlot);
}

std::uint32_t InstanceLink::localGainGeneration (const juce::String& gainId) const noexcept
{
    const auto gain = paramOf (gainId);
    // `none` comes back both for an unknown ID and for a gain without a slot value, so a caller
    // cannot tell the two apart. Otherwise the generation is unpacked from the one word read here,
    // not fetched separately.
    const auto word = gain ? link.changes().gainSlotValueOf (*gain) : std::nullopt;
    return word ? GainSlotValue::unpack (*word).generation : Generation::none;
}

std::uint32_t InstanceLink::publishGainValue (const juce::String& id, float valueDb, bool linked) noexcept
{
    const auto gain = paramOf (id);
    // The returned generation is the one the link reports for this publication, unlike the linked
    // variant below, where the caller supplies it.
    return gain ? link.changes().publishGainValue (*gain, valueDb, linked) : Generation::none;
}

void InstanceLink::publishLinkedGainValues (const juce::String& id, float valueDb, const juce::String& partnerId,
                                            float partnerValueDb, std::uint32_t generation) noexcept
{
    const auto gain = paramOf (id);
    const auto partner = paramOf (partnerId);
    // Both IDs must resolve before anything is sent: if only the partner is unknown, the first
    // gain is not published either, so a pair never goes out by halves. The two values travel in
    // one call under the same generation.
    if (gain && partner)
        link.changes().publishLinkedGainValues (*gain, valueDb, *partner, partnerValueDb, generation);
}

void InstanceLink::acknowledgeGain (const juce::String& id, std::uint32_t generation) noexcept
{
    if (const auto gain = paramOf (id))
        link.changes().acknowledgeGain (*gain, generation);
}

void InstanceLink::onLocalParameterChanged (const juce::String& id) noexcept
{
    if (const auto param = paramOf (id))
        link.changes().onLocalParameterChanged (*param);
}

void InstanceLink::onLocalParameterChangedNewGeneration (const juce::String& id) noexcept
{
    // Kept apart from `onLocalParameterChanged` because the link offers the two as separate
    // operations; the caller chooses which one applies, and nothing here falls back from one to
    // the other.
    if (const auto param = paramOf (id))
        link.changes().onLocalParameterChangedNewGeneration (*param);
}

void InstanceLink::noteLocalGesture (int exchangeIndex, bool begin) noexcept
{
    // Takes an exchange index instead of an ID, so no lookup happens and the index is passed on as
    // given.
    link.changes().noteLocalGesture (exchangeIndex, begin);
}

void InstanceLink::holdGainValue (const juce::String& id, float valueDb) noexcept
{
    if (const auto gain = paramOf (id))
        link.changes().holdGainValue (*gain, valueDb);
}

void InstanceLink::publishTrimStateImmediate (const juce::String& id, float valueDb) noexcept
{
    if (const auto trim = paramOf (id))
        link.publishTrimStateImmediate (*trim, valueDb);
}

void InstanceLink::publishSwapChannels (bool on) noexcept
{
    link.changes().publishSwapChannels (on);
}

void InstanceLink::publishBypass (bool on) noexcept
{
    link.changes().publishBypass (on);
}

void InstanceLink::publishStereoChainBypass (bool on) noexcept
{
    link.changes().publishStereoChainBypass (on);
}

void InstanceLink::publishMidSideChainBypass (bool on) noexcept
{
    link.changes().publishMidSideChainBypass (on);
}

void InstanceLink::publishLaneChange (Param param, float linearGain, std::int64_t position) noexcept
{
    // The value is a linear gain, not decibels as in the gain and trim functions above, and it is
    // passed on unconverted together with its position.
    link.publishLaneChange (param, linearGain, position);
}

void InstanceLink::forceFullFlush() noexcept
{
    link.requestFullFlush();
}

void InstanceLink::publishBypassChange (BypassFlagKind kind, bool on, std::int64_t position) noexcept
{
    // Carries a position along with the flag, which the plain bypass functions above do not;
    // `kind` selects the flag, so one function serves them all.
    link.publishBypassChange (kind, on, position);
}

}
