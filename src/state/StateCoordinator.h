#pragma once

#include "state/CallbackLifetimeGate.h"
#include "state/CoordinatorLink.h"
#include "state/HostUndoEchoPolicy.h"
#include "state/LinkedPairs.h"
#include "state/PairChangeRecords.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace Brennick
{
class RetirableTimer;
}

/** Turns every change of an instance's synchronised parameters into its consequences: classifies it by the writing
    thread's change source, lets the host-undo echo policy undo it, keeps the pair revisions and generations with
    which posted work recognises that it went stale, hands local edits to the instance link and moves the partner of
    a linked pair. A 5 ms timer performs the pending echo restores and the pair repairs.

    Listeners run on whatever thread writes a parameter. Off the message thread only atomics change and the link's
    lock-free entry points are called; anything that writes another parameter or the state tree is posted to the
    message thread, for gains one job per pair at a time (the job picks up the pair's newest change). Nothing there
    logs or notifies a listener.
    [message] construction, `shutdown` and the operations marked so; listeners [any]. */
class StateCoordinator final : private juce::AudioProcessorValueTreeState::Listener,
                               private juce::AudioProcessorParameter::Listener
{
public:
    using Param = Brennick::Param;
    using ChangeSource = Brennick::State::ChangeSource;

    /** Starts in the mode the user's settings file holds, listening and with its timer running. */
    StateCoordinator (juce::AudioProcessorValueTreeState& parameterState, Brennick::State::CoordinatorLink& ipc);
    ~StateCoordinator() override;

    StateCoordinator (const StateCoordinator&) = delete;
    StateCoordinator& operator= (const StateCoordinator&) = delete;

    /** [any but a callback of this coordinator] Idempotent. When it returns, no timer tick and no posted job of
        this coordinator runs any more, the listeners are gone and the store gates are back in Standard mode. */
    void shutdown();

    /** [any] Every gain's current value becomes the baseline of the mirror rule. */
    void snapshotGains() { pairs.snapshotGains(); }

    /** [message] The A/B recall's write: sets the value under AbLoad when it differs, and on request tells the link
        of a local change and asks for a full flush. True when it wrote. */
    bool applyAbLoadValue (const juce::String& parameterId, float realValue, bool noteAsLocalChange);

    /** [any] The position handed to every lane and flag publication: the link's, on the pair's shared timeline. */
    std::int64_t currentTimelinePosition() const noexcept { return ipc.timelinePosition(); }

    // Host-undo echo policy.
    void setGateEchoMode (bool on) { echoPolicy.setGateEchoMode (on); }
    void setHostUndoEchoMode (bool on) { echoPolicy.setHostUndoEchoMode (on); }
    bool isHostUndoEchoSuppressed() const noexcept { return echoPolicy.isEchoSuppress(); }
    static int echoTrackedIndex (const juce::String& parameterId) noexcept;
    void recordAuthoritativeValue (const juce::String& parameterId, float realValue);
    bool filterHostUndoEcho (const juce::String& parameterId, float realValue, ChangeSource source);
    bool wouldRejectHostUndoEcho (const juce::String& parameterId, float realValue, ChangeSource source) const;
    bool markEchoRestorePending (const juce::String& parameterId, float realValue, ChangeSource source);
    void restorePendingEchoes() { echoPolicy.restorePendingEchoes(); }
    std::uint32_t restoreCount() const noexcept { return echoPolicy.restoreCount(); }

    // Linked pairs.
    static juce::String getPartnerParameterId (const juce::String& parameterId);
    bool isPairUngrouped (const juce::String& parameterId) const;
    /** [message] With pair -1 the partner follows the parameter's current value (the replay reconciliation). */
    void propagateToPartner (const juce::String& parameterId, float realValue, bool reset, std::int64_t position,
                             bool publishLanes, int pair, std::uint64_t revision, std::uint32_t generation);
    void repairMirroredPairs() { pairs.repairMirroredPairs(); }
    /** [message] A gain's value taken from the linked instance is the mirror's baseline from now on. */
    void followPeerGain (Param gain, float valueDb) { pairs.setLastGain (gain, valueDb); }
    /** [message] A local change of the gain's pair has not yet moved its partner: a store whose listeners have not
        run, or a change waiting for the message thread. */
    bool isPairChangeInFlight (Param gain) const;
    void mergeLinkWithRemote (bool midSide) { pairs.mergeLinkWithRemote (midSide ? 1 : 0); }

private:
    struct DeferredChange
    {
        Param param;
        float valueDb;
        ChangeSource source;
        bool reset;
        std::int64_t position;
        int pair;
        std::uint64_t revision;
        std::uint32_t generation;
        int deferrals = 0; ///< times the mirror waited for a partner store still on its way to the listeners
    };

    struct GainBookkeeping
    {
        int pair = -1;
        std::uint64_t revision = 0;
        std::uint32_t generation = 0;
    };

    void parameterChanged (const juce::String& parameterId, float newValue) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    bool stopsAsPeerWrite (const Brennick::State::HostUndoEchoPreStoreGate* gate, ChangeSource source,
                           bool& countsAsLocal) const;
    bool stopsAsEcho (Param param, float value, ChangeSource source);
    GainBookkeeping recordGainChange (Param param, float value, ChangeSource source, bool countsAsLocal,
                                      Brennick::State::HostUndoEchoPreStoreGate* gate);
    bool partnerMovedSincePeerValue (Param param) const;
    void handOverLocalChange (Param param, float value, const GainBookkeeping& gain,
                              const Brennick::State::LinkedPairs::UngroupChange& ungroup);
    void publishSwitchState (Param param, bool on);
    void finishUngroupOff (int group);
    void deferChange (const DeferredChange& change);
    bool partnerStoreInFlight (const DeferredChange& change) const;
    void applyDeferredChange (DeferredChange change);
    void publishLanesFor (Param param, float valueDb, bool reset, std::int64_t position);
    void forwardGesture (Param param, bool starting);

    /** [any] Runs the job on the message thread unless this coordinator has shut down first. */
    bool postToMessageThread (std::function<void()> job);
    void forEachWatched (const std::function<void (Param, juce::RangedAudioParameter&)>& visit);
    static bool isWatched (Param param) noexcept;

    juce::AudioProcessorValueTreeState& parameterState;
    Brennick::State::CoordinatorLink& ipc;
    std::atomic<std::uint32_t> forwardedGestureMask{0};
    std::shared_ptr<Brennick::RetirableTimer> timer;
    std::shared_ptr<Brennick::CallbackLifetimeGate> lifetimeGate = std::make_shared<Brennick::CallbackLifetimeGate>();
    Brennick::State::PairChangeRecords records;
    Brennick::State::LinkedPairs pairs;
    Brennick::State::HostUndoEchoPolicy echoPolicy;
    Brennick::State::ParameterAccess parameters{parameterState};
    std::atomic<std::uint8_t> shutdownState{0};
    juce::WaitableEvent shutdownDone{true};
};
