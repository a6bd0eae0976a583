#include "link/control/PeerFlagsApplier.h"

#include "link/control/PeerValues.h"
#include "parameters/ChangeContext.h"
#include "parameters/ParameterIds.h"
#include "parameters/PeerStore.h"
#include "parameters/StateTreeWrites.h"

#include <vector>

namespace Brennick
{

namespace
{
/** The local parameters a peer gesture bit stands for, with the grouped partners that follow it. */
struct GestureTarget
{
    Param param;
    enum class When : std::uint8_t
    {
        always,
        stereoGrouped,
        midSideGrouped,
    } when = When::always;
};

std::vector<GestureTarget> gestureTargets (int bit)
{
    using When = GestureTarget::When;
    const auto gains = [] (int channel, bool input)
    {
        const auto own = gainLaneOrder[static_cast<std::size_t> (channel + (input ? 0 : numGainChannels))];
        const auto partner = *info (own).partner;
        return std::vector<GestureTarget>{{own}, {partner, channel < 2 ? When::stereoGrouped : When::midSideGrouped}};
    };
    if (bit >= 0 && bit <= 3)
        return gains (bit, true);
    if (bit >= 8 && bit <= 11)
        return gains (bit - 8, false);
    switch (bit)
    {
    case 6:
        return {{Param::swapChannels}, {Param::remSwapChannels}};
    case 7:
        return {{Param::bypass}, {Param::remBypass}};
    case 14:
        return {{Param::remSwapChannels}, {Param::swapChannels}};
    case 15:
        return {{Param::remBypass}, {Param::bypass}};
    case 18:
        return {{Param::stereoUngroup}, {Param::remStereoUngroup}};
    case 19:
        return {{Param::midSideUngroup}, {Param::remMidSideUngroup}};
    default:
        if (bit < numExchangeIndices)
            return {{exchangeOrder[static_cast<std::size_t> (bit)]}};
        return {};
    }
}

const std::array<std::vector<GestureTarget>, 32>& gestureTable()
{
    static const auto table = []
    {
        std::array<std::vector<GestureTarget>, 32> targets;
        for (int bit = 0; bit < 32; ++bit)
            targets[static_cast<std::size_t> (bit)] = gestureTargets (bit);
        return targets;
    }();
    return table;
}

bool wanted (const GestureTarget& target, bool stereoGrouped, bool midSideGrouped)
{
    switch (target.when)
    {
    case GestureTarget::When::stereoGrouped:
        return stereoGrouped;
    case GestureTarget::When::midSideGrouped:
        return midSideGrouped;
    case GestureTarget::When::always:
        break;
    }
    return true;
}

constexpr std::size_t indexOf (Param param) noexcept
{
    return static_cast<std::size_t> (param);
}

/** A stage's grouping as the peer's ungroup bits, this side's switches and the link holds name it. */
struct GroupingStage
{
    bool stereo;
    LinkHolds::StageIndex index;
    UngroupBit bit;
    Param ungroup, remUngroup;
};

constexpr std::array<GroupingStage, 2> groupingStages{{
    {true, LinkHolds::stereo, stereoUngroupBit, Param::stereoUngroup, Param::remStereoUngroup},
    {false, LinkHolds::midSide, midSideUngroupBit, Param::midSideUngroup, Param::remMidSideUngroup},
}};
}

PeerFlagsApplier::PeerFlagsApplier (juce::AudioProcessorValueTreeState& parametersToUse,
                                    LocalChangeJournal& journalToUse, const LinkPresence& presenceToUse)
    : parameters (parametersToUse)
    , handles (parametersToUse)
    , journal (journalToUse)
    , presence (presenceToUse)
{
}

juce::RangedAudioParameter* PeerFlagsApplier::parameterOf (Param param) const
{
    return handles.parameter (param);
}

bool PeerFlagsApplier::isOn (Param param) const
{
    const auto* parameter = parameterOf (param);
    return parameter != nullptr && parameter->convertFrom0to1 (parameter->getValue()) >= 0.5f;
}

void PeerFlagsApplier::applyPeerGestureMask (std::uint32_t peerMask, bool stereoGrouped, bool midSideGrouped)
{
    std::array<bool, numParams> open{};
    for (int bit = 0; bit < 32; ++bit)
        if ((peerMask & (1u << bit)) != 0)
            for (const auto& target : gestureTable()[static_cast<std::size_t> (bit)])
                if (wanted (target, stereoGrouped, midSideGrouped))
                    open[indexOf (target.param)] = true;

    for (const auto& targets : gestureTable())
        for (const auto& target : targets)
            if (open[indexOf (target.param)] != mirroredOpen[indexOf (target.param)])
                mirrorGesture (target.param, open[indexOf (target.param)]);
    appliedGestureMask = peerMask;
}

void PeerFlagsApplier::releaseMirroredGestures()
{
    if (! journal.isMessageThread())
    {
        releaseDeferred.store (true, std::memory_order_release);
        return;
    }
    releaseDeferred.store (false, std::memory_order_release);
    applyPeerGestureMask (0, true, true);
}

void PeerFlagsApplier::releaseDeferredGestures()
{
    if (releaseDeferred.load (std::memory_order_acquire))
        releaseMirroredGestures();
}

void PeerFlagsApplier::reset()
{
    releaseMirroredGestures();
    last = {};
    heldUngroupBits = 0;
    shownGroupings = {};
    ticksApart = {};
    currentPeerGestureMask = 0;
    lastSeenTrimDb = {};
    arrival = {};
}

void PeerFlagsApplier::mirrorGesture (Param param, bool open)
{
    mirroredOpen[indexOf (param)] = open;
    auto* parameter = parameterOf (param);
    if (parameter == nullptr)
        return;
    // The peer's gesture is not this side's: under source IPC the journal does not record it, and as a forwarded
    // gesture it is neither forwarded again nor published to the lanes.
    const State::ScopedChangeSource fromPeer (State::ChangeSource::IPC);
    const State::ScopedContextFlag forwarded (&State::ChangeContext::forwardingGesture, true);
    if (open)
        parameter->beginChangeGesture();
    else
        parameter->endChangeGesture();
}

void PeerFlagsApplier::beginTick()
{
    for (const auto& row : parameterTable)
        if (const auto* gate = handles.storeGate (row.param))
            storesAtTickStart[indexOf (row.param)] = gate->localStoreCount();
}

void PeerFlagsApplier::setSwitchFromPeer (Param toggle, bool on)
{
    auto* parameter = parameterOf (toggle);
    const float value = on ? 1.0f : 0.0f;
    if (parameter == nullptr || ! differs (parameter->getValue(), value))
        return;
    const State::ScopedChangeSource fromPeer (State::ChangeSource::IPC);
    State::setParameterFromPeer (parameters, parameterId (toggle), value, 0, false,
                                 storesAtTickStart[indexOf (toggle)]);
    State::setStateTreeValueFromPeer (parameters, parameterId (toggle), value);
    journal.markPendingWrite (toggle);
}

void PeerFlagsApplier::applyPeerFlags (const PeerSnapshot& snapshot)
{
    const State::ScopedChangeSource fromPeer (State::ChangeSource::IPC);
    currentPeerGestureMask = snapshot.gestureMask;
    runUngroupEchoHolds (journal.nowMs());

    const auto peerBits = snapshot.ungroupBits;
    requestEchoHoldsForArrival (peerBits);
    applyUngroupBits (peerBits);
    settleGroupingsApart (peerBits);

    auto& holds = journal.holds();
    const bool stereoApart = isOn (Param::stereoUngroup) || (peerBits & stereoUngroupBit) != 0;
    const bool midSideApart = isOn (Param::midSideUngroup) || (peerBits & midSideUngroupBit) != 0;
    holds.expected[LinkHolds::stereoLink].countTick();
    holds.expected[LinkHolds::midSideLink].countTick();
    if (! journal.forceFullFlush.load())
    {
        applyLink (stereoApart, ! stereoApart && snapshot.stereoLink != 0, ! stereoApart && snapshot.remStereoLink != 0,
                   Param::stereoLink, Param::remStereoLink, last.stereoLink, last.remStereoLink,
                   holds.expected[LinkHolds::stereoLink]);
        applyLink (midSideApart, ! midSideApart && snapshot.midSideLink != 0,
                   ! midSideApart && snapshot.remMidSideLink != 0, Param::midSideLink, Param::remMidSideLink,
                   last.midSideLink, last.remMidSideLink, holds.expected[LinkHolds::midSideLink]);
    }

    auto& expected = holds.expected;
    const bool caughtUp = journal.isPeerCaughtUp();
    for (auto which :
         {LinkHolds::bypass, LinkHolds::bypassStereoChain, LinkHolds::bypassMidSideChain, LinkHolds::swapChannels})
    {
        if (caughtUp)
            expected[which].end();
        expected[which].countTick();
    }
    applySharedSwitch (snapshot.swapChannels != 0, Param::swapChannels, Param::remSwapChannels, last.swapChannels,
                       expected[LinkHolds::swapChannels], ticksApart[0]);
    applySharedSwitch (snapshot.bypass != 0, Param::bypass, Param::remBypass, last.bypass, expected[LinkHolds::bypass],
                       ticksApart[1]);
    applySharedSwitch (snapshot.bypassStereoChain != 0, Param::bypassStereoChain, std::nullopt, last.bypassStereoChain,
                       expected[LinkHolds::bypassStereoChain], ticksApart[2]);
    applySharedSwitch (snapshot.bypassMidSideChain != 0, Param::bypassMidSideChain, std::nullopt,
                       last.bypassMidSideChain, expected[LinkHolds::bypassMidSideChain], ticksApart[3]);

    applyPeerTrim (Param::trim, snapshot.trimDb, snapshot.trimGeneration, lastSeenTrimDb[0]);
    applyPeerTrim (Param::remTrim, snapshot.remTrimDb, snapshot.remTrimGeneration, lastSeenTrimDb[1]);
}

void PeerFlagsApplier::runUngroupEchoHolds (std::int64_t now)
{
    for (auto& hold : journal.holds().ungroupEcho)
        if (hold.active() && (++hold.ticks > LinkHolds::ungroupEchoTicks || now >= hold.untilMs))
            hold.expectedBit = -1;
}

void PeerFlagsApplier::requestEchoHoldsForArrival (std::uint8_t peerBits)
{
    if (! arrival.peerAppeared)
        return;
    // A peer that appears while this side is ungrouped must not regroup it with its old bits.
    bool requested = false;
    for (const auto& stage : groupingStages)
        if (isOn (stage.ungroup) && (peerBits & stage.bit) == 0 && ! journal.holds().ungroupEcho[stage.index].active())
        {
            journal.requestUngroupEchoHold (stage.stereo);
            requested = true;
        }
    if (! arrival.awaitingChange && ! requested)
        arrival.peerAppeared = false;
}

void PeerFlagsApplier::applyUngroupBits (std::uint8_t peerBits)
{
    const bool moved = peerBits != last.ungroupBits;
    if (! moved && heldUngroupBits == 0)
        return;
    const auto previous = last.ungroupBits;
    last.ungroupBits = peerBits;

    for (const auto& stage : groupingStages)
    {
        const auto bit = stage.bit;
        const bool peerUngrouped = (peerBits & bit) != 0;
        auto& hold = journal.holds().ungroupEcho[stage.index];
        if (moved && hold.active() && hold.expectedBit == (peerUngrouped ? 1 : 0))
            hold.expectedBit = -1;
        // A bit an echo hold kept back is looked at again once the hold is over and the peer has seen our writes.
        const bool retry = ! moved && (heldUngroupBits & bit) != 0;
        if ((! moved && ! retry) || (retry && ! journal.isPeerCaughtUp()))
            continue;
        if (hold.active())
        {
            heldUngroupBits = static_cast<std::uint8_t> (heldUngroupBits | bit);
            continue;
        }
        heldUngroupBits = static_cast<std::uint8_t> (heldUngroupBits & ~bit);
        if (! journal.isRecentLocalEdit (stage.ungroup))
            setSwitchFromPeer (stage.ungroup, peerUngrouped);
    }
    if (! moved)
        return;
    for (const auto& stage : groupingStages)
        setSwitchFromPeer (stage.remUngroup, (peerBits & stage.bit) != 0);
    bool regrouped = false;
    for (const auto& stage : groupingStages)
        if ((previous & stage.bit) != 0 && (peerBits & stage.bit) == 0)
        {
            mergeLinksAfterRegroup (stage.stereo);
            regrouped = true;
        }
    if (regrouped)
        holdGainsAfterRegroup();
}

/** The peer's gains of the moment, taken under the old grouping, must not count as changes. */
void PeerFlagsApplier::holdGainsAfterRegroup()
{
    for (auto& hold : journal.holds().regroupHold)
        hold.ticks = LinkHolds::shortHoldTicks;
    journal.requestGainBaselineCapture();
}

/** Each end has its own ungroup bit, and a switch carries no generation. When both ends edit a stage's grouping
    within one exchange, an end still in its recent-edit window skips the peer's new bit, and the peer, which last
    applied the bit this end shows again, sees nothing move: left alone, the two would keep different groupings for
    good. Once the peer has seen the write that carried this side's grouping and the two still differ for
    `groupingsApartTicks` ticks, role 1 takes role 2's grouping, as it yields on ties of generations. Later writes
    of other values do not hold it back. It holds what it took as an echo for a while, so that a peer giving way at
    the same moment cannot swap the two. */
void PeerFlagsApplier::settleGroupingsApart (std::uint8_t peerBits)
{
    for (const auto& stage : groupingStages)
    {
        const bool peerUngrouped = (peerBits & stage.bit) != 0;
        const bool ungrouped = isOn (stage.ungroup);
        auto& shown = shownGroupings[stage.index];
        if (shown.ungrouped != ungrouped)
            shown = {ungrouped, std::nullopt, 0};
        else if (! shown.writtenAt)
            shown.writtenAt = journal.localWriteGen();

        const bool settledApart = presence.isRoleOne() && parameterOf (stage.ungroup) != nullptr &&
                                  ungrouped != peerUngrouped && ! journal.holds().ungroupEcho[stage.index].active() &&
                                  (heldUngroupBits & stage.bit) == 0 && shown.writtenAt &&
                                  journal.hasPeerSeenWrite (*shown.writtenAt);
        shown.ticksApart = settledApart ? shown.ticksApart + 1 : 0;
        if (shown.ticksApart <= groupingsApartTicks)
            continue;
        setSwitchFromPeer (stage.ungroup, peerUngrouped);
        setSwitchFromPeer (stage.remUngroup, peerUngrouped);
        journal.armUngroupEchoHold (stage.stereo, peerUngrouped);
        if (! peerUngrouped)
            holdGainsAfterRegroup();
    }
}

void PeerFlagsApplier::applyLink (bool ungrouped, bool peerLink, bool peerRemLink, Param link, Param remLink,
                                  bool& lastLink, bool& lastRemLink, LinkHolds::Expectation& expectation)
{
    const bool differsFromLast = peerLink != lastLink || peerRemLink != lastRemLink;
    const bool differsFromLocal = (! ungrouped && peerLink != isOn (link)) || peerRemLink != isOn (remLink);
    if (! differsFromLast && ! differsFromLocal)
        return;

    bool blocked = false;
    if (expectation.active() && expectation.value != (peerLink ? 1 : 0))
    {
        blocked = true;
    }
    else
    {
        expectation.end();
        blocked = journal.isRecentLocalEdit (link) || showsOldNews (link, peerLink, lastLink);
    }

    if (ungrouped)
    {
        lastLink = false;
    }
    else if (! blocked)
    {
        lastLink = peerLink;
        setSwitchFromPeer (link, peerLink);
    }
    if (! journal.isRecentLocalEdit (remLink) && ! showsOldNews (remLink, peerRemLink, lastRemLink))
    {
        lastRemLink = peerRemLink;
        setSwitchFromPeer (remLink, peerRemLink);
    }
}

void PeerFlagsApplier::applySharedSwitch (bool peerOn, Param toggle, std::optional<Param> twin, bool& lastApplied,
                                          LinkHolds::Expectation& expectation, std::uint32_t& apart)
{
    const bool flushing = journal.forceFullFlush.load();
    apart = peerOn == lastApplied && ! flushing && isOverwritten (peerOn, toggle, expectation) ? apart + 1 : 0;
    if (apart > LinkHolds::expectationTicks)
    {
        apart = 0;
        setSwitchFromPeer (toggle, peerOn);
        if (twin)
            setSwitchFromPeer (*twin, peerOn);
        return;
    }
    if (peerOn == lastApplied && ! flushing)
    {
        if (twin)
            putBackStaleTwin (peerOn, toggle, *twin, expectation);
        return;
    }
    if (expectation.active() && expectation.value == (peerOn ? 1 : 0))
        expectation.end();

    if (isOn (toggle) == peerOn && ! flushing)
    {
        lastApplied = peerOn;
        expectation.end();
        if (twin)
            setSwitchFromPeer (*twin, peerOn);
    }
    else if (! expectation.active() && ! journal.isRecentLocalEdit (toggle))
    {
        lastApplied = peerOn;
        setSwitchFromPeer (toggle, peerOn);
        if (twin)
            setSwitchFromPeer (*twin, peerOn);
    }
}

/** Both ends write the one shared byte and the last writer wins. When this side's change was overwritten by the
    peer's, which the peer's own recent change kept from taking ours, the byte is back at the value this side last
    applied and nothing the peer shows would ever change again. The byte's value is the pair's once the peer has seen
    this side's writes, nothing of this side's is on its way, and it stays so for as long as an expectation lasts (a
    recall that lands here before the peer writes it is gone by then). */
bool PeerFlagsApplier::isOverwritten (bool peerOn, Param toggle, const LinkHolds::Expectation& expectation) const
{
    return isOn (toggle) != peerOn && ! expectation.active() && journal.isPeerCaughtUp() &&
           ! journal.isPendingWrite (toggle);
}

/** The twin shows the peer's switch and has no say of its own. An undo or a restore can leave it at another value
    while neither end's switch moves (a step puts the twin back with the switch, the next takes back only the switch),
    and then no change of the peer's would ever reach it: once both ends agree on the switch and nothing of this
    side's is still on its way, it follows the peer again. */
void PeerFlagsApplier::putBackStaleTwin (bool peerOn, Param toggle, Param twin,
                                         const LinkHolds::Expectation& expectation)
{
    if (isOn (twin) == peerOn || isOn (toggle) != peerOn || expectation.active() || ! journal.isPeerCaughtUp())
        return;
    setSwitchFromPeer (twin, peerOn);
}

/** A peer that still shows the value it showed before a local edit it has not yet applied shows old news, however
    long it takes to catch up; once it has applied this side's writes, or changes the value itself, it counts again. */
bool PeerFlagsApplier::showsOldNews (Param param, bool peerOn, bool lastApplied) const
{
    return peerOn == lastApplied && peerOn != isOn (param) && journal.lastLocalChangeMs (param) != 0 &&
           ! journal.isPeerCaughtUp();
}

void PeerFlagsApplier::mergeLinksAfterRegroup (bool isStereo)
{
    const auto link = isStereo ? Param::stereoLink : Param::midSideLink;
    const auto remLink = isStereo ? Param::remStereoLink : Param::remMidSideLink;
    if (parameterOf (link) == nullptr || parameterOf (remLink) == nullptr)
        return;

    const bool merged = isOn (link) || isOn (remLink);
    if (isStereo)
    {
        journal.publishStereoLinkValue (merged);
        last.stereoLink = last.remStereoLink = merged;
    }
    else
    {
        journal.publishMidSideLinkValue (merged);
        last.midSideLink = last.remMidSideLink = merged;
    }
    journal.onLocalParameterChanged (link);
    journal.onLocalParameterChanged (remLink);
    setSwitchFromPeer (link, merged);
    setSwitchFromPeer (remLink, merged);
}

void PeerFlagsApplier::applyPeerTrim (Param trim, float peerValueDb, Generation::Value peerGeneration,
                                      float& lastSeenDb)
{
    auto* parameter = parameterOf (trim);
    const auto peerValue = peerGainDb (peerValueDb);
    if (parameter == nullptr || ! peerValue)
        return;

    const int journalSlot = info (trim).journalSlot;
    const auto localGeneration = journal.slotGeneration (journalSlot);
    const auto seenGeneration = journal.lastSeenPeerGeneration (journalSlot);
    const bool fresh = peerGeneration != 0 && peerGeneration != seenGeneration;
    const bool valueChanged = differs (*peerValue, lastSeenDb);
    const bool peerOlder = peerGeneration != 0 && localGeneration != 0 && peerGeneration < localGeneration;
    const auto bit = 1u << info (trim).exchangeIndex;
    const bool peerGesture = ((currentPeerGestureMask | appliedGestureMask) & bit) != 0;
    const auto current = parameter->convertFrom0to1 (std::clamp (parameter->getValue(), 0.0f, 1.0f));
    const bool authoritative = (peerGeneration != 0 && (localGeneration == 0 || peerGeneration > localGeneration)) ||
                               (peerGesture && ! peerOlder && differs (*peerValue, current)) ||
                               (peerGeneration == 0 && localGeneration == 0);

    const bool recent = journal.isRecentLocalEdit (trim);
    const bool gestureProtected = journal.isGestureProtected (trim, gestureGraceMs);
    const bool flushing = journal.forceFullFlush.load();
    const bool forced = flushing && ! gestureProtected;
    if (flushing && gestureProtected)
        journal.flushBlockedByGesture.store (true);

    if (fresh && ! valueChanged && ! differs (*peerValue, current))
        return;
    if (peerOlder)
    {
        journal.setLastSeenPeerGeneration (journalSlot, peerGeneration);
        return;
    }
    if (! forced && ! valueChanged && ! fresh)
    {
        if (peerGeneration != 0)
            journal.setLastSeenPeerGeneration (journalSlot, peerGeneration);
        return;
    }
    if (! authoritative)
        return;
    if (recent || gestureProtected)
    {
        if (peerGeneration != 0 && localGeneration != 0 && peerGeneration <= localGeneration)
            journal.setLastSeenPeerGeneration (journalSlot, peerGeneration);
        return;
    }

    lastSeenDb = *peerValue;
    if (peerGeneration != 0)
        journal.setLastSeenPeerGeneration (journalSlot, peerGeneration);
    const auto target = parameter->convertTo0to1 (*peerValue);
    if (differs (parameter->getValue(), target))
    {
        const State::ScopedChangeSource fromPeer (State::ChangeSource::IPC);
        State::setParameterFromPeer (parameters, parameterId (trim), target);
        State::setStateTreeValueFromPeer (parameters, parameterId (trim), *peerValue);
        journal.markPendingWrite (trim);
    }
}

}
