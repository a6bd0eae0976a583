/*
 * Moves the other half of a gain pair, or a switch's twin, after one side has changed, and hands
 * the settled result to the link. Gain targets come from a table of last known values that starts
 * at 0 dB, so it must be filled by snapshotGains before the first grouped move. propagateToPartner
 * rechecks the pair's revision between its steps, so that a stale change gives way to a newer one.
 * Switching a group to ungrouped takes a snapshot; switching it back compares against that
 * snapshot and may arm a repair, which repeated calls of repairMirroredPairs then carry out.
 */
#include "state/LinkedPairs.h"

#include "parameters/MessageThread.h"
#include "parameters/PeerStore.h"
#include "parameters/StateTreeWrites.h"
#include "state/LanePublication.h"

#include <cmath>

namespace Brennick::State
{
namespace
{
// Measured on the normalised 0 to 1 scale, unlike the dB tolerances of the class.
constexpr float switchTolerance = 1e-4f;

std::size_t at (int index) noexcept
{
    return static_cast<std::size_t> (index);
}

Param inGainOf (int pair) noexcept
{
    return gainOrder[at (pair)];
}

// The second half of gainOrder holds the out gains in the same pair order as the in gains, so the
// halves of a pair lie numPairs apart.
Param outGainOf (int pair) noexcept
{
    return gainOrder[at (pair + numPairs)];
}

// The signed distance keeps the order right when the 32-bit counter wraps: 2 is newer than
// 0xFFFFFFFF because the difference is 3. Of two equal generations neither is newer.
bool isNewer (std::uint32_t a, std::uint32_t b) noexcept
{
    return static_cast<std::int32_t> (a - b) > 0;
}
}

LinkedPairs::LinkedPairs (juce::AudioProcessorValueTreeState& state, CoordinatorLink& instanceLink,
                          PairChangeRecords& changeRecords, Poster postToMessageThread)
    : parameters (state)
    , link (instanceLink)
    , records (changeRecords)
    , post (std::move (postToMessageThread))
{
}

void LinkedPairs::snapshotGains()
{
    for (const auto gain : gainOrder)
        setLastGain (gain, parameters.realValue (gain));
}

void LinkedPairs::refreshLastGains (Param in, Param out)
{
    setLastGain (in, parameters.realValue (in));
    setLastGain (out, parameters.realValue (out));
}

float LinkedPairs::lastGain (Param gain) const noexcept
{
    const auto index = gainIndexOf (gain);
    return index < 0 ? std::numeric_limits<float>::quiet_NaN() : lastGains[at (index)].load();
}

void LinkedPairs::setLastGain (Param gain, float valueDb) noexcept
{
    if (const auto index = gainIndexOf (gain); index >= 0)
        lastGains[at (index)].store (valueDb);
}

// The fallback keeps a NaN out of the mirrored target, where it would spread through the
// subtraction.
float LinkedPairs::lastOrCurrent (Param gain) const
{
    const auto last = lastGain (gain);
    return std::isfinite (last) ? last : parameters.realValue (gain);
}

// The gain must be one of gainOrder, because its index is used as the shift count.
void LinkedPairs::noteUngroupedMove (Param gain) noexcept
{
    ungroupedMoveMask.fetch_or (1u << gainIndexOf (gain));
}

// Covers both halves of the group's two pairs. With numPairs at 4 and a first pair of 2, the bits
// are 2 and 3 for the in gains and 6 and 7 for the out gains.
std::uint32_t LinkedPairs::groupMoveBits (int group) noexcept
{
    const auto first = groups[at (group)].firstPair;
    return (3u << first) | (3u << (first + numPairs));
}

// A switch that rules no group changes nothing and answers group -1. Both directions end by
// refreshing the last gains, after the snapshot or the comparison is done.
LinkedPairs::UngroupChange LinkedPairs::onUngroupSwitchChanged (Param ungroupSwitch, float value, bool programmatic)
{
    UngroupChange change;
    change.group = groupRuledBy (ungroupSwitch);
    if (change.group < 0)
        return change;

    const auto first = groups[at (change.group)].firstPair;
    if (value >= switchThreshold)
    {
        for (const auto pair : {first, first + 1})
            for (const auto gain : {inGainOf (pair), outGainOf (pair)})
                ungroupSnapshot[at (gainIndexOf (gain))].store (parameters.realValue (gain));
        // An empty pair mask cancels a repair left from an earlier switch-off. A later switch-off
        // that arms nothing posts nothing, so it would not replace the old one.
        postRepair (change.group, 0, false, 0.0f, 0.0f);
        // Only moves made from here on count when the switch goes off again.
        ungroupedMoveMask.fetch_and (~groupMoveBits (change.group));
    }
    else
    {
        change.turnedOff = true;
        armFromUngroupOff (change.group, change, programmatic);
    }

    // Grouped moves are measured from these values. If the last in gain were still 0 dB while the
    // gain stands at 5, a move to 6 would shift the partner by 6 instead of 1.
    for (const auto pair : {first, first + 1})
        refreshLastGains (inGainOf (pair), outGainOf (pair));
    return change;
}

// Arms a pair when only its in gain moved while ungrouped. From a snapshot of +3 and -3, an in
// gain now at +5 with the out gain still at -3 arms the pair with -3 as the expected out value,
// and the repair later writes -5.
void LinkedPairs::armFromUngroupOff (int group, UngroupChange& change, bool programmatic)
{
    const auto moved = ungroupedMoveMask.load();
    const auto first = groups[at (group)].firstPair;
    std::array<float, 2> expected{};

    for (int k = 0; k < 2; ++k)
    {
        const auto in = inGainOf (first + k);
        const auto out = outGainOf (first + k);
        const auto snapshotIn = ungroupSnapshot[at (gainIndexOf (in))].load();
        const auto snapshotOut = ungroupSnapshot[at (gainIndexOf (out))].load();
        const auto outNow = parameters.realValue (out);

        const bool inMoved = (moved & (1u << gainIndexOf (in))) != 0;
        const bool outMoved = (moved & (1u << gainIndexOf (out))) != 0;
        const bool outStayed = std::abs (outNow - snapshotOut) <= repairToleranceDb;
        // A pair that did not sum to zero before, such as +3 and -2, had an offset of its own,
        // which a repair to the exact opposite would erase.
        const bool snapshotCancelled = std::abs (snapshotIn + snapshotOut) <= repairToleranceDb;
        if (inMoved && ! outMoved && outStayed && snapshotCancelled)
        {
            change.armedPairs |= 1u << k;
            expected[at (k)] = outNow;
        }
    }

    if (change.armedPairs != 0)
        postRepair (group, change.armedPairs, ! programmatic, expected[0], expected[1]);
    ungroupedMoveMask.fetch_and (~groupMoveBits (group));
}

void LinkedPairs::postRepair (int group, std::uint32_t pairs, bool userInitiated, float expectedOut0,
                              float expectedOut1)
{
    // On the message thread the arming takes effect before the caller goes on; elsewhere it waits
    // its turn, and without a poster it is dropped.
    if (! isOffMessageThread())
    {
        armRepair (group, pairs, userInitiated, expectedOut0, expectedOut1);
        return;
    }
    // The repair table belongs to the message thread, whose timer reads it.
    if (post)
        post ([this, group, pairs, userInitiated, expectedOut0, expectedOut1]
              { armRepair (group, pairs, userInitiated, expectedOut0, expectedOut1); });
}

void LinkedPairs::armRepair (int group, std::uint32_t pairs, bool userInitiated, float expectedOut0, float expectedOut1)
{
    auto& repair = repairs[at (group)];
    if (pairs == 0)
    {
        repair.active = false;
        return;
    }
    // Replaces whatever repair the group had and starts its tick count afresh.
    repair = {true, userInitiated, repairTicks, pairs, expectedOut0, expectedOut1};
}

// The change must name a real group, since its index goes straight into the group table. Armed
// pairs are left out because their out gain is still to be corrected.
void LinkedPairs::republishUnarmedPairs (const UngroupChange& change)
{
    const auto first = groups[at (change.group)].firstPair;
    for (int k = 0; k < 2; ++k)
        if ((change.armedPairs & (1u << k)) == 0)
            republishPairGeneration (inGainOf (first + k), outGainOf (first + k));
}

void LinkedPairs::republishPairGeneration (Param in, Param out)
{
    const auto inDb = parameters.rawValue (in);
    // This first call supplies the generation that both halves then share, so that they go out as
    // one change.
    const auto generation = link.publishGainValue (parameterId (in), inDb, true);
    link.publishLinkedGainValues (parameterId (in), inDb, parameterId (out), parameters.rawValue (out), generation);
}

bool LinkedPairs::isPairChangeInFlight (Param gain) const
{
    const auto pair = pairIndexOf (gain);
    const auto partner = partnerOf (gain);
    if (pair < 0 || ! partner)
        return false;
    if (records.isDeferred (pair))
        return true;
    // Either half counts, since a store on the partner is a change of the same pair.
    for (const auto param : {gain, *partner})
        if (const auto* gate = parameters.storeGate (param); gate != nullptr && hasUnconfirmedLocalStore (*gate))
            return true;
    return false;
}

// Moves the partner by the opposite of the gain's own step: with last values of 2 and -2, a gain
// going to 5 gives -2 - (5 - 2) = -5. A reset gives 0 dB whatever the last values were. The gain
// must have a partner.
float LinkedPairs::mirroredValue (Param gain, float valueDb, bool reset) const
{
    const auto partner = *partnerOf (gain);
    const auto* parameter = parameters.find (partner);
    if (parameter == nullptr)
        return 0.0f;
    const auto target = reset ? 0.0f : lastOrCurrent (partner) - (valueDb - lastOrCurrent (gain));
    // The round trip through the normalised range yields a value the partner can really take, so
    // later comparisons with its actual value hold.
    return parameter->convertFrom0to1 (parameter->convertTo0to1 (target));
}

// Without a connection, or in a role other than 1 or 2, each half moves alone even while grouped.
bool LinkedPairs::mirrorsPartners (Param param) const noexcept
{
    const auto role = link.role();
    return link.connectionState() == Enums::ConnectionState::Connected && (role == 1 || role == 2) &&
           ! parameters.isUngrouped (param);
}

// Works for gains and for switches: a gain's partner gets the mirrored value, a switch's twin the
// same value. Each way out goes through finish, which acknowledges a generation that has been
// neither published with its pair nor given up to a newer change.
void LinkedPairs::propagateToPartner (Change change)
{
    const bool noPair = change.pair < 0;
    const bool gain = isGain (change.param);
    bool pendingAck = ! noPair && change.generation != 0 && gain;
    // A change without a pair has no revision to compare and counts as current throughout.
    const auto current = [&] { return noPair || records.revision (change.pair) == change.revision; };
    const auto& id = parameterId (change.param);

    // A change that went stale completes its pair only while no newer change of the pair is on its way: that one
    // has taken the pair's revision but perhaps not yet its generation, and a pair completed under this one would be
    // sent with a half that was never mirrored.
    const auto finish = [&]
    {
        if (pendingAck && (current() || ! isPairChangeInFlight (change.param)))
            link.acknowledgeGain (id, change.generation);
    };

    auto* parameter = parameters.find (change.param);
    if (! current() || parameter == nullptr)
        return finish();
    // With no revision to reveal a stale value, the parameter is read afresh.
    if (noPair)
        change.valueDb = parameters.realValue (change.param);

    if (! mirrorsPartners (change.param))
    {
        if (gain)
        {
            // No partner will follow, so the generation is complete with this half alone.
            if (current() && change.generation != 0)
            {
                link.acknowledgeGain (id, change.generation);
                pendingAck = false;
            }
            // Still recorded, so that the next grouped move is measured from here.
            setLastGain (change.param, change.valueDb);
        }
        return finish();
    }

    const auto partner = partnerOf (change.param);
    auto* partnerParameter = partner ? parameters.find (*partner) : nullptr;
    if (partnerParameter == nullptr)
        return finish();
    const auto& partnerId = parameterId (*partner);
    // A host store of the partner gain from here on is a newer change of the pair than the one mirrored here.
    const auto* partnerGate = gain ? storeGateOf (partnerParameter) : nullptr;
    const auto partnerStoresSeen =
        partnerGate != nullptr ? std::optional (partnerGate->localStoreCount()) : std::nullopt;

    const bool reset = gain && change.reset;
    const auto targetNormalised = partnerParameter->convertTo0to1 (
        reset ? 0.0f : (gain ? mirroredValue (change.param, change.valueDb, false) : change.valueDb));
    const auto targetDb = partnerParameter->convertFrom0to1 (targetNormalised);

    // Gains are compared in dB, switches on the normalised scale.
    const bool alreadyThere = gain ? std::abs (parameters.realValue (*partner) - targetDb) <= partnerToleranceDb
                                   : std::abs (partnerParameter->getValue() - targetNormalised) <= switchTolerance;

    bool settled = false;
    // A reset takes the writing branch even when the partner already stands at 0 dB.
    if (! reset && alreadyThere)
    {
        if (gain && change.generation != 0)
        {
            publishSettledPair (change, id, partnerId, parameters.realValue (*partner));
            pendingAck = false;
        }
        settled = true;
    }
    else
    {
        // A change that brought no generation has none to share with the partner, so the partner's
        // side asks the link for a new one.
        if (current() && change.generation == 0)
            link.onLocalParameterChangedNewGeneration (partnerId);
        // A host store of the partner counts its change before it confirms the store. Checked in the opposite order
        // here, a store that this mirror would overwrite either shows as unconfirmed or has already made this change
        // stale; a later store fails the write's own check.
        const bool partnerStoreUnconfirmed = partnerGate != nullptr && hasUnconfirmedLocalStore (*partnerGate);
        if (current())
        {
            const ScopedContextFlag mirroring (&ChangeContext::mirroringPartner, true);
            const ScopedChangeSource source (ChangeSource::IPC);
            const bool written =
                ! partnerStoreUnconfirmed &&
                setParameterFromPeer (parameters.state(), partnerId, targetNormalised,
                                      static_cast<std::int32_t> (change.generation), false, partnerStoresSeen);
            // A refused write means a newer host store of the partner: that change completes the pair, not this
            // one, which never moved the partner.
            if (! written)
                pendingAck = false;
            // A newer change can arrive during the write. This one then publishes nothing, and
            // finish decides whether its generation may still be acknowledged.
            if (written && current())
            {
                if (gain && change.generation != 0)
                {
                    publishSettledPair (change, id, partnerId, targetDb);
                    pendingAck = false;
                }
                // The partner's lane takes the same timeline position as the change, so both
                // halves switch together.
                if (change.publishLanes && gain)
                    publishLaneChange (link, *partner, laneGainOf (targetDb), change.position);
                setStateTreeValueFromPeer (parameters.state(), partnerId, targetDb);
                settled = true;
            }
        }
    }

    // Both halves are recorded together and only for a settled pair; recording one alone would
    // make the next step start from values that never stood side by side.
    if (gain && settled && current())
    {
        setLastGain (*partner, reset ? 0.0f : targetDb);
        setLastGain (change.param, change.valueDb);
    }
    finish();
}

/** Two host threads can take a pair's revisions and generations in opposite orders, and a peer value may have been
    adopted since the change was recorded: when either half's slot already holds a newer generation than the change
    that is now the pair's newest, the settled pair takes a fresh one, or the peer would be offered a pair that
    this side no longer holds. */
void LinkedPairs::publishSettledPair (const Change& change, const juce::String& id, const juce::String& partnerId,
                                      float partnerDb)
{
    auto generation = change.generation;
    const auto own = link.localGainGeneration (id);
    const auto partners = link.localGainGeneration (partnerId);
    // If the change carries 7 and the partner's slot already holds 9, the pair goes out under a
    // newly taken generation instead of 7.
    if (isNewer (own, generation) || isNewer (partners, generation))
        generation = link.publishGainValue (id, change.valueDb, true);
    link.publishLinkedGainValues (id, change.valueDb, partnerId, partnerDb, generation);
}

// Generation 0 stands for none: without one from the peer this side decides, and without a local
// one the peer does.
bool LinkedPairs::peerHoldsAuthority (Param outGain) const noexcept
{
    const auto slot = info (outGain).journalSlot;
    if (slot < 0)
        return false;
    const auto peer = link.lastSeenPeerGeneration (slot);
    if (peer == 0)
        return false;
    const auto local = link.localGainGeneration (parameterId (outGain));
    if (local == 0 || isNewer (peer, local))
        return true;
    if (isNewer (local, peer))
        return false;
    // On equal generations the side with role 1 yields, so two linked sides with different roles
    // do not both claim the pair.
    return link.role() == 1;
}

// Each call is one tick for every active repair. A repair ends when its pairs are done, when its
// ticks run out, or when the group is ungrouped again.
void LinkedPairs::repairMirroredPairs()
{
    for (int group = 0; group < numGroups; ++group)
    {
        auto& repair = repairs[at (group)];
        if (! repair.active)
            continue;
        if (parameters.isOn (groups[at (group)].ungroupSwitch))
        {
            repair.active = false;
            continue;
        }
        // Counted down before the pairs are tried, so the last attempt sees 0 and gives up.
        --repair.ticksLeft;
        for (int k = 0; k < 2; ++k)
            if ((repair.pairMask & (1u << k)) != 0 && repairPair (repair, k, groups[at (group)].firstPair + k))
                repair.pairMask &= ~(1u << k);
        if (repair.pairMask == 0 || repair.ticksLeft < 1)
            repair.active = false;
    }
}

/** One pair's step; true when the pair is done with (repaired, dropped or given up). */
bool LinkedPairs::repairPair (PairRepair& repair, int pairInGroup, int pair)
{
    const auto in = inGainOf (pair);
    const auto out = outGainOf (pair);
    // While the peer's value rules, the pair stays armed and is tried again on the next tick.
    if (peerHoldsAuthority (out))
        return repair.ticksLeft <= 0;

    // An out gain that has left the value seen at arming was moved by something else since, and
    // that move stands.
    const auto expected = pairInGroup == 0 ? repair.expectedOut0 : repair.expectedOut1;
    auto* outParameter = parameters.find (out);
    if (parameters.find (in) == nullptr || outParameter == nullptr ||
        std::abs (parameters.realValue (out) - expected) > repairToleranceDb)
        return true;

    const auto inDb = parameters.realValue (in);
    const auto outDb = outParameter->convertFrom0to1 (outParameter->convertTo0to1 (-inDb));
    parameters.write (out, outDb, ChangeSource::IPC);
    setLastGain (in, inDb);
    setLastGain (out, outDb);
    // A user's switch-off sends the repaired pair under a new generation; a programmatic one only
    // passes the out value to holdGainValue.
    if (repair.userInitiated)
        republishPairGeneration (in, out);
    else
        link.holdGainValue (parameterId (out), outDb);
    return true;
}

// On wins: if either switch is on, both end up on. A switch already at the merged value is not
// written, which avoids a needless change.
void LinkedPairs::mergeLinkWithRemote (int group)
{
    const auto& info = groups[at (group)];
    const auto merged = parameters.isOn (info.linkSwitch) || parameters.isOn (info.linkTwin) ? 1.0f : 0.0f;
    for (const auto param : {info.linkSwitch, info.linkTwin})
        if (const auto* parameter = parameters.find (param);
            parameter != nullptr && std::abs (parameter->getValue() - merged) > switchTolerance)
            parameters.write (param, merged, ChangeSource::Automation);
}

}
