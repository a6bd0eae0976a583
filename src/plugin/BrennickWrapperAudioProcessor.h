#pragma once

#include "engine/BlockState.h"
#include "engine/GainRamps.h"
#include "engine/LaneTargets.h"
#include "engine/LinkHysteresis.h"
#include "engine/Meters.h"
#include "engine/ParameterSets.h"
#include "engine/PendingChange.h"
#include "engine/StageOrderMorph.h"
#include "link/IpcCoordinator.h"
#include "plugin/SavedProcessorState.h"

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
    static constexpr int sharedBlockLayoutVersion = 139;

    /** [message] "build commit=<id> dirty=<flag> ipc=139 module=<path>": the first thing every instance logs. */
    static juce::String startUpLine();

    /** [message] The page's meter reset: both sides' maxima restart. */
    void requestMeterReset() noexcept;
    /** [message] The page's reset of one side's maxima (0 input, 1 output). */
    void requestMaxHoldReset (int side) noexcept;
    /** [message] The meters the page shows. */
    Brennick::MeterSnapshot getMeterSnapshot() const noexcept;
    /** [any] The committed routing and its generations, for the saved state. */
    Brennick::MsRoutingRecord readMsRoutingRecord() const noexcept;

    /** [message] A programmatic bulk change of the parameters (a restore, a preset, a paste, an undo or redo) is
        under way: the block path is told through a new pending-change token with id 0 and no flags. */
    void notifyProgrammaticStateChange() noexcept { postPendingChange (0, 0); }

    /** [any] Posts a pending-change token for the block path to land. */
    void postPendingChange (std::uint32_t id, std::uint32_t flags) noexcept;

    /** [message] The 100 ms tick: keeps the link hysteresis fed and, for two minutes after the pair links,
        re-establishes the in/out gain pairs. */
    void onProcessorTick();

    /** [any] The link hysteresis, fed by the tick and by every audio block. */
    void updateLinkActive (bool linked, bool broken) noexcept;

    /** [message] Sets each grouped out gain still at 0 dB to minus its in gain, under change source IPC; when one
        moved, the state coordinator takes the gains as they now stand. A pair with a local change still on its way
        to its partner is left to that change. */
    void relinkGainPairs();

    /** [message] Sets the out gain to minus the in gain; the caller holds the change source. */
    void mirrorOutGain (const juce::String& inId, const juce::String& outId);

    /** [message, or a host thread that restores] Joins group 1-26, or leaves the group with 0 (which also stops
        the automatic join). A first join relinks the out gains to the in gains unless `skipRelink` (a restored
        state). Keeps the group number, the group text and the tree's "ipcGroup" in step. */
    void applyIpcGroup (std::uint8_t group, bool skipRelink);

    /** [message, or a host thread that prepares] In a plug-in host, an instance that has never been given a group
        joins one by itself. */
    void autoJoinIpcGroup();

    /** [any] The group text the saved state keeps: "A"-"Z", or empty. */
    juce::String ipcGroupText() const;
    std::uint8_t ipcGroupNumber() const;

    /** [any] The role the saved state keeps as "ipcRole": the role the link holds, else the preferred one. */
    Brennick::LinkRole preferredIpcRole() const noexcept;
    /** [any] The role a restored state asks for; every later connect prefers it. */
    void setPreferredIpcRole (Brennick::LinkRole role) noexcept;
    /** [any] Sets the group text as a restored state names it; `applyIpcGroup (parseIpcGroup (text), true)`
        then joins it. */
    void setIpcGroupText (const juce::String& text);

    /** The link to the peer instance; null only if it could not be built. */
    IpcCoordinator* ipcLink() noexcept { return link.get(); }

private:
    static constexpr int tickPeriodMs = 100;
    static constexpr int relinkWindowTicks = 1200;

    void advanceRelinkWindow (bool linked);
    void syncIpcGroupWithTree();
    void joinGroupOnPrepare();
    void applyIpcGroupLocked (std::uint8_t group, bool skipRelink);
    void autoJoinIpcGroupLocked();
    void adoptJoinedGroup();
    void holdLinkGain (Brennick::Param gain, juce::RangedAudioParameter& parameter);
    void holdPeerGainsAfterFirstJoin();
    void resetLink();
    void writeIpcGroupProperty();
    juce::String ipcGroupProperty (const juce::String& fallback) const;
    bool isStandaloneApplication() const;
    Brennick::Enums::ConnectionState linkState() const noexcept;
    static float realValueOf (juce::RangedAudioParameter& parameter);
    void setRealValue (juce::RangedAudioParameter& parameter, float realValue);

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    using SnapshotValues = std::array<std::atomic<float>*, Brennick::numSnapshotParams>;
    struct BlockContext;
    class ParameterImage;

    static SnapshotValues lookUpSnapshotValues (juce::AudioProcessorValueTreeState& state);
    static Brennick::ParameterSnapshot readSnapshot (const SnapshotValues& values) noexcept;

    // The block's road, in order. [audio]
    BlockContext openBlock (juce::AudioBuffer<float>& buffer) noexcept;
    bool exchangeWithPeer (BlockContext& block) noexcept;
    bool prepareChannels (BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept;
    ParameterImage chooseParameterImage (const BlockContext& block) noexcept;
    void resolveRoleAndGains (BlockContext& block, const ParameterImage& image) noexcept;
    void updateLaneTargets (const BlockContext& block) noexcept;
    void render (BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept;
    void finishOutput (BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept;
    void finishExchange (const BlockContext& block) noexcept;

    void followSampleRate (double sampleRate, int numSamples) noexcept;
    std::int64_t timelinePosition (int numSamples) noexcept;
    bool qualifiesForFastPath (const BlockContext& block) const noexcept;
    void measureMeters (const BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept;

    void publishParameterSnapshot (bool commitAll, bool offline, std::int64_t position) noexcept;
    void writeMsRoutingRecord() noexcept;
    void updateGainSlewRates (bool force) noexcept;
    void setMeterSampleRate (double sampleRate) noexcept;
    void publishMeters (const Brennick::MeterValues& values, int numSamples) noexcept;
    void resetMeters (bool resetMaxima) noexcept;
    void applyMeterResets() noexcept;
    void snapRampsToParameters (double sampleRate) noexcept;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
    Brennick::GroupPreference groupPreference;
    Brennick::SavedProcessorState savedState{parameters, groupPreference};

    /** The engine's part in a save and a restore: the routing record, the recall mark, the seeded sets. */
    class StateHooks final : public Brennick::SavedStateHooks
    {
    public:
        explicit StateHooks (BrennickWrapperAudioProcessor& owner) noexcept
            : processor (owner)
        {
        }

        std::optional<Brennick::MsRoutingRecord> readRoutingRecord() override;
        void beginHostRecall() override;
        bool wasPreparedForPlayback() override { return processor.preparedOnce; }
        void seedPairSyncSets (const std::optional<Brennick::MsRoutingRecord>& restoredRecord) override;
        void endHostRecall() override;
        void applyIpcGroup (const juce::String& groupText) override;

    private:
        BrennickWrapperAudioProcessor& processor;
    };
    StateHooks stateHooks{*this};

    // The audio engine's state. Declared after the parameter state, whose values it reads at construction.
    SnapshotValues snapshotValues = lookUpSnapshotValues (parameters);
    Brennick::ParameterSets parameterSets{readSnapshot (snapshotValues)};
    Brennick::GainRamps ramps;
    Brennick::LaneTargets laneTargets;
    Brennick::StageOrderMorph stageOrder;
    Brennick::Meters meters;
    Brennick::BlockState blockState;

    std::atomic<bool> releasedMark{false};
    bool resyncRequested = false;
    bool preparedOnce = false;
    bool realtimePrepared = false;
    /** The pair exchange runs: the stage ramps may slew faster. Written by the tick and the audio thread. */
    std::atomic<bool> pairExchangeActive{false};
    bool slewPairExchangeSeen = false;
    std::atomic<int> openEditorCount{0};

    Brennick::PendingChange pendingChange;
    Brennick::LinkHysteresis linkHysteresis;
    int relinkTicksLeft = 0;
    bool previousLinked = false;
    std::shared_ptr<Brennick::RetirableTimer> tickTimer;

    /** Shuts the link down before freeing it. */
    struct LinkDeleter
    {
        void operator() (IpcCoordinator* retiring) const noexcept;
    };
    std::unique_ptr<IpcCoordinator, LinkDeleter> link;

    /** The group state. The tick takes the lock only when it is free, so a host thread that prepares or restores
        never races it. */
    mutable std::mutex groupMutex;
    std::uint8_t groupNumber = 0;
    bool explicitNone = false;

    std::unique_ptr<Brennick::State::CoordinatorLink> coordinatorLink;
    std::unique_ptr<StateCoordinator> coordinator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrennickWrapperAudioProcessor)
};
