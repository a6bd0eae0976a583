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
#include "link/control/SyncedRecall.h"
#include "link/realtime/BypassFlags.h"
#include "link/realtime/RecallTables.h"
#include "link/realtime/SyncedSwitches.h"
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

    /** [any] How far ahead of the present a change lands: at least `minimum`, and two blocks. */
    std::int64_t leadSamples (std::int64_t minimum) const noexcept;

    /** [any] A switch change of `kind` lands one flag lead ahead of `position` (negative: the present) on both
        instances while linked, and at `position` itself on this instance while not. A change that a staged
        recall refuses waits for `flushPendingBypassChanges`. Lock-free. */
    void publishBypassChange (Brennick::BypassFlagKind kind, bool value, std::int64_t position) noexcept;

    /** [audio] The change of `kind` due in the block [position, position + numSamples) under the recall generation
        `expected`: this instance's own slot first, then the shared one. Each change is given once. */
    std::optional<Brennick::DueBypassChange> readBypassFlagChange (Brennick::BypassFlagKind kind, std::int64_t position,
                                                                   int numSamples, std::uint32_t expected) noexcept;
    /** [audio] A change of `kind` under `generation` is on its way and will land soon. */
    bool hasPendingBypassChange (Brennick::BypassFlagKind kind, std::uint32_t generation) noexcept;

    /** [audio] Retries the switch changes a staged recall refused, at one flag lead after the block. */
    void flushPendingBypassChanges (std::uint32_t expected, std::int64_t position, int numSamples) noexcept;

    /** [any] Clears this instance's and the block's flag slots, forgets the staged recalls and discards every
        pending publication. On connect, disconnect, prepare and a sample-rate change. */
    void clearLaneOwnership() noexcept;

    /** [audio] The newer of `generation` and the recall generation the block names. */
    std::uint32_t currentRecallGeneration (std::uint32_t generation) noexcept;
    /** [audio] The recall `generation` has landed. */
    void clearRecallGeneration (std::uint32_t generation) noexcept { bypassFlags.clearRecallGeneration (generation); }

    /** [audio] The pair's resolution of the three bypass switches for one paired block: `local` are this
        instance's switch values; the block's pairing and the peer's parameter part come from the block
        exchange, and `publish` is set in the answer when this instance's part must be written again. */
    Brennick::SwitchExchangeResult exchangeSyncedSwitches (const Brennick::SwitchValues& local, std::int64_t position,
                                                           int numSamples, int blockSize,
                                                           const Brennick::SwitchPairing& pairing) noexcept;
    /** [audio] This instance's switch schedule, as its parameter part publishes it. */
    const Brennick::SwitchSchedule& syncedSwitchSchedule() const noexcept { return switches.schedule(); }
    /** [audio] The block exchange restarted: the agreed switches come from `desired` again. */
    void resetSyncedSwitches (const Brennick::SwitchValues& desired) noexcept { switches.reset (desired); }

    /** [audio] The landing that every slot of the staged recall `generation` carries, in the block or, for the
        recall last staged in this instance's own tables, there. None when they disagree or cannot be read. */
    std::optional<std::int64_t> getRecallLanding (std::uint32_t generation) noexcept;
    /** [audio] The recall `generation`, which the block names as `blockRecall` and the caller expects to land, has
        landed by `position`: one lead has passed since its landing. */
    bool isRecallLanded (std::uint32_t generation, std::uint32_t blockRecall, std::uint32_t expected,
                         std::int64_t position) noexcept;
    /** [audio] Re-lands the recall `generation` staged in the block at `landing` (`landsAnyTime` disarms it),
        in one attempt at the main sequence word. */
    bool commitBarrierShared (std::uint32_t generation, std::int64_t landing) noexcept;
    /** [audio] The same for the recall staged in this instance's own tables. */
    bool commitBarrierLocal (std::uint32_t generation, std::int64_t landing) noexcept;
    /** [audio] The pair barrier lands the staged recall `generation` one lead after `position` on both instances;
        a recall the peer staged is taken only while it still waits to be armed. */
    bool armRecall (std::uint32_t generation, std::int64_t position) noexcept;
    /** [audio] The staged recall waits to be armed again. */
    bool disarmRecall (std::uint32_t generation) noexcept;

    /** [message] The recall can be staged: its entries are whole and match the header, the block (if any) speaks
        this layout, and `transaction` is 0 with none open, or the open one of the right kind. */
    bool validateRecallEntries (const Brennick::RecallEntries& entries, const Brennick::RecallHeader& header,
                                std::uint64_t transaction) noexcept;
    /** [message] Stages the recall: linked, in the block's thirteen slots at one landing after everything already
        scheduled there, with the header, under `transaction` (0: taken here); alone, in the own tables at the
        present position. False, with nothing written, when it cannot. Lock-free and bounded. */
    bool commitSyncedRecall (const Brennick::RecallEntries& entries, const Brennick::RecallHeader& header,
                             std::uint64_t transaction) noexcept;
    /** [message] Holds the block's main word and its thirteen slots (nothing while alone) until the transaction is
        committed or aborted. 0 when one is open or the slots cannot be taken. */
    std::uint64_t beginLaneTransaction() noexcept;
    bool isLaneTransactionOpen (std::uint64_t transaction) const noexcept;
    bool canCommitLaneTransaction (std::uint64_t transaction, const Brennick::RecallHeader& header) const noexcept;
    /** [message] Writes only the header and lets the slots go as they were. */
    bool commitLaneTransaction (std::uint64_t transaction, const Brennick::RecallHeader& header) noexcept;
    /** [message] Lets everything go as it was: readers see no change. */
    void abortLaneTransaction (std::uint64_t transaction) noexcept;

    Brennick::BypassFlags& flagSlots() noexcept { return bypassFlags; }
    /** The own lane table the local side of a synced recall lands in. */
    Brennick::RecallTables localRecallTables() noexcept { return {bypassFlags.localSlots(), localLanes}; }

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
    std::mutex control;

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
    Brennick::PendingEpoch pendingEpoch;
    Brennick::BypassFlags bypassFlags{pendingEpoch};
    Brennick::SyncedSwitches switches;
    std::array<Brennick::LaneChange, Brennick::SharedBlock::laneCount> localLanes{};

    /** The audio thread's memory of the recall it waits for: its landing, and that it has landed. */
    struct RecallLandingCache
    {
        std::uint32_t generation = 0;
        std::int64_t landing = Brennick::SharedBlock::noLanding;
        std::uint64_t epoch = 0;
        std::uint32_t landedGeneration = 0;
        std::uint64_t landedEpoch = 0;
    } recallCache;
    void refreshRecallLanding (std::uint32_t blockRecall) noexcept;

    Brennick::LaneTransaction laneTransaction; ///< [message]
    std::uint64_t laneTransactionCounter = 0;
    bool stageSharedRecall (Brennick::IpcSharedBlock& block, const Brennick::RecallEntries& entries,
                            const Brennick::RecallHeader& header, std::uint64_t transaction) noexcept;
    void stageLocalRecall (const Brennick::RecallEntries& entries) noexcept;
    std::int64_t recallLanding (const Brennick::RecallTables& held) const noexcept;
    std::int64_t fiveMsSamples() const noexcept;
    float recallStartGain (int lane) const noexcept;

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
