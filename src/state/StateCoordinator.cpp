/*
 * Turns each watched parameter change into its consequences for the linked pair, the shared block,
 * the lanes and the partner gain. A change enters parameterChanged on the thread that made it, is
 * dropped if it is a beaten peer value or a host undo echo, is counted in the pair's records and
 * then goes to handOverLocalChange. The partner is mirrored at once on the message thread;
 * otherwise deferChange posts a job and applyDeferredChange follows the pair's newest revision. A
 * second listener path publishes lanes and forwards gestures, and a timer restores echoes and
 * repairs pairs.
 */
#include "state/StateCoordinator.h"

#include "parameters/MessageThread.h"
#include "parameters/PeerStore.h"
#include "parameters/StateTreeWrites.h"
#include "state/LanePublication.h"
#include "state/ResetToDefault.h"
#include "support/RetirableTimer.h"
#include "support/SupportLog.h"
#include "support/UISettings.h"

#include <cmath>

using Brennick::State::ChangeSource;
using Brennick::State::HostUndoEchoPreStoreGate;
using Brennick::State::LinkedPairs;

namespace
{
using Brennick::Param;

constexpr int timerPeriodMs = 5;
// In normalised units: how far a parameter may lie from the value a callback announces and still
// count as holding it.
constexpr float sameNormalisedValue = 1e-5f;
// Also normalised: an A/B load closer than this to the present value writes nothing.
constexpr float abLoadTolerance = 1e-4f;

/** The 22 parameters whose changes have consequences here; `dummy` and the remote ungroup switches have none. */
constexpr std::array<Param, 22> watchedParams{Param::gainInL,
                                              Param::gainInR,
                                              Param::gainInM,
                                              Param::gainInS,
                                              Param::stereoLink,
                                              Param::midSideLink,
                                              Param::swapChannels,
                                              Param::bypass,
                                              Param::bypassStereoChain,
                                              Param::bypassMidSideChain,
                                              Param::stereoUngroup,
                                              Param::midSideUngroup,
                                              Param::gainOutL,
                                              Param::gainOutR,
                                              Param::gainOutM,
                                              Param::gainOutS,
                                              Param::remStereoLink,
                                              Param::remMidSideLink,
                                              Param::remSwapChannels,
                                              Param::remBypass,
                                              Param::trim,
                                              Param::remTrim};

/** Looks the ID up without allocating: listeners may run on the audio thread. */
std::optional<Param> paramOf (const juce::String& parameterId) noexcept
{
    return Brennick::paramFromId (std::string_view (parameterId.toRawUTF8(), parameterId.getNumBytesAsUTF8()));
}

/** The gate's newest store is this local change: the parameter's value reads now see the stored value. */
void confirmLocalStore (HostUndoEchoPreStoreGate& gate, float value) noexcept
{
    // The word is read once, and that same word is checked and acknowledged, so a store landing in
    // between cannot be confirmed in place of the one examined. A peer's store, a value that is
    // not finite or one too far from the announced value confirms nothing.
    const auto word = gate.valueWord();
    const auto stored = HostUndoEchoPreStoreGate::valueOf (word);
    if (HostUndoEchoPreStoreGate::isLocalStore (word) && std::isfinite (stored) &&
        std::abs (stored - value) <= HostUndoEchoPreStoreGate::closeness)
        gate.acknowledge (word);
}

std::optional<Brennick::State::BypassKind> bypassKindOf (Param param) noexcept
{
    using Brennick::State::BypassKind;
    switch (param)
    {
    case Param::bypass:
        return BypassKind::all;
    case Param::bypassStereoChain:
        return BypassKind::stereoChain;
    case Param::bypassMidSideChain:
        return BypassKind::midSideChain;
    default:
        return std::nullopt;
    }
}

juce::String modeLogLine (bool echoSuppress)
{
    return juce::String ("[hostUndoEcho] mode = ") + (echoSuppress ? "EchoSuppress" : "Standard") +
           " host = " + juce::PluginHostType().getHostDescription();
}
}

StateCoordinator::StateCoordinator (juce::AudioProcessorValueTreeState& state, Brennick::State::CoordinatorLink& link)
    : parameterState (state)
    , ipc (link)
    , pairs (state, link, records, [this] (std::function<void()> job) { return postToMessageThread (std::move (job)); })
    , echoPolicy (
          state, Brennick::UI::UiSettings::getHostUndoEchoSuppress (Brennick::UI::UiSettings::getSettingsFile(), false))
{
    // The gain baseline is taken before any listener is attached, so the first change already has
    // one to be measured against.
    pairs.snapshotGains();
    // Two listeners are attached to each parameter: the tree state's reports real values by ID to
    // parameterChanged, the parameter's own reports normalised values and gestures by index.
    forEachWatched (
        [this] (Param param, juce::RangedAudioParameter& parameter)
        {
            parameterState.addParameterListener (Brennick::parameterId (param), this);
            parameter.addListener (this);
        });

    echoPolicy.recordCurrentValues();
    echoPolicy.setGateEchoMode (echoPolicy.isEchoSuppress());
    Brennick::logSupportLine (modeLogLine (echoPolicy.isEchoSuppress()));

    // Started last, when the members its callback uses are ready. The callback holds a plain
    // pointer to this object, so shutdown has to retire the timer.
    timer = Brennick::RetirableTimer::create (
        [this]
        {
            restorePendingEchoes();
            repairMirroredPairs();
        });
    timer->startTimer (timerPeriodMs);
}

StateCoordinator::~StateCoordinator()
{
    // After an earlier explicit shutdown this returns at once.
    shutdown();
}

void StateCoordinator::shutdown()
{
    // The state goes from 0, running, through 1, shutting down, to 2, done. A failed exchange
    // leaves the value it found in `running`: on 1 the caller waits until the other thread has
    // finished, on 2 there is nothing left to do.
    std::uint8_t running = 0;
    if (! shutdownState.compare_exchange_strong (running, 1))
    {
        if (running == 1)
            shutdownDone.wait (-1);
        return;
    }

    if (timer != nullptr)
    {
        timer->retire();
        Brennick::RetirableTimer::disposeOnMessageThread (std::move (timer));
    }
    // The same walk as in the constructor, so each registration is matched by one removal.
    forEachWatched (
        [this] (Param param, juce::RangedAudioParameter& parameter)
        {
            parameterState.removeParameterListener (Brennick::parameterId (param), this);
            parameter.removeListener (this);
        });
    // Closed after the timer and the listeners are gone, so they no longer post jobs while it
    // drains. A job still in the queue gets no pass afterwards and returns without touching this
    // object.
    lifetimeGate->closeAndDrain();
    echoPolicy.setGateEchoMode (false);
    // Stored before the signal, so that a thread calling from here on sees 2 and does not wait.
    shutdownState.store (2, std::memory_order_release);
    shutdownDone.signal();
}

void StateCoordinator::forEachWatched (const std::function<void (Param, juce::RangedAudioParameter&)>& visit)
{
    for (const auto param : watchedParams)
        if (auto* parameter = parameters.find (param))
            visit (param, *parameter);
}

bool StateCoordinator::isWatched (Param param) noexcept
{
    return std::find (watchedParams.begin(), watchedParams.end(), param) != watchedParams.end();
}

// True means that the job was queued, not that it ran: it is dropped without notice if the gate
// has closed by then.
bool StateCoordinator::postToMessageThread (std::function<void()> job)
{
    return juce::MessageManager::callAsync (
        [gate = lifetimeGate, job = std::move (job)]
        {
            // Held for the whole job, so closeAndDrain can wait for one that is running. It is
            // asked first because the job may hold a pointer to this object.
            const Brennick::CallbackLifetimeGate::Pass pass (*gate);
            if (! pass)
                return;
            try
            {
                job();
            }
            catch (...)
            {
                // A posted job must never take the host's message loop down with it.
            }
        });
}

// The order matters: rejected values leave first, then the change is counted, then its store is
// confirmed, and only then do others hear of it. It may run on the audio thread, so nothing here
// may assume the message thread.
void StateCoordinator::parameterChanged (const juce::String& parameterId, float value)
{
    const auto found = paramOf (parameterId);
    if (! found || ! isWatched (*found))
        return;
    const auto param = *found;
    const auto& context = Brennick::State::currentChangeContext();
    const auto source = context.source;
    const bool programmatic = Brennick::State::isProgrammaticSource (source);
    auto* gate = parameters.storeGate (param);

    // A local store is confirmed only once its change is counted: a mirror that finds the store confirmed then also
    // finds the pair's revision moved on, and gives way to it instead of overwriting it.
    const auto confirm = [&]
    {
        // Peer writes are left out, since only a store made on this side is waiting for
        // confirmation.
        if (gate != nullptr && source != ChangeSource::IPC)
            confirmLocalStore (*gate, value);
    };

    bool countsAsLocal = false;
    if (stopsAsPeerWrite (gate, source, countsAsLocal))
        return;
    // The echo's store is confirmed even though the change goes no further; otherwise a mirror
    // onto this parameter would go on waiting for it.
    if (stopsAsEcho (param, value, source))
        return confirm();
    echoPolicy.recordAcceptedChange (param, value, source);

    const auto gain = recordGainChange (param, value, source, countsAsLocal, gate);
    confirm();
    if (Brennick::isGain (param) && parameters.isUngrouped (param))
        pairs.noteUngroupedMove (param);
    const auto ungroup = Brennick::State::groupRuledBy (param) >= 0
                             ? pairs.onUngroupSwitchChanged (param, value, programmatic)
                             : LinkedPairs::UngroupChange{};

    // Programmatic writes end here: they may move the baseline the pair is measured from, but are
    // neither handed to the link nor mirrored.
    if (programmatic)
    {
        // The mirror and the link's gain applier name the pair's new baseline themselves once their writes stand.
        const bool baselineSetByWriter =
            source == ChangeSource::IPC && (context.mirroringPartner || context.takingPeerGains);
        if (Brennick::isGain (param) && ! baselineSetByWriter)
            pairs.setLastGain (param, value);
        return;
    }
    // Any remaining source ends with the bookkeeping above.
    if (source == ChangeSource::User || source == ChangeSource::Automation)
        handOverLocalChange (param, value, gain, ungroup);
}

/** A value from the peer that lost against a local store has no consequences at all. */
bool StateCoordinator::stopsAsPeerWrite (const HostUndoEchoPreStoreGate* gate, ChangeSource source,
                                         bool& countsAsLocal) const
{
    if (source != ChangeSource::IPC || gate == nullptr)
        return false;
    using Brennick::State::PeerStoreStatus;
    // A peer value that was superseded or refused is not in force, so acting on it would spread a
    // value the parameter does not hold.
    const auto status = Brennick::State::peerStoreStatus (*gate);
    if (status == PeerStoreStatus::superseded || status == PeerStoreStatus::refused)
        return true;
    const auto* frame = Brennick::State::currentChangeContext().peerStoreFrame;
    // Both are needed: the peer's store still holds, and its frame asked to be treated as a local
    // edit.
    countsAsLocal = status == PeerStoreStatus::holding && frame != nullptr && frame->countsAsLocalEdit;
    return false;
}

/** Off the message thread an echo is only marked for the timer; on it, it is undone at once. */
bool StateCoordinator::stopsAsEcho (Param param, float value, ChangeSource source)
{
    if (Brennick::State::isOffMessageThread())
        return echoPolicy.markEchoRestorePending (param, value, source);
    return echoPolicy.filterHostUndoEcho (param, value, source);
}

StateCoordinator::GainBookkeeping StateCoordinator::recordGainChange (Param param, float value, ChangeSource source,
                                                                      bool countsAsLocal,
                                                                      HostUndoEchoPreStoreGate* gate)
{
    GainBookkeeping gain;
    // Together with the mirror's own writes, other parameters and suppressed echoes, a plain peer
    // value leaves the record untouched. Counting a mirror write would advance the revision and
    // make the very change it completes look stale.
    const bool peerValue = source == ChangeSource::IPC && ! countsAsLocal;
    if (Brennick::State::currentChangeContext().mirroringPartner || ! Brennick::isGain (param) ||
        source == ChangeSource::EchoSuppressed || peerValue)
        return gain;

    // Left before a revision is drawn, so the partner's newer change stays current and its mirror
    // still runs.
    if (countsAsLocal && partnerMovedSincePeerValue (param))
        return gain;
    gain.pair = Brennick::State::pairIndexOf (param);
    // Drawing the revision is what makes waiting jobs of this pair out of date: they compare
    // theirs with it before they mirror.
    gain.revision = records.nextRevision (gain.pair);
    // A programmatic write gets a revision, which stops older mirrors, but no generation, and it
    // is not recorded as a change to follow.
    if (Brennick::State::isProgrammaticSource (source))
        return gain;

    const bool linked = ipc.hasSharedBlock() && ! parameters.isUngrouped (param);
    gain.generation = ipc.publishGainValue (Brennick::parameterId (param), value, linked);
    // Ties the link's generation to the revision, so that a later mirror or acknowledgement can
    // name the same change on both sides.
    records.recordGeneration (gain.pair, gain.revision, gain.generation);
    if (gate != nullptr)
        gate->raiseSeenStoreCount (gate->localStoreCount());
    // Value, source and reset flag are stored under the revision because a deferred job, possibly
    // posted for an older change, reads them back from the records.
    records.recordGainValue (Brennick::State::gainIndexOf (param), gain.revision, value);
    records.recordChange (gain.pair, gain.revision, Brennick::State::isOutGain (param), source,
                          Brennick::State::resetToDefaultInProgress.load());
    return gain;
}

/** A peer value that counts as a local edit makes the pair's waiting changes stale, unless a host store of the
    partner has landed since the value was taken: that store is still on its way to its listeners, or it is the
    pair's newest change, under a generation newer than the peer's. */
bool StateCoordinator::partnerMovedSincePeerValue (Param param) const
{
    const auto* frame = Brennick::State::currentChangeContext().peerStoreFrame;
    const auto partner = Brennick::State::partnerOf (param);
    if (frame == nullptr || ! partner)
        return false;
    const auto* gate = parameters.storeGate (*partner);
    if (gate != nullptr && Brennick::State::hasUnconfirmedLocalStore (*gate))
        return true;
    const auto newest = records.newestChange (Brennick::State::pairIndexOf (param));
    const auto peerGeneration = static_cast<std::uint32_t> (frame->generation);
    // The signed difference keeps the order across a wrap of the counter: 2 against 0xffffffff
    // gives 3, so 2 is newer. A peer generation of 0 offers nothing to compare with.
    return newest && newest->gain == *partner && peerGeneration != 0 &&
           static_cast<std::int32_t> (newest->generation - peerGeneration) > 0;
}

/** A User or Automation change: the link, the lanes, the switch states and the partner hear of it. */
void StateCoordinator::handOverLocalChange (Param param, float value, const GainBookkeeping& gain,
                                            const LinkedPairs::UngroupChange& ungroup)
{
    // Comes before the mirroring check, so it also happens for a switch written while a partner is
    // being mirrored.
    if (ungroup.turnedOff)
        pairs.republishUnarmedPairs (ungroup);
    // The mirror's write of the partner stops here; handing it over would mirror it back onto the
    // gain it came from.
    if (Brennick::State::currentChangeContext().mirroringPartner)
        return;

    const auto& id = Brennick::parameterId (param);
    // Sampled once, so that the bypass, the lanes and the mirror of this change carry the same
    // timeline position.
    const auto position = currentTimelinePosition();
    const bool offThread = Brennick::State::isOffMessageThread();
    const bool on = value >= Brennick::State::switchThreshold;

    // A gain that recordGainChange published already has its generation; announcing it again would
    // give one change two.
    if (gain.generation == 0)
        ipc.onLocalParameterChangedNewGeneration (id);
    if (const auto kind = bypassKindOf (param))
        Brennick::State::publishBypassChange (ipc, *kind, on, position);

    const bool groupedGain = Brennick::isGain (param) && ! parameters.isUngrouped (param);
    // Off the message thread the deferred change publishes a grouped gain's lane, with its partner's.
    if ((groupedGain || Brennick::State::isTrim (param)) && ipc.hasSharedBlock() && ! (groupedGain && offThread))
        Brennick::State::publishLaneChange (ipc, param, Brennick::State::laneGainOf (value), position);

    if (ungroup.turnedOff)
    {
        // Only the group number is captured, since `ungroup` refers to a local of the caller that
        // is gone when the job runs.
        if (offThread)
            postToMessageThread ([this, group = ungroup.group] { finishUngroupOff (group); });
        else
            finishUngroupOff (ungroup.group);
    }
    publishSwitchState (param, on);

    // Source and reset flag are copied now: the scope that set them will have ended by the time a
    // deferred job runs.
    const DeferredChange change{param,
                                value,
                                Brennick::State::currentChangeSource(),
                                Brennick::State::resetToDefaultInProgress.load(),
                                position,
                                gain.pair,
                                gain.revision,
                                gain.generation};
    if (offThread || partnerStoreInFlight (change))
        deferChange (change);
    else
        pairs.propagateToPartner (
            {param, value, change.reset, position, true, gain.pair, gain.revision, gain.generation});
}

/** A host thread's store of the partner has landed but its listeners have not yet recorded it. That store is the
    pair's newer change: the mirror waits for it, and then follows whichever change of the pair is newest. The wait
    is bounded, in case a store is never announced. */
bool StateCoordinator::partnerStoreInFlight (const DeferredChange& change) const
{
    constexpr int maxDeferrals = 64;
    // A parameter without a pair has no partner store to wait for. After 64 deferrals the answer
    // is false even if the store is still unconfirmed, and the change goes ahead.
    if (change.pair < 0 || change.deferrals >= maxDeferrals)
        return false;
    const auto partner = Brennick::State::partnerOf (change.param);
    const auto* gate = partner ? parameters.storeGate (*partner) : nullptr;
    return gate != nullptr && Brennick::State::hasUnconfirmedLocalStore (*gate);
}

void StateCoordinator::publishSwitchState (Param param, bool on)
{
    switch (param)
    {
    case Param::bypass:
        ipc.publishBypass (on);
        break;
    case Param::swapChannels:
        ipc.publishSwapChannels (on);
        break;
    case Param::bypassStereoChain:
        ipc.publishStereoChainBypass (on);
        break;
    case Param::bypassMidSideChain:
        ipc.publishMidSideChainBypass (on);
        break;
    default:
        break;
    }
}

/** Regrouping by hand: the link switches and their twins agree again, and the baseline starts afresh. */
void StateCoordinator::finishUngroupOff (int group)
{
    pairs.mergeLinkWithRemote (group);
    pairs.snapshotGains();
}

void StateCoordinator::deferChange (const DeferredChange& change)
{
    // For a gain one job per pair is enough: it applies the pair's newest change when it runs.
    if (change.pair >= 0 && ! records.claimDeferred (change.pair))
        return;
    // Success ends it, and so does a failed post of a change without a pair, for which there is no
    // partner value to send.
    if (postToMessageThread ([this, change] { applyDeferredChange (change); }) || change.pair < 0)
        return;

    // The claim has to be given back, or deferChange would turn away later changes of this pair.
    // With no job to do the mirroring, both gains are published as they stand, under the change's
    // generation.
    records.releaseDeferred (change.pair);
    if (const auto partner = Brennick::State::partnerOf (change.param))
        ipc.publishLinkedGainValues (Brennick::parameterId (change.param), change.valueDb,
                                     Brennick::parameterId (*partner), parameters.realValue (*partner),
                                     change.generation);
}

// Runs on the message thread. The change is taken by value because it may be rewritten to the
// pair's newest one before it is applied.
void StateCoordinator::applyDeferredChange (DeferredChange change)
{
    if (change.pair >= 0)
    {
        // Released before the records are read: a change counted after this point can post its own
        // job, whereas a later release would let one slip between the read and the release.
        records.releaseDeferred (change.pair);
        // Example: a job posted for the left gain at revision 7 finds the pair at 9, set by the
        // right gain. It takes over the right gain's value, source, reset flag and generation, and
        // mirrors onto the left.
        if (records.revision (change.pair) != change.revision)
        {
            const auto newest = records.newestChange (change.pair);
            if (newest)
            {
                change.param = newest->gain;
                change.valueDb = newest->valueDb;
                change.generation = newest->generation;
                change.source = newest->source;
                change.reset = newest->reset;
                change.revision = newest->revision;
            }
        }
    }

    if (partnerStoreInFlight (change))
    {
        // The count travels with the change and is not reset when a newer one is adopted, which
        // keeps the waiting bounded.
        ++change.deferrals;
        deferChange (change);
        return;
    }

    // Reads the revision anew at each call, because a host thread can count a change between two
    // steps. It is asked again after the lane is published, just before the mirror.
    const auto current = [&] { return change.pair < 0 || records.revision (change.pair) == change.revision; };
    bool handedOver = false;
    if (current())
    {
        // Restores the source the change was made under, so that whatever the mirror triggers sees
        // that and not the message thread's own context.
        const Brennick::State::ScopedChangeSource scope (change.source);
        if (change.pair >= 0 && ipc.hasSharedBlock() && ! parameters.isUngrouped (change.param))
        {
            // The job runs later than the change, so the lane and the mirror use the timeline
            // position of this moment.
            change.position = currentTimelinePosition();
            Brennick::State::publishLaneChange (ipc, change.param, Brennick::State::laneGainOf (change.valueDb),
                                                change.position);
        }
        if (current())
        {
            pairs.propagateToPartner ({change.param, change.valueDb, change.reset, change.position, true, change.pair,
                                       change.revision, change.generation});
            handedOver = true;
        }
    }
    // A partner store that landed while the mirror ran refused it: follow the pair's newest change once it is known.
    if (handedOver && partnerStoreInFlight (change))
    {
        ++change.deferrals;
        deferChange (change);
        return;
    }
    // A newer change of the pair that is still on its way completes the pair itself, under its own generation.
    if (! handedOver && change.generation != 0 && ! pairs.isPairChangeInFlight (change.param))
        ipc.acknowledgeGain (Brennick::parameterId (change.param), change.generation);
}

void StateCoordinator::parameterValueChanged (int parameterIndex, float newValue)
{
    // Any thread may call this. It handles what the tree state's listener does not: stores of an
    // unchanged value, and lanes published without waiting for a deferred job.
    if (parameterIndex < 0 || parameterIndex >= Brennick::numParams)
        return;
    // Relies on the processor adding its parameters in the order of the enumeration.
    const auto param = static_cast<Param> (parameterIndex);
    const auto& context = Brennick::State::currentChangeContext();
    auto* parameter = parameters.find (param);
    if (! isWatched (param) || parameter == nullptr || Brennick::State::isProgrammaticSource (context.source))
        return;

    // A store of the value the framework already held reaches no value listener: it is confirmed here.
    if (auto* gate = Brennick::State::storeGateOf (parameter);
        gate != nullptr && context.source != ChangeSource::IPC &&
        std::abs (parameters.rawValue (param) - parameter->convertFrom0to1 (newValue)) <= 1.0e-4f)
        confirmLocalStore (*gate, parameter->convertFrom0to1 (newValue));

    // Reads what the parameter holds now, not what the callback announced.
    const auto value = parameter->convertFrom0to1 (parameter->getValue());
    // A value about to be put back must not reach the lanes first.
    if (! Brennick::State::isOffMessageThread() && echoPolicy.wouldRejectHostUndoEcho (param, value, context.source))
        return;
    // When the two differ by more than 1e-5 a later write has already replaced the announced
    // value, and publishing would put an outdated point on the lane.
    if (context.reconcilingReplay || std::abs (parameter->getValue() - newValue) > sameNormalisedValue)
        return;

    publishLanesFor (param, value, Brennick::State::resetToDefaultInProgress.load(), currentTimelinePosition());
    if (Brennick::State::isTrim (param))
        ipc.publishTrimStateImmediate (Brennick::parameterId (param), value);
}

void StateCoordinator::publishLanesFor (Param param, float valueDb, bool reset, std::int64_t position)
{
    // Without a shared block there are no lanes. An ungrouped gain publishes nothing here either.
    if (! ipc.hasSharedBlock())
        return;
    if (Brennick::isGain (param) && ! parameters.isUngrouped (param))
    {
        // A grouped gain writes both lanes at one position, the partner's from the value the
        // mirror will give it, so the two do not drift apart until the partner itself moves. This
        // needs every gain to have a partner, since the result of partnerOf is used unchecked.
        Brennick::State::publishLaneChange (ipc, param, Brennick::State::laneGainOf (valueDb), position);
        Brennick::State::publishLaneChange (ipc, *Brennick::State::partnerOf (param),
                                            Brennick::State::laneGainOf (pairs.mirroredValue (param, valueDb, reset)),
                                            position);
    }
    else if (Brennick::State::isTrim (param))
        Brennick::State::publishLaneChange (ipc, param, Brennick::State::laneGainOf (valueDb), position);
}

void StateCoordinator::parameterGestureChanged (int parameterIndex, bool starting)
{
    const auto& context = Brennick::State::currentChangeContext();
    const auto source = context.source;
    if (source == ChangeSource::AbLoad || source == ChangeSource::PresetLoad || source == ChangeSource::UndoReplay)
        return;
    // The link mirrors the peer's gestures under IPC, partners included: they are the peer's, not local ones, and
    // must neither protect local values nor move the lanes.
    if (source == ChangeSource::IPC || parameterIndex < 0 || parameterIndex >= Brennick::numParams)
        return;
    const auto param = static_cast<Param> (parameterIndex);
    const auto exchangeIndex = Brennick::info (param).exchangeIndex;
    // A negative exchange index marks a parameter the link does not carry; past this check the
    // index is also usable as a shift count.
    if (! isWatched (param) || exchangeIndex < 0)
        return;

    // The link hears of forwarded gestures too, so the partner counts as held as well. The return
    // that follows keeps the partner from forwarding the gesture back.
    ipc.noteLocalGesture (exchangeIndex, starting);
    if (context.forwardingGesture)
        return;

    const bool grouped = ! parameters.isUngrouped (param);
    // A touch publishes the value held at that moment, before the first move arrives.
    if (starting && ipc.hasSharedBlock() && ((Brennick::isGain (param) && grouped) || Brennick::State::isTrim (param)))
        publishLanesFor (param, parameters.realValue (param), false, currentTimelinePosition());

    // One bit per exchanged parameter in a 32-bit mask, so exchange indices have to stay below 32.
    const auto bit = 1u << exchangeIndex;
    // The fetch calls return the old mask, so only the first start and the matching end pass:
    // index 3 uses bit 8, a start turns 0 into 8 and is forwarded, a second start finds 8 and is
    // not. The end does not ask whether the pair is still grouped, so ungrouping during a drag
    // cannot leave the partner's gesture open.
    const bool changed = starting ? ipc.hasSharedBlock() && grouped && (forwardedGestureMask.fetch_or (bit) & bit) == 0
                                  : (forwardedGestureMask.fetch_and (~bit) & bit) != 0;
    if (! changed)
        return;
    // Telling the partner's listeners and the host is message-thread work.
    if (Brennick::State::isOffMessageThread())
        postToMessageThread ([this, param, starting] { forwardGesture (param, starting); });
    else
        forwardGesture (param, starting);
}

void StateCoordinator::forwardGesture (Param param, bool starting)
{
    const auto partner = Brennick::State::partnerOf (param);
    auto* parameter = partner ? parameters.find (*partner) : nullptr;
    if (parameter == nullptr)
        return;
    // Seen by parameterGestureChanged when the calls below come back through the partner's
    // listeners.
    const Brennick::State::ScopedContextFlag forwarding (&Brennick::State::ChangeContext::forwardingGesture, true);
    if (starting)
        parameter->beginChangeGesture();
    else
        parameter->endChangeGesture();
}

// Returns whether a value was written: false for an unknown ID or a value already within the
// tolerance.
bool StateCoordinator::applyAbLoadValue (const juce::String& parameterId, float realValue, bool noteAsLocalChange)
{
    const auto param = paramOf (parameterId);
    auto* parameter = param ? parameters.find (*param) : nullptr;
    if (parameter == nullptr)
        return false;
    const auto target = parameter->convertTo0to1 (realValue);
    if (std::abs (parameter->getValue() - target) <= abLoadTolerance)
        return false;
    {
        // The scope covers both writes, so listeners called from within them see an A/B load. It
        // ends before the link is told of the change below.
        const Brennick::State::ScopedChangeSource scope (ChangeSource::AbLoad);
        parameter->setValueNotifyingHost (target);
        // Written at once instead of waiting for the framework's timer to copy the value into the
        // tree. Converting back from the normalised target stores the value as the range clamps
        // and snaps it, not as it was passed in.
        Brennick::State::setParameterValueInStateTree (parameterState, parameterId,
                                                       parameter->convertFrom0to1 (target));
    }
    if (noteAsLocalChange)
    {
        ipc.onLocalParameterChanged (parameterId);
        ipc.forceFullFlush();
    }
    return true;
}

// This and the next functions accept parameter IDs and pass on to the members that work with
// Param. An ID that is not known gives -1, false or an empty string, or does nothing.
int StateCoordinator::echoTrackedIndex (const juce::String& parameterId) noexcept
{
    const auto param = paramOf (parameterId);
    return param ? Brennick::State::HostUndoEchoPolicy::echoTrackedIndex (*param) : -1;
}

void StateCoordinator::recordAuthoritativeValue (const juce::String& parameterId, float realValue)
{
    if (const auto param = paramOf (parameterId))
        echoPolicy.recordAuthoritativeValue (*param, realValue);
}

bool StateCoordinator::filterHostUndoEcho (const juce::String& parameterId, float realValue, ChangeSource source)
{
    const auto param = paramOf (parameterId);
    return param && echoPolicy.filterHostUndoEcho (*param, realValue, source);
}

bool StateCoordinator::wouldRejectHostUndoEcho (const juce::String& parameterId, float realValue,
                                                ChangeSource source) const
{
    const auto param = paramOf (parameterId);
    return param && echoPolicy.wouldRejectHostUndoEcho (*param, realValue, source);
}

bool StateCoordinator::markEchoRestorePending (const juce::String& parameterId, float realValue, ChangeSource source)
{
    const auto param = paramOf (parameterId);
    return param && echoPolicy.markEchoRestorePending (*param, realValue, source);
}

juce::String StateCoordinator::getPartnerParameterId (const juce::String& parameterId)
{
    const auto param = paramOf (parameterId);
    const auto partner = param ? Brennick::State::partnerOf (*param) : std::nullopt;
    return partner ? Brennick::parameterId (*partner) : juce::String();
}

bool StateCoordinator::isPairUngrouped (const juce::String& parameterId) const
{
    const auto param = paramOf (parameterId);
    // An unknown ID reads as grouped, so the answer is only meaningful for a real parameter.
    return param && parameters.isUngrouped (*param);
}

bool StateCoordinator::isPairChangeInFlight (Param gain) const
{
    return pairs.isPairChangeInFlight (gain);
}

// Pair, revision and generation have to belong to the same recorded change, as recordGainChange
// hands them out.
void StateCoordinator::propagateToPartner (const juce::String& parameterId, float realValue, bool reset,
                                           std::int64_t position, bool publishLanes, int pair, std::uint64_t revision,
                                           std::uint32_t generation)
{
    if (const auto param = paramOf (parameterId))
        pairs.propagateToPartner ({*param, realValue, reset, position, publishLanes, pair, revision, generation});
}
