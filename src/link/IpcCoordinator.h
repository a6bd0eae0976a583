#pragma once

#include "link/LinkRole.h"
#include "link/control/BlockAccess.h"
#include "link/control/ConnectBackoff.h"
#include "link/control/ConnectionStatus.h"
#include "link/control/GroupOccupancy.h"
#include "link/control/LocalChangeJournal.h"
#include "link/control/PeerFlagsApplier.h"
#include "link/control/PeerGainApplier.h"
#include "link/control/PeerLivenessTracker.h"
#include "link/control/PresetExchange.h"
#include "link/control/RoleClaim.h"
#include "link/control/SeqlockExhaustion.h"
#include "link/control/StateExchange.h"
#include "support/Clock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace Brennick
{
class RetirableTimer;
}

/** One instance's end of the instance link: it joins a group's shared block, holds one of its two roles, and runs
    the 5 ms link tick that exchanges state with the peer.

    The coordinator wires small collaborators that own their data: the mapping and its in-flight guard
    (`blockAccess`), the role claim (`roles`), the journal of local changes (`changes`), the state exchange
    (`exchange`), the appliers of the peer's gains and flags, the peer's liveness and the connection status. It is
    built and destroyed on the message thread.

    Threads. The link's control operations (connect, disconnect, shutdown, the tick, the role claim, the occupancy
    and preset calls) run on the message thread, or on a host thread that calls prepare, restore or destroy
    there: such calls take the link's control lock, and a tick that finds the lock taken skips its turn, so the two
    never race. [message] marks them below. The audio thread reaches the block only through a `BlockLease`.
    [any] marks what every thread may call. */
class alignas (128) IpcCoordinator
{
public:
    using PresetSharedState = Brennick::PresetSharedState;
    using GroupOccupancy = Brennick::GroupOccupancy;
    using PresetListener = std::function<void (const PresetSharedState&)>;

    static constexpr int tickIntervalMs = 5;
    /** How long after a connect a preferred role that was not free may still be taken or traded for. */
    static constexpr std::chrono::milliseconds wantedRoleWindow{5000};

    /** [message] Unconnected; nothing is mapped and no tick runs. `clock` must outlive the coordinator. */
    explicit IpcCoordinator (juce::AudioProcessorValueTreeState& parameters,
                             const Brennick::Clock& clock = Brennick::Clock::system());
    ~IpcCoordinator();

    IpcCoordinator (const IpcCoordinator&) = delete;
    IpcCoordinator& operator= (const IpcCoordinator&) = delete;

    /** [message] Leaves the current group, then joins group 1-26 ("A"-"Z") with a preference for `preferred`.
        Group 0 chooses a group (the first one half-filled, else the first empty one, else "A"; always "A" in the
        standalone application) when no role is preferred, and stays unconnected otherwise. A failed connect is
        logged once and tried again by `retryFailedConnect`, with back-off. Does nothing once shut down. */
    void connectToGroup (std::uint8_t group, Brennick::LinkRole preferred);

    /** [message] Leaves the group: the tick stops, the block is withdrawn from the audio thread, the role is given
        back and the block unmapped (or, while a lease is still held, unmapped later). Safe when unconnected. */
    void disconnect();

    /** [message] Disconnects for good: later connects do nothing. `beginShutdown` is its first half. */
    void beginShutdown();
    void shutdown();

    /** [message] One link tick: what other threads queued is registered, a role is claimed while none is held,
        the peer's state is read, this instance's state written and the peer's changes applied. The tick timer calls
        it every 5 ms while connected; tests call it directly. */
    void tick();
    /** [message] What leaving on a host's thread left for the message thread, connected or not: the peer's
        gestures still open are ended, and a block the audio thread was still inside is closed once it has left. */
    void finishDeparture();

    /** [message] Connects again to the group of a failed connect once its back-off has passed. True when it tried. */
    bool retryFailedConnect();

    /** [any] A failed connect waits for its next attempt. */
    bool isBackingOff() const noexcept { return backingOff.load (std::memory_order_acquire); }

    /** [any] */
    Brennick::LinkRole role() const noexcept { return claim.role(); }
    std::uint8_t group() const noexcept { return joinedGroup.load (std::memory_order_acquire); }
    bool isConnected() const noexcept { return connected.load (std::memory_order_acquire); }
    bool hasMappedBlock() const noexcept { return blocks.published() != nullptr; }
    Brennick::Enums::ConnectionState connectionState() const noexcept { return status.current(); }

    /** [any] The block as the audio thread finds it: take a `BlockLease` on it. */
    Brennick::BlockAccess& blockAccess() noexcept { return blocks; }

    /** [message] The role a saved state should name: a restored role that is still being waited for, else the
        role held; none when no role is held. */
    Brennick::LinkRole roleToSave() const noexcept;

    /** [any] The rounded sample rate and the block size (negative as 0); the next write is a full flush. */
    void setAudioFormat (double sampleRate, int blockSize) noexcept;
    /** [any] The host renders offline: the peer's heartbeats do not age meanwhile. */
    void setNonRealtime (bool offline) noexcept { nonRealtime.store (offline, std::memory_order_release); }

    /** [message] The processor's 100 ms tick; the link tick publishes it as the system heartbeat. */
    void advanceSystemHeartbeat() noexcept { systemHeartbeat.fetch_add (1, std::memory_order_acq_rel); }

    /** [any] The link's clock in milliseconds. */
    std::int64_t monotonicMillis() const noexcept { return clock.nowMs(); }

    /** [any] The next write republishes every field and the appliers take every peer value again. */
    void requestFullFlush() noexcept { changeJournal.forceFullFlush.store (true, std::memory_order_release); }
    bool isFullFlushRequested() const noexcept { return changeJournal.forceFullFlush.load (std::memory_order_acquire); }

    /** [any] The journal of this instance's changes: its intake operations are the link's entry points for the
        state coordinator. */
    Brennick::LocalChangeJournal& changes() noexcept { return changeJournal; }
    const Brennick::LocalChangeJournal& changes() const noexcept { return changeJournal; }

    /** [any] Writes `trim` or `remTrim` with a new generation into the block at once, so the peer need not wait
        for the tick; the tick's writer sends it again. Nothing without a role. Lock-free and bounded: a main word
        that stays busy gives up, marked for the support log. */
    void publishTrimStateImmediate (Brennick::Param trim, float valueDb);

    /** [audio] The block at `position` of `numSamples` samples has begun: the position that follows it is the
        present one on the pair's timeline. */
    void setTimelinePosition (std::int64_t position, int numSamples) noexcept;
    /** [any] In samples. */
    std::int64_t timelinePosition() const noexcept { return timeline.load (std::memory_order_relaxed); }

    /** [audio] After every block: this role's audio heartbeat becomes `blockCount`, published with the format, so
        that the peer sees this instance play. Nothing without a block or a role. Wait-free. */
    void publishAudioHeartbeat (std::uint32_t blockCount) noexcept;

    /** [message] Groups "A" to "Z": while connected only the own group is looked at, and the others read empty. */
    std::array<GroupOccupancy, Brennick::groupCount> getGroupOccupancy();
    GroupOccupancy probeGroup (int group);

    /** [message] Stores the preset the pair shows and, with a role held, writes it into the block. */
    void publishPresetState (const PresetSharedState& state);
    /** [message] Adopts a changed preset record of the peer and tells the preset listener. */
    void applyRemotePresetState();
    void setPresetListener (PresetListener listener) { presetListener = std::move (listener); }
    const PresetSharedState& presetState() const noexcept { return sharedPreset; }

    /** [message] Whether this is the standalone application, whose automatic group is always "A". */
    void setStandaloneApplication (bool standalone) noexcept { standaloneApplication = standalone; }

    /** [message] Who hears of each gain value taken from the peer (`PeerGainApplier::onPeerGainTaken`); empty for
        no one. */
    void setPeerGainObserver (std::function<void (Brennick::Param gain, float valueDb)> observer)
    {
        gains.onPeerGainTaken = std::move (observer);
    }

    /** Run by `disconnect` after the audio thread has let go of the block. [message] */
    std::function<void()> onDisconnected;

    const Brennick::RoleClaim& roles() const noexcept { return claim; }
    const Brennick::StateExchange& exchange() const noexcept { return state; }
    std::uint32_t linkTickCount() const noexcept { return linkTickCounter; }

private:
    /** The peer's gains are applied every this many ticks, and at once during a full flush. */
    static constexpr std::uint32_t peerGainApplyInterval = 1;

    class Presence;

    void connectLocked (std::uint8_t group, Brennick::LinkRole preferred);
    void disconnectLocked();
    std::uint8_t chooseGroup();
    bool mapGroup (std::uint8_t group, Brennick::LinkRole preferred);
    void noteConnectFailed (std::uint8_t group, Brennick::LinkRole preferred, const juce::String& line);
    void abandonRetry() noexcept;
    void resetLinkState();
    void clearRemoteLinks();
    void exchangeAtOnce();
    void startTicking();

    void tickLocked();
    void readRemoteSnapshot (Brennick::IpcSharedBlock& block);
    void checkBlockRecords();
    void writeLocalState (Brennick::IpcSharedBlock& block);
    void applyReceivedState (Brennick::IpcSharedBlock& block);
    void applyPeerGainsWhenDue();
    void applyPeerGains();
    void applyPeerClearRequest (const Brennick::IpcSharedBlock& block);
    void resetGainToZeroDb (Brennick::Param gain);
    void expireHolds();
    void retryRoleClaim();
    void settleWantedRole (Brennick::IpcSharedBlock& block);
    void roleWon (Brennick::IpcSharedBlock& block);
    void readPresetRecordOfPeer (Brennick::IpcSharedBlock& block);
    bool writePresetRecordLocked (Brennick::IpcSharedBlock& block, Brennick::SeqlockUser user);
    bool onControlThread() const noexcept;

    juce::AudioProcessorValueTreeState& parameters;
    const Brennick::Clock& clock;
    std::recursive_mutex control;

    Brennick::BlockAccess blocks;
    Brennick::RoleClaim claim;
    Brennick::PeerLivenessTracker liveness;
    Brennick::ConnectionStatus status;
    Brennick::SeqlockExhaustionLog exhaustion;
    std::unique_ptr<Presence> presence;
    Brennick::LocalChangeJournal changeJournal;
    Brennick::PeerGainApplier gains;
    Brennick::PeerFlagsApplier flags;
    Brennick::StateExchange state;
    Brennick::ConnectBackoff backoff;

    std::atomic<std::uint8_t> joinedGroup{0};
    std::atomic<bool> connected{false};
    std::atomic<bool> shuttingDown{false};
    std::atomic<bool> backingOff{false};
    bool hasConnectedBefore = false;
    std::uint8_t failedGroup = 0;
    Brennick::LinkRole failedPreference = Brennick::LinkRole::unassigned;
    Brennick::LinkRole wantedRole = Brennick::LinkRole::unassigned;
    std::int64_t wantedRoleUntilMs = 0;
    bool yieldedForWantedRole = false;
    bool standaloneApplication = false;

    std::atomic<std::uint64_t> systemHeartbeat{0};
    std::atomic<std::uint32_t> sampleRateHz{0};
    std::atomic<std::uint32_t> blockSizeSamples{0};
    std::atomic<bool> nonRealtime{false};
    std::atomic<std::int64_t> timeline{0};
    std::uint32_t linkTickCounter = 0;
    std::uint32_t applyDivider = 0;
    bool lastPeerClearRequest = false;

    PresetSharedState sharedPreset;
    PresetSharedState lastAdoptedPeerPreset;
    bool lastAdoptedValid = false;
    PresetListener presetListener;

    std::shared_ptr<Brennick::RetirableTimer> tickTimer;
    const std::thread::id constructingThread = std::this_thread::get_id();
};

/** [any] The role of a processor's link, none without one. */
inline Brennick::LinkRole ipcRoleOf (const IpcCoordinator* link) noexcept
{
    return link != nullptr ? link->role() : Brennick::LinkRole::unassigned;
}
