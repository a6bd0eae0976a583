/*
 * Runs the A/B commands of one instance and keeps it in step with the record in the shared block.
 * A command adopts the shared record, builds the next one and commits it through the link, and
 * only then changes the local record and any parameters. The poll works the other way, applying a
 * shared record this instance has not dealt with yet. Both meet in lastApplied, whose sequence and
 * slot keep the poll from replaying a command this instance already ran. While an undo step holds
 * a transaction, reads of the shared record are answered from that step.
 */
#include "state/AbState.h"

#include "link/IpcCoordinator.h"
#include "link/control/LocalChangeJournal.h"
#include "state/AbSnapshot.h"
#include "state/AbUndoStep.h"
#include "support/Clock.h"
#include "support/EnvToggles.h"
#include "support/RetirableTimer.h"

#include <algorithm>
#include <cmath>

namespace Brennick
{
namespace
{
// A swap or slot change inside this time after the last recall is refused while a landed sequence
// still lags: at 399 ms it can be refused, at 400 ms it cannot.
constexpr double coalesceWindowMs = 400.0;
constexpr double absorbWindowMs = 250.0;
constexpr std::int64_t editWindowSlackMs = 50;

double now() noexcept
{
    return Clock::system().nowMsHiRes();
}

/** The slot letter of a "slot" argument: 0 A, 1 B, -1 neither. */
int slotOfLetter (const juce::String& argument)
{
    const auto letter = argument.trim().toUpperCase();
    return letter == "A" ? 0 : (letter == "B" ? 1 : -1);
}
}

AbState::AbState (juce::AudioProcessorValueTreeState& state, IpcCoordinator& instanceLink,
                  StateCoordinator* stateCoordinator, AbProcessorHooks* hooks)
    : parameterState (state)
    , link (instanceLink)
    , coordinator (stateCoordinator)
    , processor (hooks)
    , lifetime (std::make_shared<UndoLifetime>())
{
    // Although this asks for a load, applyPeerSlots changes no parameter while both texts are
    // empty; it only notes the record as applied.
    local.loadRequest = 1;
    mirror = local;
    {
        const std::scoped_lock lock (lifetime->mutex);
        lifetime->owner = this;
    }
    pollTimer = RetirableTimer::create ([this] { pollPeerState(); });
    pollTimer->startTimer (pollIntervalMs);
}

// The owner is cleared first, under the mutex, so a step that is using it finishes before teardown
// and later steps find null. The held undo is dropped while the link reference is still usable,
// and the timer is retired before it is handed over because its callback captures this.
AbState::~AbState()
{
    {
        const std::scoped_lock lock (lifetime->mutex);
        lifetime->owner = nullptr;
    }
    dropPendingUndo (0);
    pollTimer->retire();
    RetirableTimer::disposeOnMessageThread (std::move (pollTimer));
}

// Any slot number other than 1 reads as "A". The returned var takes over the reference-counted
// object, so nothing here deletes it.
juce::var AbState::buildAbStateJson (const AbSlots& record)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("activeSlot", record.activeSlot == 1 ? "B" : "A");
    return object;
}

juce::var AbState::buildAbResultJson (bool ok, const AbSlots& record, const juce::String& error)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", ok);
    object->setProperty ("ab", buildAbStateJson (record));
    if (error.isNotEmpty())
        object->setProperty ("error", error);
    return object;
}

// Wraps from 0xFFFFFFFF to 1 and skips 0, because peerLagsBehind and the coalescing check read 0
// as no recall at all.
std::uint32_t AbState::nextSequence (std::uint32_t sequence) noexcept
{
    return sequence == 0xFFFFFFFFu ? 1u : sequence + 1u;
}

const juce::String& AbState::activeText (const AbSlots& record) noexcept
{
    return record.activeSlot == 1 ? record.slotB : record.slotA;
}

juce::String& AbState::activeText (AbSlots& record) noexcept
{
    return record.activeSlot == 1 ? record.slotB : record.slotA;
}

AbState::AppliedRecord AbState::appliedOf (const AbSlots& record, bool applied, const juce::String& text)
{
    return {true, record.recallGeneration, record.activeSlot, applied, text};
}

bool AbState::hasMappedBlock() const noexcept
{
    return link.hasMappedBlock();
}

bool AbState::holdsRole() const noexcept
{
    const auto role = link.role();
    return role == LinkRole::in || role == LinkRole::out;
}

// Empty means that a block is mapped but could not be read and no local record is set yet. With a
// block and a local record, a failed read falls back to that record; without a block the mirror is
// the record.
std::optional<AbSlots> AbState::readSharedSlots()
{
    // A prepared undo holds the state area's word odd until it commits: the record read just before stands, and
    // nobody else can have written one since.
    if (pendingUndo != nullptr && pendingUndo->transaction != 0)
        return pendingUndo->expectedRecord;
    AbSlots shared;
    if (link.readAbState (shared))
        return shared;
    if (hasMappedBlock())
        return hasState ? std::optional<AbSlots> (local) : std::nullopt;
    return mirror;
}

// The mirror takes the record even when the link write fails. Without a mapped block the mirror is
// the only store, so that case counts as success.
bool AbState::writeSharedSlots (const AbSlots& record)
{
    const bool written = link.writeAbState (record);
    mirror = record;
    return written || ! hasMappedBlock();
}

void AbState::setSlotsAndNotify (const AbSlots& record, bool notify)
{
    local = record;
    mirror = record;
    hasState = true;
    if (notify)
        listeners.call ([] (Listener& listener) { listener.abStateChanged(); });
}

// Turns a slot number above 1 into slot A, in the shared record as well as here. Noting the result
// as applied means that the next poll does not load slot A's text over the playing sound.
void AbState::normaliseActiveSlot()
{
    auto record = readSharedSlots().value_or (currentSlots());
    if (record.activeSlot <= 1)
        return;
    record.activeSlot = 0;
    writeSharedSlots (record);
    setSlotsAndNotify (record, true);
    lastApplied = appliedOf (record, true, record.slotA);
}

// With notify false the record is adopted without telling listeners or touching parameters, which
// lets a command start from the newest record and decide for itself what to apply.
AbSlots AbState::refresh (bool notify)
{
    normaliseActiveSlot();
    const auto shared = readSharedSlots();
    if (! shared)
        return currentSlots();
    if (! hasState || *shared != local)
    {
        local = *shared;
        mirror = *shared;
        hasState = true;
        if (notify)
        {
            listeners.call ([] (Listener& listener) { listener.abStateChanged(); });
            applyPeerSlots (*shared);
        }
    }
    else if (notify)
    {
        // An unchanged record is still offered, because a refresh without notify may have adopted
        // it earlier without applying it, or invalidatePending may have cleared lastApplied.
        applyPeerSlots (*shared);
    }
    return *shared;
}

void AbState::applyPeerSlots (const AbSlots& record)
{
    const auto text = activeText (record);
    // A record without a load request is noted but not applied, so its slot text never replaces
    // the live values here.
    if (record.loadRequest == 0)
    {
        lastApplied = appliedOf (record, false, text);
        return;
    }
    if (lastApplied.valid && lastApplied.sequence == record.recallGeneration &&
        lastApplied.activeSlot == record.activeSlot)
    {
        // The same recall with new texts is a copy or a first capture: the peer's sound did not change, and
        // applying the text now would overwrite an edit made here since it was taken.
        lastApplied.text = text;
        return;
    }
    if (text.isNotEmpty())
    {
        // Sequence 1 starts a new count, so the lane state is reset before its values are applied.
        if (record.recallGeneration == 1)
            link.resetLaneState();
        applyAbSnapshotXml (text, record.recallGeneration, false, true);
    }
    else if (record.slotA.isNotEmpty() || record.slotB.isNotEmpty())
    {
        // The active slot is empty but the other is filled, so the empty one stands for the
        // defaults. With both empty nothing is applied.
        if (record.recallGeneration == 1)
            link.resetLaneState();
        applyAbDefaults (record.recallGeneration, false);
    }
    lastApplied = appliedOf (record, true, text);
}

void AbState::pollPeerState()
{
    if (ipcSuspended || (hasMappedBlock() && ! holdsRole()))
        return;
    refresh (true);
}

// Passes transaction 0, unlike commitPendingUndo, which passes the one its step holds. The mirror
// changes only after the commit succeeds.
bool AbState::prepareRecall (const AbSlots& record, const juce::String& targetText, bool targetEmpty)
{
    SyncedRecall recall;
    AbSlots linkRecord;
    if (! buildRecallEntries (record, targetText, targetEmpty, recall, linkRecord) ||
        ! link.commitSyncedRecall (recall, linkRecord, 0))
        return false;
    mirror = record;
    return true;
}

/** Whether the slot being left must be taken again from the live values: after an edit here since the last apply, or
    when what plays is no longer what the slot holds. The second covers edits made at the other end, which reach this
    one through the link and never enter its own journal; without it they would be lost on the way back. */
bool AbState::outgoingSlotNeedsCapture (const juce::String& storedText) const
{
    return editedHereSinceApply() || liveSoundDiffersFrom (storedText);
}

// Answers true when it cannot tell, that is with the toggle off or before any apply, so that the
// caller captures the slot rather than losing an edit.
bool AbState::editedHereSinceApply() const
{
    if (! EnvToggles::t267Cleansave() || lastApplyMs <= 0.0)
        return true;
    // The slack widens the window: 300 ms after an apply it is 350 ms, so a change made 320 ms ago
    // still counts. Too wide costs one extra capture, too narrow could miss an edit.
    const auto window = static_cast<std::int64_t> (std::max (0.0, now() - lastApplyMs)) + editWindowSlackMs;
    const auto& journal = link.changes();
    const bool afterPublishOnly = EnvToggles::t284Cleansave() && lastPublishMs > 0;
    for (const auto param : AbSnapshot::order)
    {
        if (LocalChangeJournal::slotIndexOf (idOf (param)) < 0)
            continue;
        const auto changedAt = journal.lastLocalChangeMs (param);
        if (changedAt == 0)
            continue;
        const bool recent = journal.nowMs() - changedAt < window;
        if (recent && (! afterPublishOnly || changedAt > lastPublishMs))
            return true;
    }
    return false;
}

// A landed sequence of 0, or no answer for the peer, does not count as lagging. With sequence 7, a
// landed 6 on either end does.
bool AbState::peerLagsBehind (std::uint32_t sequence)
{
    const auto landedHere = link.landedRecallSequence();
    if (landedHere != 0 && landedHere != sequence)
        return true;
    const auto landedThere = link.readPeerBlockField();
    return landedThere && *landedThere != 0 && *landedThere != sequence;
}

juce::var AbState::performAction (const juce::String& action, const juce::String& argument)
{
    // Refreshing first makes the new sequence follow the shared one, including a command the peer
    // has just written.
    auto record = refresh (false);
    if (action == "copy")
        return copySlots (record);
    const auto startedAt = now();
    const bool coalescing = EnvToggles::t332Coalesce() && startedAt - lastCommandMs < coalesceWindowMs;
    if (action == "swap")
    {
        if (coalescing && peerLagsBehind (record.recallGeneration))
            return buildAbResultJson (false, record, "coalesced");
        return switchToSlot (record, record.activeSlot == 1 ? 0 : 1, false);
    }
    if (action != "slot")
        return buildAbResultJson (false, local, "unknownAction");
    const auto slot = slotOfLetter (argument);
    if (slot < 0)
        return buildAbResultJson (false, local, "unknownSlot");
    if (slot == record.activeSlot)
        return recallActiveSlot (record);

    // Absorbs a slot change while the previous one is still landing. If slot B went out at 1000 ms
    // as recall 7 and slot A is asked for at 1100 ms with 6 landed, the answer is ok and nothing
    // changes. At 1300 ms the watch is cleared and the 400 ms check below decides.
    if (EnvToggles::t302Coalesce() && coalesceSequence != 0)
    {
        // Without hooks this is 0, which cannot equal the watched sequence, so only the time limit
        // ends the absorbing.
        const auto landedHere = processor != nullptr ? processor->landedRecallSequence() : 0u;
        const auto landedThere = link.readPeerBlockField();
        const bool unlanded =
            landedHere != coalesceSequence || (landedThere.has_value() && *landedThere != coalesceSequence);
        if (unlanded && startedAt - coalesceStartMs <= absorbWindowMs)
            return buildAbResultJson (true, local, {});
        coalesceSequence = 0;
    }
    if (coalescing && peerLagsBehind (record.recallGeneration))
        return buildAbResultJson (false, record, "coalesced");
    return switchToSlot (record, static_cast<std::uint8_t> (slot), true);
}

// Both slots take the live sound. The sequence stays the same, so a peer that has dealt with this
// recall only stores the new text and applies nothing.
juce::var AbState::copySlots (AbSlots record)
{
    const auto snapshot = captureSlotSnapshotXml();
    record.slotA = snapshot;
    record.slotB = snapshot;
    record.loadRequest = 1;
    if (! writeSharedSlots (record))
        return buildAbResultJson (false, local, "writeFailed");
    setSlotsAndNotify (record, false);
    lastApplied = appliedOf (record, true, snapshot);
    return buildAbResultJson (true, record, {});
}

juce::var AbState::switchToSlot (AbSlots record, std::uint8_t target, bool watchCoalescing)
{
    const auto outgoing = record.activeSlot;
    // A copy, taken before the record changes, while outgoingText refers into the record. The
    // capture below must come before any target value is applied, or the slot being left would
    // store the incoming sound.
    const auto targetText = target == 1 ? record.slotB : record.slotA;
    auto& outgoingText = outgoing == 1 ? record.slotB : record.slotA;
    if (outgoingSlotNeedsCapture (outgoingText))
        outgoingText = captureSlotSnapshotXml();
    record.loadRequest = 1;
    record.recallGeneration = nextSequence (record.recallGeneration);
    record.activeSlot = target;
    // Nothing has been applied yet, so a failed commit leaves the parameters and the local record
    // as they were.
    if (! prepareRecall (record, targetText, targetText.isEmpty()))
        return buildAbResultJson (false, local, "prepareFailed");
    const auto switchedAt = now();
    if (watchCoalescing && EnvToggles::t302Coalesce())
    {
        coalesceSequence = record.recallGeneration;
        coalesceStartMs = switchedAt;
    }
    lastCommandMs = switchedAt;
    setSlotsAndNotify (record, true);
    if (targetText.isNotEmpty())
        applyAbSnapshotXml (targetText, record.recallGeneration, true, true);
    else
        applyAbDefaults (record.recallGeneration, true);
    // Without this note the next poll would see a new sequence and apply the same slot a second
    // time.
    lastApplied = appliedOf (record, true, targetText);
    return buildAbResultJson (true, local, {});
}

// Choosing the slot that is already active goes back to its stored text. Live edits are not
// captured first, so they are given up.
juce::var AbState::recallActiveSlot (AbSlots record)
{
    auto& text = activeText (record);
    record.loadRequest = 1;
    if (text.isEmpty())
    {
        // A slot never stored takes the sound as it is.
        text = captureSlotSnapshotXml();
        if (! writeSharedSlots (record))
            return buildAbResultJson (false, local, "writeFailed");
        setSlotsAndNotify (record, false);
        lastApplied = appliedOf (record, true, text);
        return buildAbResultJson (true, record, {});
    }
    // A new sequence is needed even though the slot stays the same, because applyPeerSlots skips a
    // record whose sequence and slot it already knows.
    record.recallGeneration = nextSequence (record.recallGeneration);
    if (! prepareRecall (record, text, false))
        return buildAbResultJson (false, local, "prepareFailed");
    lastCommandMs = now();
    setSlotsAndNotify (record, false);
    applyAbSnapshotXml (text, record.recallGeneration, true, true);
    lastApplied = appliedOf (record, true, text);
    return buildAbResultJson (true, record, {});
}

void AbState::restore (const juce::String& slotAXml, const juce::String& slotBXml, int activeSlot)
{
    const auto current = refresh (false);
    AbSlots record;
    record.slotA = slotAXml;
    record.slotB = slotBXml;
    record.activeSlot = activeSlot == 1 ? 1 : 0;
    // The cleared load request and the unchanged sequence present this as stored data, not as a
    // recall for the peer to follow.
    record.loadRequest = 0;
    record.recallGeneration = current.recallGeneration;
    mirror = record;
    setSlotsAndNotify (record, false);
    const bool restoresSomething = slotAXml.isNotEmpty() || slotBXml.isNotEmpty();
    if (restoresSomething && current.slotA.isEmpty() && current.slotB.isEmpty())
        writeSharedSlots (record);
    // If both restored texts are empty, the cleared entry lets the next poll deal with the shared
    // record afresh.
    lastApplied = restoresSomething ? appliedOf (record, true, activeText (record)) : AppliedRecord{};
}

void AbState::setIpcSuspended (bool suspended)
{
    if (suspended == ipcSuspended)
        return;
    dropPendingUndo (0);
    // A new epoch makes stepStillHolds fail for a step prepared before the change. The counter
    // wraps to 1.
    epoch = epoch == 0xFFFFFFFFFFFFFFFFull ? 1 : epoch + 1;
    ipcSuspended = suspended;
}

void AbState::invalidatePending()
{
    dropPendingUndo (0);
    epoch = epoch == 0xFFFFFFFFFFFFFFFFull ? 1 : epoch + 1;
    lastApplied = {};
}

}
