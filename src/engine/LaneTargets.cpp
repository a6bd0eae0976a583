/*
 * Decides for one audio block which gain each of six slots (four stage channels, two trims) heads
 * for, and on which sample a change from the exchange, a recall or a bypass flag lands. run()
 * fetches the due changes, settles each target between the local parameter and the last landed
 * value, starts a recall's ramps, passes the targets to the gain ramps and lands what is due at
 * the first sample; later samples need landDueChangesAt with their index. What must outlive the
 * block, such as held values, mismatch marks and the last landed recall, is kept in LaneTargets.
 */
#include "engine/LaneTargets.h"

#include "engine/Gain.h"
#include "parameters/ParameterTable.h"
#include "support/EnvToggles.h"

#include <algorithm>
#include <cmath>

namespace Brennick
{
namespace
{
// Shared by isStale, which gives up on a target after this time, and landsNow, which refuses an
// ordinary remote change after it, so both switch to the local value at the same moment.
constexpr double mismatchGraceMs = 30.0;
constexpr double staleSeconds = 0.03;
constexpr double fireWindowMs = 250.0;
constexpr double alignSeconds = 0.15;
constexpr double localEditLeadMs = 100.0;
constexpr double waitSeconds = 0.025;
constexpr double followerWaitMs = 120.0;
constexpr double keepLandingSeconds = 0.008;
constexpr float peerAgreement = 0.02f;
constexpr double fallbackSampleRate = 48000.0;

// Slots number the gains of one instance, 0 to 5; lanes number those of the pair, 0 to 9. The
// trims therefore have a different number in each scheme, and laneOf translates.
constexpr int trimSlot = 4;
constexpr int remTrimSlot = 5;
constexpr int trimLane = 8;
constexpr int remTrimLane = 9;

bool olderOrSame (std::int32_t a, std::int32_t b) noexcept
{
    // The subtraction is unsigned so that it may wrap: with a the largest and b the smallest
    // 32-bit value the difference is -1, and a rightly counts as the older. A plain a <= b would
    // reverse the order there.
    return static_cast<std::int32_t> (static_cast<std::uint32_t> (a) - static_cast<std::uint32_t> (b)) <= 0;
}

/** The largest move of a recall, in dB: it sizes the recall's ramp. */
double largestMoveDb (const std::array<float, numLaneSlots>& from, const std::array<float, numLaneSlots>& to) noexcept
{
    double largest = 0.0;
    for (std::size_t k = 0; k < from.size(); ++k)
        largest = std::max (largest, std::abs (gainToDb (to[k]) - gainToDb (from[k])));
    // Moves under 1 dB count as none, so such a recall gets the shortest ramp: 0.9 dB gives 1.5
    // ms, while 1 dB gives 1.9 ms.
    return largest < 1.0 ? 0.0 : largest;
}
}

LaneSwitches LaneSwitches::fromEnvironment()
{
    // Most switches are plain yes or no, but two are read as numbers further down: sharedRamp by
    // its bits 1 and 2, and hostRowMode by its values 1 and 2.
    LaneSwitches s;
    s.noRescue = EnvToggles::t247Norescue();
    s.askPeer = EnvToggles::t259Askpeer();
    s.pairRescue = EnvToggles::t260Pairrescue();
    s.follower = EnvToggles::t261Follower();
    s.align = EnvToggles::t263Align();
    s.abFreeze = EnvToggles::t265Abfreeze();
    s.frozenImageWait = EnvToggles::t277Wait();
    s.catchUp = EnvToggles::t280Catchup();
    s.recallQueue = EnvToggles::t295Recallqueue();
    s.freezeNoStomp = EnvToggles::t305Freezenostomp();
    s.hostRowMode = EnvToggles::t307Firehostrow();
    s.noLocalWrite = EnvToggles::t312Nolocalwrite();
    s.freezeKeep = EnvToggles::t313Freezekeep();
    s.sampleStale = EnvToggles::t314Samplestale();
    s.sharedRamp = EnvToggles::t322Sharedramp();
    s.freezeDefer = EnvToggles::t325Freezedefer();
    return s;
}

BypassRoutes EffectiveBypass::routes() const noexcept
{
    // Three separate loads, not one snapshot of the set. Code that calls landFlagsAt and then this
    // on the same thread does see the flags it has just stored.
    return {all.load (std::memory_order_relaxed), stereoChain.load (std::memory_order_relaxed),
            midSideChain.load (std::memory_order_relaxed)};
}

std::atomic<bool>& EffectiveBypass::flag (int kind) const noexcept
{
    // Any kind other than 1 or 2 answers the flag that bypasses everything.
    return kind == 1 ? stereoChain : kind == 2 ? midSideChain : all;
}

void LaneTargets::prepare (const std::array<float, numLaneSlots>& initial) noexcept
{
    // With nothing held, the first update is free to follow the parameter. The timing marks and
    // landed recall numbers are not touched here.
    targets = initial;
    held.fill (0);
}

std::uint32_t LaneTargets::blockRecallKey() noexcept
{
    // Reading and clearing the mark is one step, so a key left behind is wiped once, and a key
    // that runRecallTransition stores afterwards stays.
    if (keyLeftBehind.exchange (false, std::memory_order_acq_rel))
        recallKey.store (0, std::memory_order_release);
    return recallKey.load (std::memory_order_acquire);
}

void LaneTargets::resetTimingSlots (double nowMs) noexcept
{
    // The landing times go to now rather than to 0: 0 means that nothing has landed, while now
    // opens the 250 ms period that staleOverriddenByRecentEdit looks at.
    laneFireTimeMs.fill (nowMs);
    laneMismatchSinceMs.fill (0.0);
}

// The port may be null. Nothing is then fetched or published, and the checks that would ask the
// peer are skipped.
LaneBlockLandings::LaneBlockLandings (LaneTargets& state, GainRamps& gainRamps, LanePort* lanePort,
                                      const LaneBlock& blockInputs, const EffectiveBypass& effective) noexcept
    : lanes (state)
    , ramps (gainRamps)
    , port (lanePort)
    , block (blockInputs)
    , bypass (effective)
    , switches (state.switches)
{
}

int LaneBlockLandings::laneOf (int slot) const noexcept
{
    if (slot == trimSlot)
        return trimLane;
    if (slot == remTrimSlot)
        return remTrimLane;
    // The instance with role 2 has its stages on lanes 4 to 7, so its slot 1 is lane 5; with
    // another role slot 1 is lane 1. The trims are on lanes 8 and 9 for either role.
    return block.role == 2 ? slot + 4 : slot;
}

double LaneBlockLandings::effectiveRate() const noexcept
{
    // Every window and ramp length is counted with this rate, so a rate of 0 would shrink them all
    // to nothing; 48000 stands in for it.
    return block.sampleRate > 0.0 ? block.sampleRate : fallbackSampleRate;
}

std::int64_t LaneBlockLandings::samplesIn (double seconds) const noexcept
{
    return static_cast<std::int64_t> (effectiveRate() * seconds);
}

GainRamp& LaneBlockLandings::rampOf (int slot) noexcept
{
    // Only the own stages and the trims can be reached by slot. The partner stages get their
    // targets from the block in applyLaneTargets and no ramp from here.
    switch (slot)
    {
    case 0:
        return ramps.ownLeftRight.channel (0);
    case 1:
        return ramps.ownLeftRight.channel (1);
    case 2:
        return ramps.ownMidSide.channel (0);
    case 3:
        return ramps.ownMidSide.channel (1);
    case trimSlot:
        return ramps.trim;
    default:
        return ramps.remTrim;
    }
}

bool LaneBlockLandings::ungrouped (int lane) const noexcept
{
    if (lane >= trimLane)
        return false;
    // The low two bits give the stage channel on either end: lanes 1 and 5 both give 1, a
    // left/right channel, while lanes 2 and 6 give 2, a mid/side channel.
    return (lane & 3) < 2 ? block.stereoUngroup : block.midSideUngroup;
}

/** Landings of a recall write rows: the lane itself, or the stage channel shared by both ends when so switched. */
int LaneBlockLandings::rowOf (int slot) const noexcept
{
    const int lane = laneOf (slot);
    if ((switches.sharedRamp & 1) != 0)
        return lane < trimLane ? lane & 3 : lane - 4;
    const int mode = switches.hostRowMode;
    if (mode == 1 || (mode == 2 && lane < trimLane))
        return lane & 3;
    return lane;
}

void LaneBlockLandings::run() noexcept
{
    // The fetch comes first because updateTargets needs to know what is due or on its way before
    // it may let the parameter win.
    fetchDueChanges();
    if (block.readsSet && ! switches.freezeKeep)
        dropFrozenChanges();
    if (block.laneTrackingReset)
    {
        // The link dropped: what was learnt about the peer's landings no longer holds.
        lanes.laneFireTimeMs.fill (0.0);
        lanes.laneMismatchSinceMs.fill (0.0);
        lanes.clearPendingEventFlags();
    }
    // Comes after the link reset on purpose: if both are asked for, the landing times end at now
    // and not at 0.
    if (block.laneTimingRestart)
        lanes.resetTimingSlots (block.nowMs);
    updateTargets();
    // Runs after updateTargets so that the frozen values have the last word over what was worked
    // out there.
    if (block.readsSet && ! block.barrierCommits)
        keepFrozenTargets();
    // The recall reads the ramp outputs as its starting gains and applies the targets itself. The
    // call that follows covers the blocks in which it returns early.
    runRecallTransition();
    applyLaneTargets();
    // Only changes with offset 0 land here. A change with offset 17 waits until this is called
    // with index 17.
    landDueChangesAt (0);
}

void LaneBlockLandings::fetchDueChanges() noexcept
{
    // fetched then stays as it was constructed, and remoteChangeOnItsWay asks the port, if there
    // is one, instead.
    if (block.barrierCommits || port == nullptr)
        return;
    BlockLaneRequest request;
    request.position = block.position;
    request.numSamples = block.numSamples;
    request.expectedGeneration = block.recallGeneration;
    request.mayUseDeferred = ! block.readsSet;
    // A trim that does not apply is not asked for, so its change is not taken from the exchange by
    // this block.
    for (int slot = 0; slot < numLaneSlots; ++slot)
        if (! ((slot == trimSlot && ! block.trimApplies) || (slot == remTrimSlot && ! block.remTrimApplies)))
            request.lanes[static_cast<std::size_t> (slot)] = laneOf (slot);
    // Taking a held change closes the lane's landing window; the change itself lands inside it.
    port->takeBlockLaneChanges (request, fetched);
    for (std::size_t k = 0; k < request.lanes.size(); ++k)
    {
        if (request.lanes[k] == BlockLaneRequest::notAsked)
            continue;
        // From here on remoteChangeOnItsWay uses the fetched answer for this slot and spares a
        // second question to the port.
        pendingFetched[k] = true;
        // A change of another recall is not this block's to land.
        auto& change = fetched.due[k];
        const auto g = change.generation;
        const bool otherRecall = g != 0 && g != block.recallGeneration;
        // With the block at recall 7, a change of recall 8 is dropped in any case, and one of
        // recall 6 is kept only when the recall queue is switched on. Generation 0 marks a change
        // outside any recall and passes.
        if (otherRecall && (! switches.recallQueue || ! olderOrSame (g, block.recallGeneration)))
            change = {};
    }
}

/** While the image is frozen nothing lands from the exchange; recall changes may wait in the queue. */
void LaneBlockLandings::dropFrozenChanges() noexcept
{
    for (int slot = 0; slot < numLaneSlots; ++slot)
    {
        auto& change = fetched.due[static_cast<std::size_t> (slot)];
        // Only a due change that belongs to a recall is handed back to wait; an ordinary one is
        // dropped together with the rest.
        if (switches.freezeDefer && port != nullptr && change.generation != 0 && change.isDue())
        {
            port->deferFrozenChange (laneOf (slot), change);
            pendingFetched[static_cast<std::size_t> (slot)] = false; // the deferred change now waits on the lane
        }
        change = {};
    }
}

void LaneBlockLandings::updateTargets() noexcept
{
    for (int slot = 0; slot < numStageSlots; ++slot)
        updateLaneTarget (slot);
    for (const auto& [slot, applies] : {std::pair{trimSlot, block.trimApplies}, {remTrimSlot, block.remTrimApplies}})
    {
        if (applies)
            updateLaneTarget (slot);
        else
        {
            // A trim that does not apply rests at 1 and holds nothing, so no earlier landing can
            // come back when it applies again.
            lanes.targets[static_cast<std::size_t> (slot)] = 1.0f;
            lanes.held[static_cast<std::size_t> (slot)] = 0;
        }
    }
}

/** A frozen image sets the targets, except on a stage that a recall landed on in the last 8 ms or two blocks. */
void LaneBlockLandings::keepFrozenTargets() noexcept
{
    const bool abFreeze = switches.abFreeze && block.pairedOrHold && block.barrierSetInUse;
    // The targets stay as updateTargets left them, and the frozen values are not copied.
    if (abFreeze)
        return;
    const bool noStomp = switches.freezeNoStomp && block.pairedOrHold && block.barrierSetInUse;
    // At 48000 Hz 8 ms are 384 samples. With blocks of 128 samples those 384 count; with blocks of
    // 512 two blocks, 1024 samples, are longer and count instead.
    const auto keepWindow = std::max (samplesIn (keepLandingSeconds), std::int64_t{2} * block.numSamples);
    bool kept = false;
    std::array<bool, numStageSlots> keep{};
    for (int slot = 0; slot < numStageSlots; ++slot)
    {
        const auto k = static_cast<std::size_t> (slot);
        const auto row = lanes.rowLandingPosition[k];
        // The position must lie from the landing sample up to the end of the window. A timeline
        // that has jumped back before the landing ends the protection at once.
        keep[k] =
            noStomp && lanes.held[k] != 0 && row > 0 && block.position >= row && block.position < row + keepWindow;
        kept = kept || keep[k];
        if (! keep[k])
            lanes.targets[k] = block.newValues[k];
    }
    // The trims have no such protection and always take the frozen value here.
    lanes.targets[trimSlot] = block.newValues[trimSlot];
    lanes.targets[remTrimSlot] = block.newValues[remTrimSlot];
    if (! kept)
    {
        lanes.clearPendingEventFlags();
        return;
    }
    // Where at least one stage slot is kept, only the others are released; the kept ones stay held
    // so that the parameter does not overwrite the landed value.
    for (int slot = 0; slot < numLaneSlots; ++slot)
        if (slot >= numStageSlots || ! keep[static_cast<std::size_t> (slot)])
            lanes.held[static_cast<std::size_t> (slot)] = 0;
}

void LaneBlockLandings::updateLaneTarget (int slot) noexcept
{
    const auto k = static_cast<std::size_t> (slot);
    const int lane = laneOf (slot);
    const auto L = static_cast<std::size_t> (lane);
    auto& target = lanes.targets[k];
    auto& held = lanes.held[k];
    const float newValue = block.newValues[k];
    const auto& change = fetched.due[k];

    if (held != 0 && gainsClose (target, newValue))
        held = 0; // the parameter has caught up with the landed value
    // A requested catch-up gives up the held value and takes the parameter straight away, without
    // waiting for the target to become stale.
    if (switches.catchUp && block.catchUpRequested && ! gainsClose (target, newValue))
    {
        held = 0;
        target = newValue;
    }

    const bool remotePending = change.isDue() || remoteChangeOnItsWay (slot);
    const bool pairMode = block.pairedOrHold && ! ungrouped (lane);

    // A lane at rest on its parameter with nothing on its way, as nearly every lane is: the checks below find it
    // neither stale (its mismatch mark goes to 0) nor waiting nor held, and come to these lines. The sample-counted
    // staleness keeps its own mark and asks the peer, so it takes the whole way.
    if (! remotePending && ! switches.sampleStale && gainsClose (target, newValue))
    {
        lanes.laneMismatchSinceMs[L] = 0.0;
        lanes.laneWaitSince[L] = -1;
        // In pair mode a target that is merely close is left exactly as it landed; alone, the
        // instance copies the parameter to the last bit.
        if (! pairMode)
        {
            lanes.laneFollowSinceMs[L] = 0.0;
            target = newValue;
        }
        return;
    }

    // The mark keeps the time at which the disagreement began, so it is set only while it is 0.
    // Setting it in every block would keep the age at 0 and the target would never grow stale.
    if (gainsClose (target, newValue))
        lanes.laneMismatchSinceMs[L] = 0.0;
    else if (pairMode && lanes.laneMismatchSinceMs[L] == 0.0)
        lanes.laneMismatchSinceMs[L] = block.nowMs;

    // The order matters: the mismatch mark has to be current before isStale measures it, and the
    // wait below applies only to a target that is not stale.
    const bool stale = staleOverriddenByRecentEdit (slot, isStale (slot, target, newValue, pairMode), pairMode);
    const bool wait = waitsForFrozenImage (lane, target, newValue, pairMode, stale, remotePending);

    if (held != 0 && ! wait && ! gainsClose (target, newValue))
    {
        // The landed value stands against the parameter until the disagreement has lasted long
        // enough to be stale.
        if (pairMode && ! stale)
            return;
        // The held value is let go when no remote change is expected or when waiting for one has
        // taken too long; the checks below then decide whether the parameter is written.
        if (! remotePending || stale)
            held = 0;
    }
    // This is why an edit in pair mode does not move the target at once: it normally arrives as a
    // landing, and the local write further down is only the way out for a stale lane.
    if (pairMode && (! stale || leavesStaleTargetAlone (slot)))
        return;
    if (held != 0 || (remotePending && ! stale))
        return;
    // Reached in pair mode only by a stale lane. A true answer means that the pair is expected to
    // settle it, so the parameter must not be written here as well.
    if (pairMode && rescueDriftedLane (lane, newValue))
        return;
    if (pairMode && (switches.noLocalWrite || landingRampOwnsLane (slot)))
        return;

    // Writing the parameter also ends the follower's wait, so the next drift gets its full 120 ms.
    lanes.laneFollowSinceMs[L] = 0.0;
    target = newValue;
}

/** The target and the parameter have disagreed for longer than 30 ms (of samples, when so switched), and no
    remote change is on its way that would settle it. */
bool LaneBlockLandings::isStale (int slot, float target, float newValue, bool pairMode) noexcept
{
    const int lane = laneOf (slot);
    const auto L = static_cast<std::size_t> (lane);
    bool stale = false;
    if (switches.sampleStale)
    {
        auto& since = lanes.laneStaleSince[L];
        // A position before the mark means that the timeline jumped back. The count starts again,
        // since the difference would be negative and never reach the limit.
        if (since != 0 && block.position < since)
            since = 0;
        bool agree = gainsClose (target, newValue);
        if (pairMode && lane < trimLane && port != nullptr)
            if (const auto peer = port->readPeerReciprocalGain (lane))
                agree = std::abs (*peer * target - 1.0f) <= peerAgreement;
        if (agree)
            since = 0;
        else if (pairMode && since == 0)
            since = block.position;
        // At 48000 Hz the limit is about 1440 samples. A mark of 0 means that there is no
        // disagreement.
        stale = since != 0 && block.position - since > samplesIn (staleSeconds);
    }
    else
    {
        const auto since = lanes.laneMismatchSinceMs[L];
        stale = since != 0.0 && block.nowMs - since > mismatchGraceMs;
    }

    // The reasons to excuse a stale target all concern the pair, so outside pair mode or without a
    // port the age alone decides.
    if (! stale || ! pairMode || port == nullptr)
        return stale;
    if (fetched.due[static_cast<std::size_t> (slot)].isDue())
        return false;
    // A change of the current recall close to this position will settle the lane, so writing the
    // parameter now would only make the gain move twice.
    if (block.recallGeneration != 0 && port->hasMappedBlock() &&
        port->isLaneChangeNear (lane, block.recallGeneration, block.position))
        return false;
    return ! port->isInLandingWindow (lane, block.position);
}

/** Right after a recall landed on the lane, a stale target is the recall's doing, unless the engineer moved the
    parameter here around the same moment. */
bool LaneBlockLandings::staleOverriddenByRecentEdit (int slot, bool stale, bool pairMode) const noexcept
{
    const auto k = static_cast<std::size_t> (slot);
    const int lane = laneOf (slot);
    const auto fired = lanes.laneFireTimeMs[static_cast<std::size_t> (lane)];
    const double sinceFire = block.nowMs - fired;
    // Each of these leaves the verdict as it came in: not stale, no landing noted, a landing more
    // than 250 ms ago, no pair, no port, or no recall.
    if (! stale || ! (fired > 0.0) || sinceFire > fireWindowMs || ! pairMode || port == nullptr ||
        block.recallGeneration == 0)
        return stale;

    const auto row = lanes.rowLandingPosition[static_cast<std::size_t> (rowOf (slot))];
    const bool aligned = switches.align && row >= 1 && block.position >= row + samplesIn (alignSeconds);
    const auto landedRecall = lanes.laneRecallGeneration[k];
    if (landedRecall == 0 || ! olderOrSame (landedRecall, block.recallGeneration) || aligned)
        return stale;
    const auto sinceEdit = port->millisSinceLocalChange (gainLaneOrder[static_cast<std::size_t> (lane)]);
    // The edit has to be younger than the landing plus 100 ms. After a landing 80 ms ago, an edit
    // 150 ms ago keeps the target stale since 150 < 180, and one 200 ms ago does not. Without a
    // known edit the target is not stale.
    return sinceEdit.has_value() && static_cast<double> (*sinceEdit) < sinceFire + localEditLeadMs;
}

/** With the frozen-image wait switched on, a lane gives the barrier set 25 ms to agree before writing locally. */
bool LaneBlockLandings::waitsForFrozenImage (int lane, float target, float newValue, bool pairMode, bool stale,
                                             bool remotePending) noexcept
{
    auto& since = lanes.laneWaitSince[static_cast<std::size_t> (lane)];
    // Each case in which there is nothing to wait for clears the mark, so the next disagreement
    // gets the whole wait and not the rest of an earlier one.
    if (! (switches.frozenImageWait && pairMode && block.barrierSetInUse && ! stale && ! remotePending) ||
        gainsClose (target, newValue))
    {
        since = -1;
        return false;
    }
    if (since < 0)
        since = block.position;
    const auto elapsed = block.position - since;
    // At 48000 Hz the wait is about 1200 samples. A negative count, after the timeline jumped
    // back, does not wait.
    return elapsed >= 0 && elapsed < samplesIn (waitSeconds);
}

/** The block's fetch answers for the lane unless something was put on it since. */
bool LaneBlockLandings::remoteChangeOnItsWay (int slot) const noexcept
{
    const auto k = static_cast<std::size_t> (slot);
    if (pendingFetched[k])
        return fetched.pending[k];
    return port != nullptr && port->hasPendingLaneChange (laneOf (slot), block.recallGeneration);
}

/** In pair mode a target that is not stale stays; a stale one stays too while a rescue would be premature. */
bool LaneBlockLandings::leavesStaleTargetAlone (int slot) noexcept
{
    // With rescues switched off a stale target is never replaced by the parameter in pair mode,
    // and the lane moves only by landings, recalls, a catch-up or a frozen image.
    if (switches.noRescue)
        return true;
    auto& row = lanes.rowLandingPosition[static_cast<std::size_t> (rowOf (slot))];
    if (switches.align && row > 0)
    {
        if (block.position < row)
            row = 0;
        else if (block.position < row + samplesIn (alignSeconds))
            return true;
    }
    // If the two ends still cancel each other, the parameter is what differs, and a local write
    // would be what pulls the pair apart.
    if (switches.askPeer && port != nullptr)
        if (const auto peer = port->readPeerReciprocalGain (laneOf (slot));
            peer && std::abs (*peer * lanes.targets[static_cast<std::size_t> (slot)] - 1.0f) <= peerAgreement)
            return true;
    return false;
}

/** The pair drifted apart: the in instance publishes its value so both ends land it together, and the out
    instance waits up to 120 ms for that before writing locally. True when the local write must not happen. */
bool LaneBlockLandings::rescueDriftedLane (int lane, float newValue) noexcept
{
    if (! switches.pairRescue || port == nullptr)
        return false;
    if (block.role == 1)
    {
        // The target is not touched here; it changes when the published value comes back as a
        // landing. That is why the answer is true on this path.
        port->publishLane ({lane, newValue, 0, block.position, true, false});
        return true;
    }
    if (! switches.follower)
        return false;
    auto& since = lanes.laneFollowSinceMs[static_cast<std::size_t> (lane)];
    // The mark is set by the first block that waits. Once 120 ms have passed the answer turns
    // false and updateLaneTarget writes the parameter.
    if (since <= 0.0)
        since = block.nowMs;
    return block.nowMs - since <= followerWaitMs;
}

/** With shared landing ramps, a landing ramp running on the lane's own ramp owns it until it ends. */
bool LaneBlockLandings::landingRampOwnsLane (int slot) const noexcept
{
    if ((switches.sharedRamp & 2) == 0)
        return false;
    const auto& own = slot < 2 ? ramps.ownLeftRight : ramps.ownMidSide;
    // Both channels of a stage are treated as one: a landing ramp on the left gain also keeps the
    // parameter off the right one.
    if (slot < numStageSlots)
        return own.channel (0).hasLandingRamp() || own.channel (1).hasLandingRamp();
    return (slot == trimSlot ? ramps.trim : ramps.remTrim).hasLandingRamp();
}

bool LaneBlockLandings::pendingInRecall (int slot, bool hasFlags, bool newer) const noexcept
{
    if (! hasFlags)
        return false;
    if ((slot == trimSlot && ! block.trimApplies) || (slot == remTrimSlot && ! block.remTrimApplies))
        return false;
    // A recall without flags has nothing pending. With flags, a slot is left to the exchange if
    // the recall has already landed, or if a change for the lane is due or still waiting.
    return newer || fetched.due[static_cast<std::size_t> (slot)].isDue() ||
           (port != nullptr && port->hasPendingLaneChange (laneOf (slot), block.recallGeneration));
}

/** A recall moves every lane that no remote change of the recall carries, over one ramp sized by its largest
    move; a paired recall without flags is carried by the pair: all ten lanes are published to land together. */
void LaneBlockLandings::runRecallTransition() noexcept
{
    const auto token = block.pendingToken;
    const auto id = PendingChange::idOf (token);
    const auto flags = PendingChange::flagsOf (token);
    const auto landed = lanes.lastLandedRecall.load (std::memory_order_relaxed);
    // A change that carries both flags and a recall number waits until that recall has landed
    // here, so flags and gains change together. Without flags or without a number it goes ahead at
    // once.
    if (token == 0 || block.readsSet || ! (flags == 0 || id == 0 || static_cast<std::int32_t> (id) == landed))
        return;
    // Nothing has been changed up to this point, so a change that cannot be taken leaves the block
    // as it was.
    if (block.readiness == nullptr || ! block.readiness->takePendingChange (token))
        return;

    lanes.recallKey.store (id, std::memory_order_release);
    // The flags land before the routes are read, since a stage that becomes bypassed on this block
    // has to end at 1 in the sizing below. Landing them again at index 0 stores the same values.
    landFlagsAt (0);

    const std::array<float, numLaneSlots> current{ramps.ownLeftRight.output (0), ramps.ownLeftRight.output (1),
                                                  ramps.ownMidSide.output (0),   ramps.ownMidSide.output (1),
                                                  ramps.trim.output(),           ramps.remTrim.output()};
    const auto routes = bypass.routes();
    // These end gains serve only to size the ramp; the ramps themselves end at the targets that
    // applyLaneTargets sets.
    std::array<float, numLaneSlots> ends = block.newValues;
    if (block.waitWindowActive || routes.all)
        ends.fill (1.0f);
    else
    {
        if (routes.stereoChain)
            ends[0] = ends[1] = 1.0f;
        if (routes.midSideChain)
            ends[2] = ends[3] = 1.0f;
    }
    // A largest move of 6 dB gives 1.5 + 2.4 = 3.9 ms, which is 187 samples at 48000 Hz. From
    // 26.25 dB on the length stays at 12 ms, or 576 samples. The floor of 8 samples matters only
    // at very low rates.
    const double lengthMs = std::clamp (1.5 + 0.4 * largestMoveDb (current, ends), 1.5, 12.0);
    const auto length = std::max<std::int64_t> (8, static_cast<std::int64_t> (lengthMs * 0.001 * effectiveRate()));

    const bool hasFlags = flags != 0;
    const auto signedId = static_cast<std::int32_t> (id);
    // True when the last landed recall is this one or a later one: for id 5 with 5 or 6 landed,
    // but not with 4, nor with 0, which means that none has landed.
    const bool newer = id != 0 && (landed == signedId || (landed != 0 && ! olderOrSame (landed, signedId)));
    const bool pairCarried = ! hasFlags && port != nullptr && block.pairedOrHold;
    std::array<bool, numLaneSlots> pending{};
    for (int slot = 0; slot < numLaneSlots; ++slot)
        pending[static_cast<std::size_t> (slot)] = pendingInRecall (slot, hasFlags, newer);

    // A recall carried by the pair leaves the targets alone: they change on both ends when the
    // published lanes land.
    if (! pairCarried)
        for (std::size_t k = 0; k < pending.size(); ++k)
            if (! pending[k])
            {
                lanes.targets[k] = block.newValues[k];
                lanes.held[k] = 0;
            }
    // Has to come before the ramps are scheduled, because each ramp ends at ramp.target(), which
    // this sets. The starting gains were read earlier for the same reason.
    applyLaneTargets();

    if (pairCarried)
        for (int lane = 0; lane < static_cast<int> (SharedBlock::laneCount); ++lane)
            port->publishLane ({lane, block.rawLaneGains[static_cast<std::size_t> (lane)],
                                static_cast<std::int32_t> (length), block.position, false, true});
    else
        for (int slot = 0; slot < numLaneSlots; ++slot)
            if (! pending[static_cast<std::size_t> (slot)])
            {
                auto& ramp = rampOf (slot);
                // Slots that are pending get no ramp here; their own landing schedules one. The
                // last argument marks this as a ramp that is not a landing ramp.
                ramp.scheduleRamp (current[static_cast<std::size_t> (slot)], ramp.target(),
                                   static_cast<std::uint32_t> (length), block.position, false);
            }
}

void LaneBlockLandings::applyLaneTargets() noexcept
{
    const auto routes = bypass.routes();
    // During the wait window the ramps keep the targets they have, except when everything is
    // bypassed and all of them go to 1.
    if (block.waitWindowActive && ! routes.all)
        return;

    std::array<float, numStageSlots> stageTargets{lanes.targets[0], lanes.targets[1], lanes.targets[2],
                                                  lanes.targets[3]};
    // Only the instance with role 2 follows; if both ends tracked each other, neither would have a
    // gain of its own to start from.
    if (block.role == 2 && block.pairActive && ! routes.all && port != nullptr)
        trackPeerGains (routes, stageTargets);

    const bool leftRight = routes.leftRightAtUnity();
    const bool midSide = routes.midSideAtUnity();
    // A bypass sends the ramp to 1 but leaves lanes.targets as it is, so the stage returns to its
    // gain when the bypass ends.
    ramps.ownLeftRight.setTargets (leftRight ? 1.0f : stageTargets[0], leftRight ? 1.0f : stageTargets[1]);
    ramps.ownMidSide.setTargets (midSide ? 1.0f : stageTargets[2], midSide ? 1.0f : stageTargets[3]);
    ramps.partnerLeftRight.setTargets (leftRight ? 1.0f : block.partner.left, leftRight ? 1.0f : block.partner.right);
    ramps.partnerMidSide.setTargets (midSide ? 1.0f : block.partner.mid, midSide ? 1.0f : block.partner.side);
    ramps.trim.setTarget (routes.all ? 1.0f : lanes.targets[trimSlot]);
    ramps.remTrim.setTarget (routes.all ? 1.0f : lanes.targets[remTrimSlot]);
}

/** The out instance stays the reciprocal of the in instance's applied gains; a bypassed stage is left alone. */
void LaneBlockLandings::trackPeerGains (BypassRoutes routes, std::array<float, numStageSlots>& stageTargets) noexcept
{
    PairTrackingBlock tracking;
    tracking.position = block.position;
    tracking.sampleRate = effectiveRate();
    tracking.paired = block.paired;
    tracking.barrierCommits = block.barrierCommits;
    tracking.peer = block.peer;
    // Skips the read of the peer when no stage would use it. The port is not checked here, so the
    // caller has to make sure that it exists.
    if (routes.leftRightAtUnity() && routes.midSideAtUnity())
        return;
    // A stage slot's lane is its stage channel on either end, so one read answers every slot.
    const auto peerGains = port->readPeerReciprocalGains();
    for (int slot = 0; slot < numStageSlots; ++slot)
    {
        if (slot < 2 ? routes.leftRightAtUnity() : routes.midSideAtUnity())
            continue;
        const auto k = static_cast<std::size_t> (slot);
        lanes.tracking.track (slot, peerGains[k], tracking, lanes.targets[k], stageTargets[k], rampOf (slot));
    }
}

bool LaneBlockLandings::landFlagsAt (int index) noexcept
{
    bool landed = false;
    for (int kind = 0; kind < static_cast<int> (bypassFlagKinds); ++kind)
    {
        const auto& change = block.flagChanges[static_cast<std::size_t> (kind)];
        if (! change.landsAt (index))
            continue;
        // The stored state outlives the block and is what routes() answers from now on, so a flag
        // that lands must be followed by applyLaneTargets to reach the ramps.
        bypass.flag (kind).store (change.on(), std::memory_order_release);
        landed = true;
    }
    return landed;
}

/** A remote change lands unless the local value has already won: it differs from the parameter and has done so
    for longer than the grace, with no landing window open. */
bool LaneBlockLandings::landsNow (int slot, const DueLaneChange& change) const noexcept
{
    const int lane = laneOf (slot);
    const auto mismatchSince = lanes.laneMismatchSinceMs[static_cast<std::size_t> (lane)];
    // A recall's change always lands. An ordinary one is refused only if all the other tests fail
    // too, for instance when the parameter has differed for 45 ms and no window is open. The
    // window is also looked up as it was before the fetch, since taking the change closes it.
    return change.generation != 0 || gainsClose (change.target, block.newValues[static_cast<std::size_t> (slot)]) ||
           fetched.windowBeforeTake[static_cast<std::size_t> (slot)] ||
           (port != nullptr && port->isInLandingWindow (lane, block.position)) || mismatchSince == 0.0 ||
           block.nowMs - mismatchSince <= mismatchGraceMs;
}

void LaneBlockLandings::land (int slot, const DueLaneChange& change, std::int64_t position) noexcept
{
    const auto k = static_cast<std::size_t> (slot);
    const auto lane = static_cast<std::size_t> (laneOf (slot));
    lanes.targets[k] = change.target;
    // Marks the target as landed, so updateLaneTarget does not let the parameter, which may still
    // have the old value, pull it back in the next block.
    lanes.held[k] = 1;
    lanes.laneFireTimeMs[lane] = block.nowMs;
    if (change.generation != 0)
    {
        if (slot < numStageSlots || (switches.sharedRamp & 1) != 0)
            lanes.rowLandingPosition[k] =
                change.startFromCurrent != 0 || change.landing < 0 ? position : change.landing;
        // A landed recall starts the grace period afresh; otherwise an old disagreement could make
        // the new target stale at once.
        lanes.laneMismatchSinceMs[lane] = 0.0;
    }
    scheduleLandingRamp (slot, change, position);
}

/** The ramp runs on the landing sample only where the stage plays: not while waiting, not through a bypass. */
void LaneBlockLandings::scheduleLandingRamp (int slot, const DueLaneChange& change, std::int64_t position) noexcept
{
    const bool anyRecall =
        std::any_of (fetched.due.begin(), fetched.due.end(), [] (const auto& c) { return c.generation != 0; });
    const auto routes = bypass.routes();
    const bool stageBypassed = slot < 2 ? routes.stereoChain : slot < numStageSlots && routes.midSideChain;
    // Without a ramp the change still takes effect, because landDueChangesAt passes the new target
    // to applyLaneTargets.
    if (! (block.pairedOrHold || anyRecall) || block.waitWindowActive || routes.all || stageBypassed)
        return;
    auto& ramp = rampOf (slot);
    const bool fromCurrent = change.startFromCurrent != 0;
    const float start = fromCurrent ? ramp.output() : change.start;
    // A change that starts from the current gain begins at the sample where it lands here. One
    // with a given start begins at its own landing position, so that both ends run the same curve.
    const auto startPosition = fromCurrent || change.landing < 0 ? position : change.landing;
    // A negative length is raised to 0 first: cast directly, -1 would become a ramp of more than
    // four billion samples.
    ramp.scheduleRamp (start, change.target, static_cast<std::uint32_t> (std::max (change.rampLength, 0)),
                       startPosition, change.generation != 0);
}

void LaneBlockLandings::landDueChangesAt (int index) noexcept
{
    const auto position = block.position + index;
    bool landed = landFlagsAt (index);
    for (int slot = 0; slot < numLaneSlots; ++slot)
    {
        const auto& change = fetched.due[static_cast<std::size_t> (slot)];
        // Changes are not cleared after landing, so each index should be passed once per block; a
        // second call would land them again and restart their ramps.
        if (change.offset != index)
            continue;
        if (landsNow (slot, change))
        {
            land (slot, change, position);
            landed = true;
        }
        if (change.generation != 0)
        {
            // This is the number that runRecallTransition compares with a flagged change. As run()
            // calls that step before landing, such a change goes ahead in a later block at the
            // earliest.
            lanes.lastLandedRecall.store (change.generation, std::memory_order_release);
            lanes.laneRecallGeneration[static_cast<std::size_t> (slot)] = change.generation;
            if (port != nullptr)
                port->noteLandedRecallGeneration (change.generation);
        }
    }
    if (! landed)
        return;
    // Called once after all slots, so that changes landing on the same sample reach the ramps
    // together.
    applyLaneTargets();
    // Stays set for the rest of the block once something has landed after the first sample.
    landedLate = landedLate || index > 0;
}

bool LaneBlockLandings::anythingDue() const noexcept
{
    // Covers every offset, so it remains true after run() has landed what was due at the first
    // sample.
    const bool laneDue = std::any_of (fetched.due.begin(), fetched.due.end(), [] (const auto& c) { return c.isDue(); });
    const bool flagDue =
        std::any_of (block.flagChanges.begin(), block.flagChanges.end(), [] (const auto& f) { return f.lands(); });
    return laneDue || flagDue;
}

bool LaneBlockLandings::landsAfterFirstSample() const noexcept
{
    // If false, run() has already landed everything this block has, and no further call of
    // landDueChangesAt is needed.
    const bool laneLater =
        std::any_of (fetched.due.begin(), fetched.due.end(), [] (const auto& c) { return c.offset > 0; });
    const bool flagLater =
        std::any_of (block.flagChanges.begin(), block.flagChanges.end(), [] (const auto& f) { return f.offset > 0; });
    return laneLater || flagLater;
}
}
