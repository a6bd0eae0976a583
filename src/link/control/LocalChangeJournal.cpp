/*
 * Stamps local parameter changes with generations and marks their slots for writing, so that old
 * and new values can be told apart. A gain is published from the calling thread as one packed
 * word, with a generation from `gainCounter`; other slots draw on a counter shared by the process.
 * The change then travels as a `LocalChange` event and returns through `registerLocalChange` on
 * the message thread, which adds the time, the pending mark and the side effects. A gain pair
 * counts as pending while its channel's generation differs from its completion mark.
 */
#include "link/control/LocalChangeJournal.h"

#include "link/control/PeerValues.h"
#include "parameters/ChangeContext.h"
#include "parameters/ParameterIds.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace Brennick
{

namespace
{
/** One counter for every instance of the process: the generations of the slots that are not gains. */
std::atomic<Generation::Value> processSwitchCounter{0};

/** Raises a counter compared as an unsigned number, as the trims' generations are. */
void raiseUnsigned (std::atomic<Generation::Value>& counter, Generation::Value generation) noexcept
{
    // A failed exchange reloads `current`, so the loop ends as soon as another thread has raised
    // the counter far enough. The counter never goes down.
    auto current = counter.load (std::memory_order_relaxed);
    while (generation > current)
        if (counter.compare_exchange_weak (current, generation, std::memory_order_acq_rel, std::memory_order_relaxed))
            return;
}

constexpr bool isLinkOrBypassSlot (int journalSlot) noexcept
{
    // These are positions in `journalOrder`, both ends included. Reordering that table changes
    // which parameters get the switch window in `isRecentLocalEdit`.
    return (journalSlot >= 4 && journalSlot <= 9) || (journalSlot >= 18 && journalSlot <= 21);
}

constexpr std::optional<Param> paramAtSlot (int journalSlot) noexcept
{
    if (journalSlot < 0 || journalSlot >= numJournalSlots)
        return std::nullopt;
    return journalOrder[static_cast<std::size_t> (journalSlot)];
}

constexpr bool isTrim (Param param) noexcept
{
    return param == Param::trim || param == Param::remTrim;
}
}

std::uint64_t GainSlotValue::pack (float valueDb, Generation::Value generation) noexcept
{
    // Value and generation share one word so that a reader can never pair one change's value with
    // another's generation. 1.0 dB at generation 5 packs to 0x000000053F800000.
    return (static_cast<std::uint64_t> (generation) << 32) | std::bit_cast<std::uint32_t> (valueDb);
}

GainSlotValue GainSlotValue::unpack (std::uint64_t word) noexcept
{
    return {std::bit_cast<float> (static_cast<std::uint32_t> (word)), static_cast<Generation::Value> (word >> 32)};
}

LocalChangeJournal::LocalChangeJournal (juce::AudioProcessorValueTreeState& parametersToUse,
                                        const LinkPresence& presenceToUse, const Clock& clockToUse)
    : parameters (parametersToUse)
    , presence (presenceToUse)
    , clock (clockToUse)
    , events (*this, clockToUse)
{
    // The pointers are looked up once, so `currentValue` can read a parameter from any thread
    // without searching by name. The parameter state owns them and must outlive the journal.
    for (const auto& row : parameterTable)
        rawValues[static_cast<std::size_t> (row.param)] = parameters.getRawParameterValue (parameterId (row.param));
    // Must follow the loop above, because the slots are filled through `currentValue`.
    initGainSlots();
}

int LocalChangeJournal::slotIndexOf (std::string_view id) noexcept
{
    const auto param = paramFromId (id);
    // An unknown id gives `none`. A known parameter that is not journalled gives its own negative
    // slot, so callers must test the sign before using the result as an index.
    return param ? info (*param).journalSlot : none;
}

int LocalChangeJournal::gainSlotOf (std::string_view id) noexcept
{
    const auto param = paramFromId (id);
    return param ? Brennick::gainSlotOf (*param) : none;
}

int LocalChangeJournal::exchangeIndexOf (std::string_view id) noexcept
{
    const auto param = paramFromId (id);
    // 255 stands for both an unknown id and a parameter without an exchange index.
    return param && info (*param).exchangeIndex >= 0 ? info (*param).exchangeIndex : 255;
}

float LocalChangeJournal::currentValue (Param param) const noexcept
{
    const auto* value = rawValues[static_cast<std::size_t> (param)];
    // A parameter without a raw value reads as 0, which for a switch means off.
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

std::int64_t LocalChangeJournal::stampMs() const noexcept
{
    const auto now = nowMs();
    // Gesture times use 0 for "none", so a clock that reads 0 or less must still produce a usable
    // stamp.
    return now < 2 ? 1 : now;
}

void LocalChangeJournal::onLocalParameterChanged (Param param)
{
    onLocalChange (param, false);
}

void LocalChangeJournal::onLocalParameterChangedNewGeneration (Param param)
{
    onLocalChange (param, true);
}

void LocalChangeJournal::onLocalChange (Param param, bool takeGenerationNow)
{
    const int journalSlot = info (param).journalSlot;
    if (journalSlot < 0)
        return;
    if (isGain (param))
    {
        // Gains leave here with their value already published; the event that follows only does
        // the bookkeeping. Passing `false` completes the pair at once, as no partner value is to
        // follow.
        publishGainValue (param, currentValue (param), false);
        return;
    }

    Generation::Value generation = Generation::none;
    // On the message thread the event is normally performed at once and registration takes the
    // generation, so none is needed here.
    if (takeGenerationNow && ! isMessageThread())
    {
        // Taken here, so the change is ordered among this thread's changes before the message thread sees it.
        generation = Generation::next (processSwitchCounter);
        Generation::raise (slot (journalSlot).generation, generation);
    }
    // With `none` the registration draws a generation; any other value says that the slot already
    // holds it.
    events.deliver (IpcEvent::localChange (journalSlot, nowMs(), generation));
}

void LocalChangeJournal::noteLocalChange (int journalSlot, Generation::Value generation)
{
    if (journalSlot < 0 || journalSlot >= numJournalSlots || generation == Generation::none)
        return;
    // The generation must already be in the slot, since registration does not store the one it is
    // given. That is why `none` is refused here: it would make registration draw a new one.
    events.deliver (IpcEvent::localChange (journalSlot, nowMs(), generation));
}

void LocalChangeJournal::stampLocalChange (Param param)
{
    const int journalSlot = info (param).journalSlot;
    if (journalSlot < 0)
        return;
    // Stamped before publishing, so whoever sees the new value also finds the intake time.
    stampGainIntake (param);

    if (isGain (param))
    {
        const auto partner = *info (param).partner;
        const auto ungroup = ungroupSwitchOf (info (param).stage);
        // An ungroup switch below 0.5 is off, which means the two gains move together and have to
        // be sent as one change.
        const bool grouped = exists (ungroup) && exists (param) && exists (partner) && currentValue (ungroup) < 0.5f;
        // The pair stays pending from here until the partner's value is stored under the same
        // generation.
        const auto generation = grouped ? publishGainValue (param, currentValue (param), true) : Generation::none;
        if (generation != Generation::none)
        {
            publishLinkedGainValues (param, currentValue (param), partner, currentValue (partner), generation);
            auto& partnerSlot = slot (info (partner).journalSlot);
            // The partner takes over this gain's intake time rather than a later one of its own,
            // so both halves stop being recent at the same moment.
            partnerSlot.intakeMicros.store (slot (journalSlot).intakeMicros.load());
            partnerSlot.pendingWrite.store (1);
        }
        else
        {
            onLocalParameterChanged (param);
        }
    }
    else
    {
        onLocalParameterChanged (param);
    }
    // Registration sets this mark too, but off the message thread only at the next tick. Setting
    // it here makes the change visible to a writer at once.
    slot (journalSlot).pendingWrite.store (1);
}

void LocalChangeJournal::stampGainIntake (Param param)
{
    const auto micros = nowMicros();
    // 0 means "no intake" to `isRecentIntake`, so the earliest stamp is 1.
    slot (info (param).journalSlot).intakeMicros.store (micros < 2 ? 1 : micros);
}

Generation::Value LocalChangeJournal::publishGainValue (Param gain, float valueDb, bool pairPending)
{
    const int gainSlotIndex = Brennick::gainSlotOf (gain);
    if (gainSlotIndex < 0)
        return Generation::none;

    // Every gain draws from this one counter, so the generations of the two gains of a channel can
    // be compared with each other.
    const auto generation = Generation::next (gainCounter);
    const auto channel = static_cast<std::size_t> (channelOfGainSlot (gainSlotIndex));
    // The pair counts as pending before its new half is stored: a writer that reads the new value then also finds
    // the pair pending, and never sends it with the partner's old value.
    Generation::raise (pairGenerations[channel], generation);
    // Only the newest change of the channel may touch the completion mark. With `pairPending`,
    // generation 7 leaves the pair at 7 and the mark at `none` until `publishLinkedGainValues`
    // sets it to 7.
    if (pairGenerations[channel].load() == generation)
        pairCompletions[channel].store (pairPending ? Generation::none : generation);
    storeGainSlot (gainSlotIndex, valueDb, generation);
    Generation::raise (slot (info (gain).journalSlot).generation, generation);
    // Carrying the generation keeps registration from replacing it with one of the switch counter,
    // which counts independently of the gains.
    noteLocalChange (info (gain).journalSlot, generation);
    return generation;
}

void LocalChangeJournal::publishLinkedGainValues (Param gain, float valueDb, Param partner, float partnerValueDb,
                                                  Generation::Value generation)
{
    const int ownSlot = Brennick::gainSlotOf (gain);
    const int partnerSlot = Brennick::gainSlotOf (partner);
    // Both gains must lie on the same channel, because a single pair generation covers the two.
    if (generation == Generation::none || ownSlot < 0 || partnerSlot < 0 ||
        channelOfGainSlot (ownSlot) != channelOfGainSlot (partnerSlot))
        return;
    auto& pair = pairGenerations[static_cast<std::size_t> (channelOfGainSlot (ownSlot))];
    // A newer change has taken over the channel, so these values are already out of date.
    if (pair.load() != generation)
        return;

    storeGainSlot (ownSlot, valueDb, generation);
    storeGainSlot (partnerSlot, partnerValueDb, generation);
    Generation::raise (slot (info (gain).journalSlot).generation, generation);
    Generation::raise (slot (info (partner).journalSlot).generation, generation);
    // Checked again, since a newer gain may have arrived during the stores. Marking the pair
    // complete then would release the newer change on behalf of this one.
    if (pair.load() == generation)
    {
        pairCompletions[static_cast<std::size_t> (channelOfGainSlot (ownSlot))].store (generation);
        noteLocalChange (info (partner).journalSlot, generation);
    }
}

void LocalChangeJournal::acknowledgeGain (Param gain, Generation::Value generation) noexcept
{
    // An acknowledgement counts only while its generation is still the channel's current one, so a
    // late answer to an older change leaves a newer pair pending.
    const int gainSlotIndex = Brennick::gainSlotOf (gain);
    if (generation == Generation::none || gainSlotIndex < 0)
        return;
    const auto channel = channelOfGainSlot (gainSlotIndex);
    auto completed = pairCompleted (channel);
    while (pairGeneration (channel) == generation && completed != generation)
        if (completePair (channel, completed, generation))
            return;
}

bool LocalChangeJournal::completePair (int channel, Generation::Value seen, Generation::Value generation) noexcept
{
    auto& completed = pairCompletions[static_cast<std::size_t> (channel)];
    // Succeeds only if the completion mark is still the one the caller read, so that a mark
    // written in between is not overwritten.
    return pairGeneration (channel) == generation && completed.compare_exchange_strong (seen, generation);
}

void LocalChangeJournal::publishAllGains()
{
    // All gains share one generation, so they count as a single change. The pairs are left
    // pending: this function neither sets the completion marks nor delivers events.
    const auto generation = Generation::next (gainCounter);
    // Pending first, as for a single gain, so that no writer sends some of the new values with old ones.
    for (auto& pair : pairGenerations)
        Generation::raise (pair, generation);
    for (int gainSlotIndex = 0; gainSlotIndex < numGainSlots; ++gainSlotIndex)
        if (const auto gain = gainLaneOrder[static_cast<std::size_t> (gainSlotIndex)]; exists (gain))
            storeGainSlot (gainSlotIndex, currentValue (gain), generation);
}

void LocalChangeJournal::storeGainSlot (int gainSlotIndex, float valueDb, Generation::Value generation) noexcept
{
    if (gainSlotIndex < 0 || gainSlotIndex >= numGainSlots || generation == Generation::none)
        return;
    auto& word = gainSlots[static_cast<std::size_t> (gainSlotIndex)];
    auto current = word.load();
    for (;;)
    {
        const auto stored = GainSlotValue::unpack (current).generation;
        // An equal generation may overwrite, which `publishLinkedGainValues` relies on when it
        // stores its own half again. A slot at 7 takes 7 and 8 but not 6, and a slot at `none`
        // takes any.
        if (stored != generation && stored != Generation::none && ! Generation::isNewer (generation, stored))
            return;
        if (word.compare_exchange_weak (current, GainSlotValue::pack (valueDb, generation)))
            return;
    }
}

void LocalChangeJournal::adoptPeerGain (int gainSlotIndex, float valueDb, Generation::Value peerGeneration) noexcept
{
    if (gainSlotIndex < 0 || gainSlotIndex >= numGainSlots)
        return;
    auto& word = gainSlots[static_cast<std::size_t> (gainSlotIndex)];
    const auto before = word.load();
    if (peerGeneration != Generation::none)
    {
        // May store nothing: a newer local change in the slot beats the peer's generation.
        storeGainSlot (gainSlotIndex, valueDb, peerGeneration);
    }
    else
    {
        auto current = before;
        // A peer value without a generation cannot be ordered, so it replaces only a slot that has
        // none either. The condition is tested again after each failed exchange, in case a local
        // change arrives meanwhile.
        while (GainSlotValue::unpack (current).generation == Generation::none &&
               ! word.compare_exchange_weak (current, GainSlotValue::pack (valueDb, Generation::none)))
        {
        }
    }
    // This side's fields in the block go on offering the old value until they are written again; a peer that
    // takes over the role unnoticed would read them.
    if (word.load() != before)
        markPendingWrite (gainLaneOrder[static_cast<std::size_t> (gainSlotIndex)]);
}

void LocalChangeJournal::holdGainValue (Param gain, float valueDb) noexcept
{
    const int gainSlotIndex = Brennick::gainSlotOf (gain);
    if (gainSlotIndex < 0 || ! std::isfinite (valueDb))
        return;
    auto& word = gainSlots[static_cast<std::size_t> (gainSlotIndex)];
    auto current = word.load();
    // Replaces the value but keeps the generation, so the new value does not count as a newer
    // change. Retrying picks up the generation of a concurrent change.
    while (! word.compare_exchange_weak (current,
                                         GainSlotValue::pack (valueDb, GainSlotValue::unpack (current).generation)))
    {
    }
    markPendingWrite (gain);
}

std::optional<std::uint64_t> LocalChangeJournal::gainSlotValueOf (Param param) const noexcept
{
    const int gainSlotIndex = Brennick::gainSlotOf (param);
    if (gainSlotIndex < 0)
        return std::nullopt;
    return gainSlots[static_cast<std::size_t> (gainSlotIndex)].load();
}

GainSlotValue LocalChangeJournal::gainSlot (int gainSlotIndex) const noexcept
{
    if (gainSlotIndex < 0 || gainSlotIndex >= numGainSlots)
        return {};
    return GainSlotValue::unpack (gainSlots[static_cast<std::size_t> (gainSlotIndex)].load());
}

void LocalChangeJournal::noteLocalGesture (int exchangeIndex, bool begin) noexcept
{
    // Gestures that come from applying the peer's changes are left out; counting them would
    // protect a parameter against the very side that is moving it.
    if (exchangeIndex < 0 || exchangeIndex >= gestureBits || State::currentChangeSource() == State::ChangeSource::IPC)
        return;
    auto& gesture = gestures[static_cast<std::size_t> (exchangeIndex)];
    const auto bit = 1u << exchangeIndex;
    auto depth = gesture.depth.load();
    if (begin)
    {
        // A successful exchange leaves `depth` at the count before the step, which the test below
        // relies on: 0 means that this is the outermost begin. The count stops at its maximum
        // instead of wrapping to 0.
        while (depth != 0xFFFFFFFFu && ! gesture.depth.compare_exchange_weak (depth, depth + 1))
        {
        }
        localGestureMask.fetch_or (bit);
        gesture.endMs.store (0);
        if (depth == 0)
            gesture.startMs.store (stampMs());
    }
    else
    {
        // An end without a begin leaves the count at 0. Going from 2 to 1 keeps the start time,
        // and going from 1 to 0 clears it.
        while (depth != 0 && ! gesture.depth.compare_exchange_weak (depth, depth - 1))
        {
        }
        localGestureMask.fetch_and (~bit);
        gesture.endMs.store (stampMs());
        if (depth == 1)
            gesture.startMs.store (0);
    }
}

Generation::Value LocalChangeJournal::stampTrimChange (Param trim)
{
    // Returns `none` for other parameters, and also without a role, in which case nothing is
    // recorded.
    if (! isTrim (trim) || ! presence.holdsRole())
        return Generation::none;
    const int journalSlot = info (trim).journalSlot;
    const auto timeMs = nowMs();
    auto& entry = slot (journalSlot);
    if (isMessageThread())
    {
        registerLocalChange (journalSlot, timeMs, Generation::none);
    }
    else
    {
        // The slot is filled in here because the caller needs a generation at once and cannot wait
        // for the tick. The write generation is raised later, when the event is registered.
        entry.lastLocalChangeMs.store (timeMs);
        entry.pendingWrite.store (1);
        entry.generation.store (Generation::next (processSwitchCounter));
        events.deliver (IpcEvent::localChange (journalSlot, timeMs, Generation::none));
    }
    return entry.generation.load();
}

bool LocalChangeJournal::isPeerCaughtUp() const noexcept
{
    const auto written = localWriteGen();
    // With nothing written yet there is nothing the peer could have missed.
    return written == Generation::none || hasPeerSeenWrite (written);
}

bool LocalChangeJournal::hasPeerSeenWrite (Generation::Value generation) const noexcept
{
    // The echo counts only while the other role is held; what an absent peer left behind proves
    // nothing.
    return presence.peerHoldsRole() && presence.peerSeenWriteGeneration() >= generation;
}

std::int64_t LocalChangeJournal::lastLocalChangeMs (Param param) const noexcept
{
    const int journalSlot = info (param).journalSlot;
    return journalSlot >= 0 ? slot (journalSlot).lastLocalChangeMs.load() : 0;
}

bool LocalChangeJournal::isRecentLocalEdit (Param param) const noexcept
{
    const int journalSlot = info (param).journalSlot;
    if (journalSlot < 0)
        return false;
    const auto last = slot (journalSlot).lastLocalChangeMs.load();
    // Protection ends early once the peer has seen everything written here, since its values then
    // take this edit into account. A time of 0 means no change since the connect.
    if (last == 0 || isPeerCaughtUp())
        return false;
    const auto window = isLinkOrBypassSlot (journalSlot) ? recentSwitchEditMs : recentEditMs;
    return nowMs() - last < window;
}

bool LocalChangeJournal::isRecentIntake (Param param) const noexcept
{
    const int journalSlot = info (param).journalSlot;
    if (journalSlot < 0)
        return false;
    const auto intake = slot (journalSlot).intakeMicros.load();
    if (intake == 0)
        return false;
    const auto now = nowMicros();
    // A stamp that lies ahead of the clock counts as recent, which also keeps the subtraction from
    // going below zero.
    return now < intake || now - intake < recentIntakeMicros;
}

bool LocalChangeJournal::isGestureProtected (Param param, std::int64_t graceMs) const noexcept
{
    const int index = info (param).exchangeIndex;
    if (index < 0)
        return false;
    const auto& gesture = gestures[static_cast<std::size_t> (index)];
    const auto now = nowMs();
    if ((gestureMask() & (1u << index)) != 0)
    {
        // A gesture that never closes stops protecting a minute after it began.
        const auto start = gesture.startMs.load();
        // A missing start time still protects: `noteLocalGesture` sets the mask bit before it
        // stores the start, so another thread can see the one without the other.
        if (start == 0 || start > now || now - start < openGestureLimitMs)
            return true;
    }
    const auto end = gesture.endMs.load();
    if (end == 0)
        return false;
    // With an end at 1000 and a grace of 300 the protection lasts through 1299. An end of 0 means
    // that no gesture has closed since the last one began.
    return end > now || now - end < graceMs;
}

bool LocalChangeJournal::consumePendingWrite (Param param) noexcept
{
    const int journalSlot = info (param).journalSlot;
    // The exchange hands each mark to one caller. A change that arrives after it sets the mark
    // again and is written the next time.
    return journalSlot >= 0 && slot (journalSlot).pendingWrite.exchange (0) != 0;
}

bool LocalChangeJournal::isPendingWrite (Param param) const noexcept
{
    const int journalSlot = info (param).journalSlot;
    return journalSlot >= 0 && slot (journalSlot).pendingWrite.load() != 0;
}

void LocalChangeJournal::markPendingWrite (Param param) noexcept
{
    if (const int journalSlot = info (param).journalSlot; journalSlot >= 0)
        slot (journalSlot).pendingWrite.store (1);
}

bool LocalChangeJournal::hasPendingWrite() const noexcept
{
    for (const auto& entry : slots)
        if (entry.pendingWrite.load() != 0)
            return true;
    return false;
}

Generation::Value LocalChangeJournal::slotGeneration (int journalSlot) const
{
    if (journalSlot < 0 || journalSlot >= numJournalSlots)
        return Generation::none;
    return slot (journalSlot).generation.load();
}

void LocalChangeJournal::completePendingPairs() noexcept
{
    for (int channel = 0; channel < numGainChannels; ++channel)
    {
        auto completed = pairCompleted (channel);
        // A producer may move the channel on between these reads, so a failed attempt reads the
        // mark afresh. The loop ends when mark and generation agree or this call has made them
        // agree.
        while (completed != pairGeneration (channel) && ! completePair (channel, completed, pairGeneration (channel)))
            completed = pairCompleted (channel);
    }
}

Generation::Value LocalChangeJournal::pairGeneration (int channel) const noexcept
{
    return pairGenerations[static_cast<std::size_t> (channel)].load();
}

Generation::Value LocalChangeJournal::pairCompleted (int channel) const noexcept
{
    return pairCompletions[static_cast<std::size_t> (channel)].load();
}

Generation::Value LocalChangeJournal::lastSeenPeerGeneration (int journalSlot) const noexcept
{
    if (journalSlot < 0 || journalSlot >= numJournalSlots)
        return Generation::none;
    return slot (journalSlot).lastSeenPeerGeneration;
}

void LocalChangeJournal::setLastSeenPeerGeneration (int journalSlot, Generation::Value generation) noexcept
{
    if (journalSlot >= 0 && journalSlot < numJournalSlots)
        slot (journalSlot).lastSeenPeerGeneration = generation;
}

void LocalChangeJournal::forgetPeerGenerations() noexcept
{
    for (auto& entry : slots)
        entry.lastSeenPeerGeneration = Generation::none;
}

void LocalChangeJournal::observePeerGenerations (const PeerSnapshot& snapshot) noexcept
{
    // Raising the counters to what the peer has used makes the next local change newer than
    // anything it sent. With our gain counter at 5 and a peer gain at 9, the next local gain is
    // numbered after 9.
    for (const auto generation : snapshot.gainGenerations)
        Generation::raise (gainCounter, generation);
    raiseUnsigned (processSwitchCounter, snapshot.trimGeneration);
    raiseUnsigned (processSwitchCounter, snapshot.remTrimGeneration);
}

Generation::Value LocalChangeJournal::switchGenerationCounter() noexcept
{
    return processSwitchCounter.load();
}

void LocalChangeJournal::registerLocalChange (int journalSlot, std::int64_t timeMs, Generation::Value generation)
{
    const auto param = paramAtSlot (journalSlot);
    if (journalSlot < 0 || journalSlot >= numJournalSlots)
        return;
    auto& entry = slot (journalSlot);
    entry.lastLocalChangeMs.store (timeMs);
    entry.pendingWrite.store (1);
    // Raised after the pending mark, so a change that counts as written is already marked for
    // sending.
    raiseLocalWriteGen();
    // Any other generation was stored in the slot by whoever delivered the event; drawing another
    // would make one change look like two.
    if (generation == Generation::none)
        entry.generation.store (Generation::next (processSwitchCounter));

    // A role without a peer means nobody receives this gain yet. The guard runs for 1500 ms from
    // the time of the change, not from its registration.
    if (param && isGain (*param) && presence.holdsRole() && ! presence.peerHoldsRole())
        linkHolds.gainGuard = {true, timeMs + LinkHolds::gainGuardMs};
    registerSideEffects (journalSlot, timeMs);
}

void LocalChangeJournal::registerSideEffects (int journalSlot, std::int64_t)
{
    const auto param = paramAtSlot (journalSlot);
    if (! param)
        return;
    // Reads the parameter as it is now, not as it was when the change was posted, so several
    // queued flips of a switch all register its latest state.
    const bool on = currentValue (*param) >= 0.5f;
    switch (*param)
    {
    case Param::stereoLink:
    case Param::midSideLink:
    case Param::swapChannels:
        setExpectedPeerValue (*param, on);
        break;
    case Param::bypass:
        setHoldState (BypassKind::bypass, on);
        break;
    case Param::bypassStereoChain:
        setHoldState (BypassKind::stereoChain, on);
        break;
    case Param::bypassMidSideChain:
        setHoldState (BypassKind::midSideChain, on);
        break;
    case Param::stereoUngroup:
    case Param::midSideUngroup:
        // Only switching ungroup off regroups the stage. Switching it on arms nothing here.
        if (! on)
            onLocalRegroup (*param == Param::stereoUngroup);
        break;
    default:
        break;
    }
}

void LocalChangeJournal::armUngroupEchoHold (bool isStereo, bool expectedUngroup)
{
    // The deadline counts from when the request is performed, so time spent in the queue does not
    // shorten the hold.
    linkHolds.armUngroupEcho (isStereo, expectedUngroup, nowMs());
}

void LocalChangeJournal::setExpectedPeerValue (Param toggle, bool value)
{
    linkHolds.expectPeerValue (toggle, value);
}

void LocalChangeJournal::setHoldState (BypassKind kind, bool value)
{
    linkHolds.expectPeerBypass (kind, value);
}

void LocalChangeJournal::armRegroupHolds (bool stereo, bool midSide)
{
    linkHolds.armRegroup (stereo, midSide, nowMs());
}

void LocalChangeJournal::armRelinkHold()
{
    linkHolds.armRelink (nowMs());
}

void LocalChangeJournal::captureGainBaseline (bool stereo, bool midSide)
{
    // Without a valid snapshot there are no peer gains to compare with later, so the previous
    // baseline stays.
    if (validSnapshot == nullptr)
        return;
    if (stereo)
        captureStageBaseline (0);
    if (midSide)
        captureStageBaseline (2);
}

void LocalChangeJournal::captureStageBaseline (int firstChannel)
{
    // Each stage covers two adjacent channels: stereo starts at 0 and takes 0 and 1, mid-side
    // starts at 2 and takes 2 and 3.
    for (auto channel = static_cast<std::size_t> (firstChannel); channel < static_cast<std::size_t> (firstChannel + 2);
         ++channel)
    {
        // A peer value that is no number leaves its baseline alone, so it never poisons later comparisons.
        if (const auto input = peerGainDb (validSnapshot->inputGainsDb[channel]))
            baseline.inputDb[channel] = *input;
        if (const auto output = peerGainDb (validSnapshot->outputGainsDb[channel]))
            baseline.outputDb[channel] = *output;
    }
}

void LocalChangeJournal::bumpStructureEpoch()
{
    // The listener runs inside this call, after the epoch and its flag are updated, so it may read
    // both.
    ++epoch;
    epochChanged = true;
    if (structureListener)
        structureListener();
}

void LocalChangeJournal::onLocalRegroup (bool isStereo)
{
    // The echo is expected from the regrouped stage alone, while holds and baselines cover both.
    // The epoch comes last, so the structure listener finds the holds and the baseline in place.
    armUngroupEchoHold (isStereo, false);
    armRegroupHolds (true, true);
    captureGainBaseline (true, true);
    bumpStructureEpoch();
}

void LocalChangeJournal::settlePendingPairs (std::int64_t wallClockMs)
{
    for (int channel = 0; channel < numGainChannels; ++channel)
    {
        auto& candidate = pairCandidates[static_cast<std::size_t> (channel)];
        const auto generation = pairGeneration (channel);
        const auto completed = pairCompleted (channel);
        if (generation == Generation::none || generation == completed)
        {
            candidate = {};
            continue;
        }
        // A new generation restarts the wait, so a pair that keeps changing is not settled under
        // way. Only one that has stayed the same for more than `pairSettleMs` is completed without
        // its partner.
        if (candidate.generation != generation)
            candidate = {generation, wallClockMs};
        else if (wallClockMs - candidate.sinceMs > pairSettleMs && completePair (channel, completed, generation))
            candidate = {};
    }
}

void LocalChangeJournal::initGainSlots()
{
    // Starting values carry no generation, so the first change from either side that has one
    // replaces them.
    for (int gainSlotIndex = 0; gainSlotIndex < numGainSlots; ++gainSlotIndex)
        gainSlots[static_cast<std::size_t> (gainSlotIndex)].store (GainSlotValue::pack (
            currentValue (gainLaneOrder[static_cast<std::size_t> (gainSlotIndex)]), Generation::none));
    for (int channel = 0; channel < numGainChannels; ++channel)
    {
        pairGenerations[static_cast<std::size_t> (channel)].store (Generation::none);
        pairCompletions[static_cast<std::size_t> (channel)].store (Generation::none);
        pairCandidates[static_cast<std::size_t> (channel)] = {};
    }
    gainCounter.store (Generation::none);
}

void LocalChangeJournal::resetForConnect()
{
    // Clears what belonged to the previous connection. Gain slots, pair marks and both generation
    // counters are left alone, so numbering continues instead of repeating.
    writeGeneration.store (Generation::none);
    epoch = 0;
    linkHolds.clear();
    for (auto& entry : slots)
    {
        entry.lastLocalChangeMs.store (0);
        entry.intakeMicros.store (0);
        entry.generation.store (Generation::none);
        entry.pendingWrite.store (0);
    }
    // Requests still pending from before the connect would otherwise mark slots and arm holds
    // again at the next drain.
    events.reset();
}

}
