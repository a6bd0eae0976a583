#pragma once

#include "engine/BlockState.h"
#include "engine/BlockTimeline.h"
#include "engine/Gain.h"
#include "engine/GainRamps.h"
#include "engine/LaneTargets.h"
#include "engine/LinkHysteresis.h"
#include "engine/Meters.h"
#include "engine/PairMeters.h"
#include "engine/ParameterSets.h"
#include "engine/PendingChange.h"
#include "engine/RecallTransactions.h"
#include "engine/SharedBarrier.h"
#include "engine/StageOrderMorph.h"
#include "engine/TrajectoryMirror.h"
#include "link/IpcCoordinator.h"
#include "link/block/SharedBlockFormat.h"
#include "plugin/DeferredRestore.h"
#include "plugin/GroupMembership.h"
#include "plugin/SavedProcessorState.h"
#include "state/AbState.h"
#include "state/ChangeTransactions.h"
#include "state/GainRelinker.h"
#include "state/HistoryController.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace Brennick
{
class RetirableTimer;
namespace State
{
class CoordinatorLink;
}
}
class StateCoordinator;
class PresetManager;

/** One instance of the effect, as the host sees it.
    [message] Construction, destruction and the host queries; `processBlock` runs on the host's audio thread. */
class BrennickWrapperAudioProcessor : public juce::AudioProcessor, private juce::AudioProcessorValueTreeState::Listener
{
public:
    BrennickWrapperAudioProcessor();
    ~BrennickWrapperAudioProcessor() override;

    /** The processor lives on 128-byte boundaries, so that no field the audio thread writes shares a cache line
        with a neighbour's. */
    static void* operator new (std::size_t size);
    static void* operator new (std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete (void* memory) noexcept;
    /** Frees the memory when a constructor called through the nothrow form throws. */
    static void operator delete (void* memory, const std::nothrow_t&) noexcept;

    const juce::String getName() const override { return "brnnck"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorValueTreeState& parameterState() noexcept { return parameters; }

    /** [message] Null only while the processor is being built or destroyed. */
    StateCoordinator* stateCoordinator() const noexcept { return coordinator.get(); }

    /** The layout version of the shared block this build speaks, as the start-up log line names it. */
    static constexpr int sharedBlockLayoutVersion = static_cast<int> (Brennick::SharedBlock::layoutVersion);

    /** [message] "build commit=<id> dirty=<flag> ipc=<layout version> module=<path>": the first thing every instance
        logs. */
    static juce::String startUpLine();

    /** [message] The page's meter reset: both sides' maxima restart, at both ends of a pair. */
    void requestMeterReset() noexcept { pairMeters.requestReset(); }
    /** [message] Counts one more meter-reset request: the next block restarts this instance's meters (its levels and
        their windows, not only the maxima), and the page's "resetEpoch" moves on. */
    void noteMeterResetRequest() noexcept { meters.requestReset(); }
    /** [message] The page's reset of one side's maxima (0 input, 1 output), at both ends of a pair. */
    void requestMaxHoldReset (int side) noexcept { pairMeters.requestMaxHoldReset (side); }
    /** [any] The meter resets the audio thread has handled so far. */
    std::uint32_t meterResetEpoch() const noexcept { return meters.resetEpoch(); }
    /** [any] Open editors; the audio thread reads whether one wants display data. */
    std::atomic<int>& openEditors() noexcept { return openEditorCount; }
    /** [message] The meters the page shows: this instance's own, or the pair's while linked. */
    Brennick::MeterSnapshot getMeterSnapshot() const noexcept { return pairMeters.snapshot(); }
    /** [any] The committed routing and its generations, for the saved state. */
    Brennick::MsRoutingRecord readMsRoutingRecord() const noexcept;

    /** [message] A programmatic bulk change of the parameters (a restore, a preset, a paste, an undo or redo) is
        under way: the block path is told through a new pending-change token with id 0 and no flags. */
    void notifyProgrammaticStateChange() noexcept { postPendingChange (0, 0); }

    /** [any] Posts a pending-change token for the block path to land. */
    void postPendingChange (std::uint32_t id, std::uint32_t flags) noexcept;
    /** [message] Takes a plain notice (id and flags 0); answers the token left behind. */
    Brennick::PendingChange::Token takeBarrierToken() noexcept { return pendingChange.takeBarrierToken(); }

    /** [message] Opens a recall transaction before a preset's parameters are written: the live set is frozen
        until it ends. The token is 0 when refused. */
    Brennick::RecallTransactions::Token beginChangeTransaction() noexcept;
    /** [message] Ends it: `verify` false holds the recall for 2000 ms, true lifts it when nothing moved. */
    bool commitChangeTransaction (Brennick::RecallTransactions::Token token, bool verify) noexcept;
    /** [message] Ends it by having the audio thread commit the recall at its next block. */
    bool commitAtBarrier (Brennick::RecallTransactions::Token token) noexcept;

    /** [message] The 100 ms tick: keeps the link hysteresis fed and, for two minutes after the pair links,
        re-establishes the in/out gain pairs. */
    void onProcessorTick();

    /** [message] Of each grouped pair with one half still at 0 dB, sets that half to minus the other, under
        change source IPC; when one moved, the state coordinator takes the gains as they now stand. A pair with a
        local change still on its way to its partner is left to that change. */
    void relinkGainPairs() { relinker.relinkGainPairs(); }

    /** [message, or a host thread that restores] Joins group 1-26, or leaves the group with 0 (which also stops
        the automatic join). A first join relinks the out gains to the in gains unless `skipRelink` (a restored
        state). Keeps the group number, the group text and the tree's "ipcGroup" in step. */
    void applyIpcGroup (std::uint8_t group, bool skipRelink) { groupMembership.apply (group, skipRelink); }

    /** [any] The group text the saved state keeps: "A"-"Z", or empty. */
    juce::String ipcGroupText() const { return groupMembership.text(); }
    /** [any] The group joined, 0 none. */
    std::uint8_t ipcGroupNumber() const { return groupMembership.number(); }

    /** [any] The role the saved state keeps as "ipcRole": the role the link holds, else the preferred one. */
    Brennick::LinkRole preferredIpcRole() const noexcept { return groupMembership.preferredRole(); }
    /** [any] The role a restored state asks for; every later connect prefers it. */
    void setPreferredIpcRole (Brennick::LinkRole role) noexcept { groupMembership.setPreferredRole (role); }
    /** [any] Sets the group text a save writes, without joining it; `applyIpcGroup (parseIpcGroup (text), true)`
        then joins it. A seam for the tests: a restore sets the text through the saved state. */
    void setIpcGroupText (const juce::String& text) { groupMembership.setText (text); }

    /** The link to the peer instance; null only if it could not be built. */
    IpcCoordinator* ipcLink() noexcept { return link.get(); }

    /** [message] The instance's presets; null only while the processor is being built or destroyed. */
    PresetManager* presetManager() noexcept { return presets.get(); }

    /** [message] The A/B state, created on first need once the link exists (null without a link). Restored slots
        that wait are handed to it as soon as the link allows. */
    Brennick::AbState* getOrCreateAbState();
    /** [message] Hands restored A/B slots to the A/B state once it exists and the link is not mapped without a
        role. */
    void pushPendingAbState();
    /** [any] The sequence of the last synced recall that landed on this instance; 0 before any. */
    std::uint32_t landedRecallSequence() const noexcept;
    /** [message] Clears a pending change that carries id 0 and no flags. */
    void clearIdlePendingChange() noexcept { pendingChange.takeBarrierToken(); }

    /** [message] The plug-in's own undo history, shared with the peer instance in this process. */
    HistoryController& historyController() noexcept { return history; }

    /** [message] Before an undo or redo step without a prepared target: the audio thread is told of the bulk change
        to come, and the synchronised values are recorded. */
    void prepareReplay();
    /** [message] Records the 24 synchronised values; `reconcileAfterReplay` compares against them. */
    void captureReplaySnapshot();
    /** [message] After an undo or redo: every synchronised value the step moved is written into the state tree,
        mirrored to its grouped partner and told to the link, once each. */
    void reconcileAfterReplay();

private:
    /** The tick's period; the relinker's window counts these. */
    static constexpr int tickPeriodMs = 100;

    /** [any] The link hysteresis, fed by the tick and by every audio block. */
    void updateLinkActive (bool linked, bool broken) noexcept;

    bool commitPresetRecall (Brennick::RecallTransactions::Token token);
    bool followLinkState() noexcept;
    /** [message, or a host thread that restores or prepares] Joining or leaving a group starts the pair over:
        unlinked, and when it was linked, with fresh meters and lane tracking. */
    void resetLink();
    Brennick::Enums::ConnectionState linkState() const noexcept;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    using SnapshotValues = std::array<std::atomic<float>*, Brennick::numSnapshotParams>;
    struct BlockContext;
    class ParameterImage;

    static SnapshotValues lookUpSnapshotValues (juce::AudioProcessorValueTreeState& state);
    static Brennick::ParameterSnapshot readSnapshot (const SnapshotValues& values) noexcept;

    // The block's road, in order. [audio]
    BlockContext openBlock (juce::AudioBuffer<float>& buffer) noexcept;
    void captureChainInput (const BlockContext& block, const juce::AudioBuffer<float>& buffer) noexcept;
    bool exchangeWithPeer (BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept;
    bool runWithoutExchange (BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept;
    bool runExchange (BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept;
    bool honourHold (BlockContext& block, juce::AudioBuffer<float>& buffer, bool pairingWait) noexcept;
    bool endHeldBlock (BlockContext& block, juce::AudioBuffer<float>& buffer, bool closeHeld) noexcept;
    void takeExchangeOutcome (BlockContext& block, const Brennick::BlockExchangeResult& outcome) noexcept;
    void adoptSharedPosition (BlockContext& block, std::int64_t sharedPosition) noexcept;
    void notePairFlags (BlockContext& block) noexcept;
    std::uint32_t timingModeOf (const BlockContext& block) const noexcept;
    bool prepareChannels (BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept;
    ParameterImage chooseParameterImage (const BlockContext& block) noexcept;
    void meetRecallBarrier (BlockContext& block, const ParameterImage& image) noexcept;
    void fetchFlagSlots (BlockContext& block, const ParameterImage& image) noexcept;
    void updateBypassFlags (BlockContext& block) noexcept;
    void resolveRoleAndGains (BlockContext& block, const ParameterImage& image) noexcept;
    float trimDb (const BlockContext& block, const ParameterImage& image, Brennick::Param trim) const noexcept;
    void updateLaneTargets (BlockContext& block, const ParameterImage& image,
                            Brennick::LaneBlockLandings& landings) noexcept;
    void render (BlockContext& block, juce::AudioBuffer<float>& buffer, Brennick::LaneBlockLandings& landings) noexcept;
    void storeAppliedLaneGains (const BlockContext& block) noexcept;
    void publishChainOutput (const BlockContext& block, const juce::AudioBuffer<float>& buffer) noexcept;
    void finishOutput (BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept;
    void finishExchange (const BlockContext& block) noexcept;

    void followSampleRate (double sampleRate, int numSamples) noexcept;
    std::int64_t timelinePosition (int numSamples, bool& hostTime) noexcept;
    void restartTimeline() noexcept;
    bool qualifiesForFastPath (const BlockContext& block, const Brennick::LaneBlockLandings& landings) const noexcept;
    float rawValue (Brennick::Param param) const noexcept;
    float blockGainOf (Brennick::Param param, float decibels) noexcept;
    void measureMeters (const BlockContext& block, juce::AudioBuffer<float>& buffer,
                        const std::array<float, 2>* peaks) noexcept;

    void publishParameterSnapshot (bool commitAll, bool offline, std::int64_t position) noexcept;
    Brennick::PublishedSets publishedSets (bool offline) const noexcept;
    std::uint32_t expectedTimingMode (bool offline) const noexcept;
    void keepSaveCopyCurrent();
    bool landRecallAtBarrier (const BlockContext& block, const ParameterImage& image) noexcept;
    bool commitSharedBarrier (std::uint32_t recallGeneration, bool commitNow, std::int64_t position,
                              int numSamples) noexcept;
    int resolveRole() const noexcept;
    /** The peer's published sets as the publication needs them; false when the peer's part cannot be read. */
    bool readPeerSets (Brennick::PeerSetView& peer) noexcept;
    /** The peer's applied own-stage gains, NaN where unreadable. */
    std::array<float, 4> peerAppliedGains() const noexcept;
    /** A newer topology epoch the exchange saw in the peer's part (taken once), 0 none. */
    std::uint32_t takeSeenTopologyEpoch() noexcept;
    /** The peer's desired stage order is `order` (false when the peer's part cannot be read). */
    bool peerShowsStageOrder (bool order) const noexcept;
    bool ownsStageGains (const BlockContext& block) const noexcept;
    void captureTrajectory (BlockContext& block) noexcept;
    void followTrajectory (BlockContext& block, const ParameterImage& image) noexcept;
    void publishTrajectory (const BlockContext& block) noexcept;
    void updateGainSlewRates (bool force) noexcept;
    void snapRampsToParameters (double sampleRate) noexcept;

    /** First of all: the parameter state writes into its undo manager, and every undo step may point into the
        parts below. */
    HistoryController history;
    juce::AudioProcessorValueTreeState parameters;

    /** The processor as its group membership sees it. */
    class GroupHooks final : public Brennick::GroupMembershipHooks
    {
    public:
        explicit GroupHooks (BrennickWrapperAudioProcessor& owner) noexcept
            : processor (owner)
        {
        }
        IpcCoordinator* link() override { return processor.link.get(); }
        void resetLink() override { processor.resetLink(); }
        void mirrorOutGains() override { processor.relinker.mirrorOutGains(); }
        void snapshotGains() override;

    private:
        BrennickWrapperAudioProcessor& processor;
    };
    GroupHooks groupHooks{*this};
    /** Its lock guards the deferred restore and the save copy too. */
    Brennick::GroupMembership groupMembership{parameters, wrapperType, groupHooks};
    Brennick::SavedProcessorState savedState{parameters, groupMembership.preference()};
    Brennick::DeferredRestore hostState{savedState, groupMembership.mutex()};

    /** The engine's part in a save and a restore: the routing record, the recall mark, the seeded sets. */
    class StateHooks final : public Brennick::SavedStateHooks
    {
    public:
        explicit StateHooks (BrennickWrapperAudioProcessor& owner) noexcept
            : processor (owner)
        {
        }

        std::optional<Brennick::SavedPresetIdentity> currentPreset() override;
        void applyPresetIdentity (const Brennick::SavedPresetIdentity& preset) override;
        std::optional<Brennick::MsRoutingRecord> readRoutingRecord() override;
        void beginHostRecall() override;
        bool wasPreparedForPlayback() override { return processor.preparedOnce; }
        void seedPairSyncSets (const std::optional<Brennick::MsRoutingRecord>& restoredRecord) override;
        void endHostRecall() override;
        void stampLinkGains() override;
        void applyIpcGroup (const juce::String& groupText) override;
        std::optional<Brennick::AbSlotTexts> abControllerSlots() override;
        void setAbIpcSuspended (bool suspended) override;
        void pushPendingAbState() override { processor.pushPendingAbState(); }

    private:
        BrennickWrapperAudioProcessor& processor;
    };
    StateHooks stateHooks{*this};

    // The audio engine's state. Declared after the parameter state, whose values it reads at construction.
    SnapshotValues snapshotValues = lookUpSnapshotValues (parameters);
    Brennick::ParameterSets parameterSets{readSnapshot (snapshotValues)};
    Brennick::GainRamps ramps;
    /** [audio] The block path's conversions of the gain settings. */
    Brennick::DecibelGains<Brennick::numParams> blockGains;
    Brennick::LaneTargets laneTargets;
    Brennick::StageOrderMorph stageOrder;
    Brennick::Meters meters;
    Brennick::BlockState blockState;
    Brennick::EffectiveBypass effectiveBypass{blockState.bypassAll, blockState.bypassStereoChain,
                                              blockState.bypassMidSideChain};

    std::atomic<bool> releasedMark{false};
    bool resyncRequested = false;
    bool preparedOnce = false;
    bool realtimePrepared = false;
    /** The pair exchange runs: the stage ramps may slew faster. Written by the tick and the audio thread. */
    std::atomic<bool> pairExchangeActive{false};
    bool slewPairExchangeSeen = false;
    std::atomic<int> openEditorCount{0};

    Brennick::PendingChange pendingChange;
    Brennick::RecallTransactions recalls{parameterSets, pendingChange};
    Brennick::SharedBarrier barrier;
    /** The recalls the link has staged, as the barrier sees them. */
    class LinkStagedRecalls final : public Brennick::StagedRecalls
    {
    public:
        explicit LinkStagedRecalls (BrennickWrapperAudioProcessor& owner) noexcept
            : processor (owner)
        {
        }
        std::optional<std::int64_t> recallLanding (std::uint32_t generation) noexcept override;
        bool relandLocal (std::uint32_t generation, std::int64_t position) noexcept override;
        bool relandShared (std::uint32_t generation, std::int64_t position) noexcept override;
        std::uint32_t localRecallGeneration() noexcept override;
        std::uint32_t armedRecallGeneration() noexcept override;
        bool blockMapped() noexcept override;
        std::int64_t laneLeadSamples() noexcept override;

    private:
        BrennickWrapperAudioProcessor& processor;
    };
    LinkStagedRecalls stagedRecalls{*this};
    /** The previous block ran paired or in a re-pair hold: the desired set stays as agreed. */
    bool previousBlockPaired = false;
    Brennick::BlockTimeline timeline;
    /** Role 1's records of the last block, for the link to send with the block. */
    Brennick::Trajectory::MirrorTrajectoryRecord stagedTrajectory;
    Brennick::Trajectory::SameBlockValues stagedSameBlock;
    bool preparing = false;
    /** A pending recall may land once its token is taken. */
    class PendingRecall final : public Brennick::RecallReadiness
    {
    public:
        explicit PendingRecall (Brennick::PendingChange& change) noexcept
            : pending (change)
        {
        }
        bool takePendingChange (Brennick::PendingChange::Token token) noexcept override { return pending.take (token); }

    private:
        Brennick::PendingChange& pending;
    };
    PendingRecall pendingRecall{pendingChange};
    Brennick::LinkHysteresis linkHysteresis;
    Brennick::PairMeters pairMeters{meters, linkHysteresis};

    /** The processor as its gain relinker sees it. */
    class RelinkHooks final : public Brennick::State::GainRelinkHooks
    {
    public:
        explicit RelinkHooks (BrennickWrapperAudioProcessor& owner) noexcept
            : processor (owner)
        {
        }
        void holdLinkGain (Brennick::Param gain, float valueDb) override;
        bool isPairChangeInFlight (Brennick::Param in) override;
        void snapshotGains() override;

    private:
        BrennickWrapperAudioProcessor& processor;
    };
    RelinkHooks relinkHooks{*this};
    Brennick::State::GainRelinker relinker{parameters, relinkHooks};
    std::shared_ptr<Brennick::RetirableTimer> tickTimer;

    /** Shuts the link down before freeing it. */
    struct LinkDeleter
    {
        void operator() (IpcCoordinator* retiring) const noexcept;
    };
    std::unique_ptr<IpcCoordinator, LinkDeleter> link;
    /** The processor's change transactions as a preset apply holds them. */
    class PresetTransactions final : public Brennick::State::ChangeTransactions
    {
    public:
        explicit PresetTransactions (BrennickWrapperAudioProcessor& owner) noexcept
            : processor (owner)
        {
        }
        std::uint64_t beginChangeTransaction() override { return processor.beginChangeTransaction(); }
        bool commitChangeTransaction (std::uint64_t token, bool verifyValues) override
        {
            return processor.commitChangeTransaction (token, verifyValues);
        }
        bool commitRecallTransaction (std::uint64_t token) override { return processor.commitPresetRecall (token); }

    private:
        BrennickWrapperAudioProcessor& processor;
    };
    PresetTransactions presetTransactions{*this};
    std::unique_ptr<PresetManager> presets;

    /** What an undo or redo step found before it ran. */
    struct ReplaySnapshot
    {
        bool active = false;
        std::array<bool, Brennick::numSnapshotParams> recorded{};
        std::array<float, Brennick::numSnapshotParams> values{};
    };
    ReplaySnapshot replaySnapshot;
    void attachHistory();

    std::unique_ptr<Brennick::State::CoordinatorLink> coordinatorLink;
    std::unique_ptr<StateCoordinator> coordinator;

    /** The processor as its A/B state sees it. */
    class AbHooks final : public Brennick::AbProcessorHooks
    {
    public:
        explicit AbHooks (BrennickWrapperAudioProcessor& owner) noexcept
            : processor (owner)
        {
        }
        void postPendingChange (std::uint32_t sequence, std::uint8_t kind) override
        {
            processor.postPendingChange (sequence, kind);
        }
        void clearIdlePendingChange() override { processor.clearIdlePendingChange(); }
        std::uint32_t landedRecallSequence() override { return processor.landedRecallSequence(); }

    private:
        BrennickWrapperAudioProcessor& processor;
    };
    AbHooks abHooks{*this};
    std::unique_ptr<Brennick::AbState> abState;
    /** Handed to the A/B state: it ignores its peer's slots while restored slots wait. */
    bool abIpcSuspended = false;
    void destroyAbState();
    void invalidateAbPending();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrennickWrapperAudioProcessor)
};
