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
#include "link/control/PeerTrimFollower.h"
#include "link/control/PresetExchange.h"
#include "link/control/RoleClaim.h"
#include "link/control/SeqlockExhaustion.h"
#include "link/control/StateExchange.h"
#include "link/control/SyncedRecall.h"
#include "link/realtime/BlockExchange.h"
#include "link/realtime/BypassFlags.h"
#include "link/realtime/ChainInputRing.h"
#include "link/realtime/ChainLatencyDetector.h"
#include "link/realtime/LanePort.h"
#include "link/realtime/LaneTable.h"
#include "link/realtime/PairMeterPublisher.h"
#include "link/realtime/PairMeterReader.h"
#include "link/realtime/PeerRecordReaders.h"
#include "link/realtime/RecallTables.h"
#include "link/realtime/SyncedSwitches.h"
#include "support/Clock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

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
class alignas (128) IpcCoordinator final : public Brennick::LanePort
{
public:
    using PresetSharedState = Brennick::PresetSharedState;
    using GroupOccupancy = Brennick::GroupOccupancy;
    using PresetListener = Brennick::PresetRecordSync::Listener;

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
    std::int64_t timelinePosition() const noexcept { return laneTable.currentPosition(); }

    // Gain lanes. The lane operations reach the block through a lease of their own.

    /** [any] The ten lanes: publications, applied gains, consumption. */
    Brennick::LaneTable& lanes() noexcept { return laneTable; }
    const Brennick::LaneTable& lanes() const noexcept { return laneTable; }
    /** [any] How the link stands for a lane operation on `block` (null: none). */
    Brennick::LaneLink laneLinkFor (Brennick::IpcSharedBlock* block) const noexcept;

    /** [any] Publishes a change of a lane's gain to land on both ends (locally while not linked). */
    void publishLane (const Brennick::LanePublish& change) noexcept override;
    /** [message] A local edit of a gain or trim at `position` (negative: the current position). */
    void publishLaneChange (Brennick::Param param, float targetGain, std::int64_t position) noexcept;
    /** [audio] Once per block: refused publications whose recall has landed go out. */
    void flushPendingPublications (std::int32_t lastLanded, std::int64_t blockStart, int numSamples) noexcept;
    /** [audio] The gain the block applied on `lane`. */
    void storeLaneGain (int lane, float gain) noexcept { laneTable.storeLaneGain (lane, gain); }
    /** [audio] The block applied nothing on `lane`. */
    void forgetLaneGain (int lane) noexcept { laneTable.forgetLaneGain (lane); }
    /** [any] */
    float reciprocalGainFor (int lane) const noexcept;
    /** [audio] The newer of `known` and the recall generation staged in the block. */
    std::int32_t currentRecallGeneration (std::int32_t known) const noexcept;
    /** [message, or audio while the format changes] Every lane at unity, on both tables. */
    void resetLanesToUnity() noexcept;
    /** [message] */
    void resetLaneState() noexcept;
    /** [any] In samples, on the lane timing of the format last given. */
    std::int64_t leadSamples (std::int64_t minimum) const noexcept;
    std::int64_t landingHorizon() const noexcept;

    // [audio] The block path's side of the lanes.
    bool consumeLaneChange (int lane, std::int64_t position, int n, std::int32_t expectedGeneration,
                            bool mayUseDeferred, Brennick::DueLaneChange& answer) noexcept override;
    void deferFrozenChange (int lane, const Brennick::DueLaneChange& due) noexcept override;
    bool hasPendingLaneChange (int lane, std::int32_t generation) const noexcept override;
    bool isInLandingWindow (int lane, std::int64_t position) const noexcept override;
    bool isLaneChangeNear (int lane, std::int32_t generation, std::int64_t position) const noexcept override;
    /** One lease, one look at the link and at the structure for the whole block. */
    void takeBlockLaneChanges (const Brennick::BlockLaneRequest& request,
                               Brennick::BlockLaneChanges& answer) noexcept override;
    bool hasMappedBlock() const noexcept override { return blocks.published() != nullptr; }
    std::optional<float> readPeerReciprocalGain (int lane) const noexcept override;
    /** [audio] Once per paired block: takes a trim the peer moved, before the tick writes the parameter. */
    void readPeerTrim() noexcept;
    /** [audio] The trim the block uses in place of the parameter's, or none while the local value stands. */
    std::optional<float> peerTrimDb (Brennick::Param trim) const noexcept { return peerTrims.peerTrimDb (trim); }
    /** [audio] The peer's four applied stage gains (L, R, M, S) from one read; each as `readPeerReciprocalGain`. */
    std::array<std::optional<float>, Brennick::SharedBlock::gainChannels>
    readPeerReciprocalGains() const noexcept override;
    std::optional<std::int64_t> millisSinceLocalChange (Brennick::Param param) const noexcept override;
    void noteLandedRecallGeneration (std::int32_t generation) noexcept override;

    /** [any] A switch change of `kind` lands one flag lead ahead of `position` (negative: the present) on both
        instances while linked, and at `position` itself on this instance while not. A change that a staged
        recall refuses waits for `flushPendingBypassChanges`. Lock-free. */
    void publishBypassChange (Brennick::BypassFlagKind kind, bool value, std::int64_t position) noexcept;

    /** [audio] The change of each kind, in kind order, due in the block [position, position + numSamples) under
        the recall generation `expected`: this instance's own slot first, then the shared one, all under one lease.
        Each change is given once; a kind with no change due holds one that does not land. */
    Brennick::DueBypassChanges readBypassFlagChanges (std::int64_t position, int numSamples,
                                                      std::uint32_t expected) noexcept;
    /** [audio] A change of `kind` under `generation` is on its way and will land soon. */
    bool hasPendingBypassChange (Brennick::BypassFlagKind kind, std::uint32_t generation) noexcept;

    /** [any] Clears this instance's and the block's flag slots, forgets the staged recalls and discards every
        pending publication. On connect, disconnect, prepare and a sample-rate change. */
    void clearLaneOwnership() noexcept;

    /** [audio] The recall `generation` has landed. */
    void clearRecallGeneration (std::uint32_t generation) noexcept { bypassFlags.clearRecallGeneration (generation); }

    /** [audio] The pair's resolution of the three bypass switches for one paired block, after `exchangeBlock`:
        `local` are this instance's switch values; the pairing and the peer's parameter part come from the block
        the exchange holds, and this instance's part is written again when its schedule changed. After every
        reset of the exchange the agreed switches start from the desired set. */
    Brennick::SwitchExchangeResult exchangeSyncedSwitches (const Brennick::SwitchValues& local, std::int64_t position,
                                                           int numSamples, int blockSize) noexcept;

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

    /** [message] Reads the block's A/B record under the main sequence word into `record` (untouched on failure).
        False without a block, a role held or this layout, for texts that are too long or not UTF-8, and after 32
        busy passes (logged). */
    bool readAbState (Brennick::RecallHeader& record);
    /** [message] Writes the A/B record under the main sequence word. False without a block, a role held or this
        layout, for a record that does not fit, or when the word stays busy. */
    bool writeAbState (const Brennick::RecallHeader& record);
    /** [any] The sequence of the last synced recall that landed here (what the peer reads as this end's landed
        sequence); 0 before any. */
    std::uint32_t landedRecallSequence() const noexcept { return landedSequence.load (std::memory_order_acquire); }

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
    Brennick::RecallTables localRecallTables() noexcept { return {bypassFlags.localSlots(), laneTable.localRecords()}; }

    /** [audio] After every block: this role's audio heartbeat becomes `blockCount`, published with the format, so
        that the peer sees this instance play. Nothing without a block or a role. Wait-free. */
    void publishAudioHeartbeat (std::uint32_t blockCount) noexcept;

    // The per-block exchange with the peer (see `Brennick::BlockExchange`). [audio] unless marked.

    /** Once per block, before any processing. A sample rate or block size of 0 marks a block the processor cannot
        use. */
    Brennick::BlockExchangeResult exchangeBlock (std::int64_t position, std::uint32_t length, std::uint32_t sampleRate,
                                                 std::uint32_t blockSize, std::uint32_t timingMode,
                                                 std::uint32_t playbackEpoch) noexcept
    {
        return pairExchange.exchangeBlock ({position, length, sampleRate, blockSize, timingMode, playbackEpoch});
    }
    /** After a paired block has been processed. */
    void finishBlockExchange() noexcept { pairExchange.finishBlockExchange(); }
    /** After the block path has honoured a hold. */
    void closeHeldBlock() noexcept { pairExchange.closeHeldBlock(); }
    void noteUnexchangedBlock (std::uint32_t length) noexcept { pairExchange.noteUnexchangedBlock (length); }
    /** [audio, or message while the host is not processing] */
    void resetBlockExchange (std::uint32_t timingMode, bool soft) noexcept
    {
        pairExchange.resetBlockExchange (timingMode, soft);
    }
    /** Role 1 during a paired block: published with the block-done status of the same stretch. */
    void stageSameBlockValues (const std::array<float, 4>& values, std::uint32_t valueFlags) noexcept
    {
        pairExchange.stageSameBlockValues ({values, valueFlags});
    }
    void stageMirrorTrajectory (const Brennick::Trajectory::MirrorTrajectoryRecord& trajectory) noexcept
    {
        pairExchange.stageMirrorTrajectory (trajectory);
    }
    /** Role 1's desired set, once role 2 has taken it over: the processor's desired set follows it. */
    std::optional<Brennick::AdoptedDesiredSet> takeAdoptedDesiredSet() noexcept
    {
        return pairExchange.takeAdoptedDesiredSet();
    }
    /** The processor's parameter sets for the pair, published at once. */
    void storePublishedSet (const Brennick::PublishedSets& sets) noexcept { pairExchange.storePublishedSet (sets); }
    /** This block's ownership word, 1 + (1 when this end runs its pair-active path); out with the next publication. */
    void setOwnershipWord (bool pairActive) noexcept { pairExchange.setOwnershipWord (pairActive ? 2u : 1u); }
    /** This end's applied own-stage gains L, R, M, S (linear), out with the next publication. */
    void setAppliedGains (const std::array<float, 4>& applied) noexcept { pairExchange.setAppliedGains (applied); }
    /** The A/B coalescing word the peer's A/B controller reads, out with the next publication. */
    void setAbCoalescingWord (std::uint32_t word) noexcept { pairExchange.setAbCoalescingWord (word); }
    /** [any] A reset ended a pairing and no block has paired since. */
    bool wasPaired() const noexcept { return pairExchange.wasPaired(); }
    const Brennick::BlockExchange& blockExchange() const noexcept { return pairExchange; }
    Brennick::BlockExchange& blockExchange() noexcept { return pairExchange; }

    /** [audio] The peer's parameter part; none when it does not read, is not the peer's, or the peer never reset.
        Inside a block opened by `openBlockPeerView`, these and `readPeerReciprocalGain(s)` answer from the one read
        of the part that block makes; outside one (a host that is not processing), each reads it afresh. */
    std::optional<Brennick::BlockParamsFields> readPeerParams() const noexcept;
    /** [audio] `readPeerParams` cut down to what the publication of the sets needs, asked of the view in place. */
    std::optional<Brennick::PeerRecords::SetsGlance> readPeerSetsGlance() const noexcept;
    void openBlockPeerView() noexcept { pairExchange.openPeerView(); }
    void closeBlockPeerView() noexcept { pairExchange.closePeerView(); }
    std::optional<Brennick::PeerRecords::SwapState> readPeerSwapState (float value) noexcept;
    std::optional<bool> readPeerSwapEntry (float value) noexcept;
    std::optional<std::uint32_t> readPeerBlockField() noexcept;
    Brennick::PeerRecords::Ownership readPeerOwnershipWord() noexcept;

    /** [audio] Start of a linked block: the out instance keeps what arrives from the chain, for the chain-latency
        measurement. Nothing unless chain detection is switched on. Wait-free. */
    void captureChainInput (const float* left, const float* right, int count) noexcept;
    /** [audio] End of a block, once its output is final: the in instance appends it to its output history in the
        block. Nothing unless chain detection is switched on. Wait-free. */
    void publishChainOutput (const float* left, const float* right, int count) noexcept;
    /** [message] Every eighth application of the peer's gains: the out instance measures the chain's latency. */
    void detectChainLatency();
    /** [any] In samples, 0 while none is applied; added by the out instance to the landings of lane changes. */
    std::int64_t appliedChainCompensation() const noexcept { return chainLatency.appliedCompensation(); }
    const Brennick::ChainLatencyDetector& chainLatencyDetector() const noexcept { return chainLatency; }

    /** [audio] This instance's side of the pair's meters into the block: the twelve values of a block of
        `numSamples` (0 for a reset or an empty block); `resetMaxima` restarts the readout. Nothing without a
        block, a role or a token the block still names. Wait-free. */
    void publishMeterValues (const Brennick::MeterValueArray& values, int numSamples, bool resetMaxima) noexcept;
    /** [audio] Once per block: a meter reset asked for at either end restarts this side's maxima. Wait-free. */
    void syncMeterEpoch() noexcept;
    /** [message] Asks both ends to restart meter maxima: 0 both sides, 1 the input side, 2 the output side. False
        without a block, a role held or an intact trailer. */
    bool requestPeerMeterReset (int which) noexcept;
    /** [message] Both roles' meters as the block holds them. False without a block and a role, or when a role's
        record could not be read. */
    bool readPeerMeters (Brennick::PairMeterReading& reading) noexcept;

    /** [message] Groups "A" to "Z": while connected only the own group is looked at, and the others read empty. */
    std::array<GroupOccupancy, Brennick::groupCount> getGroupOccupancy();
    GroupOccupancy probeGroup (int group);

    /** [message] Stores the preset the pair shows and, with a role held, writes it into the block. */
    void publishPresetState (const PresetSharedState& state);
    /** [message] Adopts a changed preset record of the peer and tells the preset listener. */
    void applyRemotePresetState();
    void setPresetListener (PresetListener listener) { presetRecord.setListener (std::move (listener)); }
    const PresetSharedState& presetState() const noexcept { return presetRecord.shown(); }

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

    const Brennick::StateExchange& exchange() const noexcept { return state; }
    std::uint32_t linkTickCount() const noexcept { return linkTickCounter; }

private:
    /** The peer's gains are applied every this many ticks, and at once during a full flush. */
    static constexpr std::uint32_t peerGainApplyInterval = 1;

    class Presence;

    /** `question (const std::optional<BlockParamsFields>&)` about the peer's part, answered as `readPeerParams`
        reads it, without a copy of the record. */
    template <typename Question> auto askPeer (Question&& question) const noexcept;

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
    /** [message] Hands a structure epoch change of the journal to the lane consumption. */
    void relayStructureEpochChange() noexcept;
    void readRemoteSnapshot (Brennick::IpcSharedBlock& block);
    void checkBlockRecords();
    void requestExchangeReset() noexcept;
    void writeLocalState (Brennick::IpcSharedBlock& block);
    void applyReceivedState (Brennick::IpcSharedBlock& block);
    void applyPeerGainsWhenDue();
    void notePeerStateApplied();
    void applyPeerGains();
    void applyPeerClearRequest (const Brennick::IpcSharedBlock& block);
    void resetGainToZeroDb (Brennick::Param gain);
    void expireHolds();
    void retryRoleClaim();
    void settleWantedRole (Brennick::IpcSharedBlock& block);
    void roleWon (Brennick::IpcSharedBlock& block);
    void readPresetRecordOfPeer (Brennick::IpcSharedBlock& block);
    bool onControlThread() const noexcept;
    void startAudioHistory (Brennick::IpcSharedBlock& block) noexcept;
    /** [audio] A role won during playback restarts its history here, where the blocks write it. */
    void restartAudioHistoryIfAsked (Brennick::IpcSharedBlock& block) noexcept;
    std::optional<Brennick::PeerBlockTiming> peerBlockTiming() const noexcept;
    Brennick::MeterPublisher meterPublisher() const noexcept;

    juce::AudioProcessorValueTreeState& parameters;
    const Brennick::Clock& clock;
    std::recursive_mutex control;

    /** Mutable: a lease taken for a read still counts itself in. */
    mutable Brennick::BlockAccess blocks;
    Brennick::RoleClaim claim;
    Brennick::PeerLivenessTracker liveness;
    Brennick::ConnectionStatus status;
    Brennick::SeqlockExhaustionLog exhaustion;
    std::unique_ptr<Presence> presence;
    Brennick::LocalChangeJournal changeJournal;
    Brennick::PeerTrimFollower peerTrims{changeJournal}; ///< audio thread only
    std::atomic<bool> peerTrimsForgotten{false};         ///< a connect asks the audio thread to start clean
    std::atomic<bool> historyRestartRequested{false};    ///< a role won while blocks run: the audio thread restarts it
    Brennick::PeerGainApplier gains;
    Brennick::PeerFlagsApplier flags;
    Brennick::StateExchange state;
    Brennick::ConnectBackoff backoff;
    Brennick::LaneTable laneTable;
    Brennick::BypassFlags bypassFlags{laneTable.pendingCounters()};
    Brennick::SyncedSwitches switches;
    std::uint32_t switchesResetGeneration = 0; ///< [audio] the exchange's reset the agreed switches started from

    /** The lanes' refused publications wait for a synced recall to land by the flags' rule. */
    class FlagRecallLandings final : public Brennick::RecallLandings
    {
    public:
        explicit FlagRecallLandings (IpcCoordinator& owner) noexcept
            : coordinator (owner)
        {
        }
        bool isRecallLanded (std::int32_t generation, std::int32_t blockRecall, std::int32_t lastLanded,
                             std::int64_t blockStart) noexcept override;

    private:
        IpcCoordinator& coordinator;
    } recallLandings{*this};
    void flushPendingBypassChanges (std::uint32_t expected, std::int64_t position, int numSamples) noexcept;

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

    bool holdsRoleInLayout (const Brennick::IpcSharedBlock& block) const noexcept;
    std::atomic<std::uint32_t> landedSequence{0};

    Brennick::LaneTransaction laneTransaction; ///< [message]
    std::uint64_t laneTransactionCounter = 0;
    bool stageSharedRecall (Brennick::IpcSharedBlock& block, const Brennick::RecallEntries& entries,
                            const Brennick::RecallHeader& header, std::uint64_t transaction) noexcept;
    void stageLocalRecall (const Brennick::RecallEntries& entries) noexcept;
    float recallStartGain (
        const Brennick::LaneLink& link, int lane,
        const std::array<std::optional<float>, Brennick::SharedBlock::gainChannels>& peerGains) const noexcept;
    std::int64_t recallLanding (const Brennick::RecallTables& held) const noexcept;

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
    std::atomic<float>* swapChannelsValue = nullptr;
    std::uint32_t linkTickCounter = 0;
    std::uint32_t applyDivider = 0;
    bool lastPeerClearRequest = false;

    Brennick::ChainInputRing chainInput;
    Brennick::ChainLatencyDetector chainLatency{Brennick::ChainSwitches::fromEnvironment()};
    Brennick::PairMeterPublisher meters;
    Brennick::PairMeterReader meterReader;

    std::shared_ptr<Brennick::RetirableTimer> tickTimer;
    Brennick::BlockExchange pairExchange{{blocks, claim, joinedGroup, sampleRateHz, blockSizeSamples, clock}};
    const std::thread::id constructingThread = std::this_thread::get_id();
    Brennick::PresetRecordSync presetRecord{exhaustion, constructingThread};
};

/** [any] The role of a processor's link, none without one. */
inline Brennick::LinkRole ipcRoleOf (const IpcCoordinator* link) noexcept
{
    return link != nullptr ? link->role() : Brennick::LinkRole::unassigned;
}
