#pragma once

#include "engine/BlockState.h"
#include "engine/GainRamps.h"
#include "engine/LaneTargets.h"
#include "engine/LinkHysteresis.h"
#include "engine/Meters.h"
#include "engine/ParameterSets.h"
#include "engine/StageOrderMorph.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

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

    /** [message] The 100 ms tick: keeps the link hysteresis fed and, for two minutes after the pair links,
        re-establishes the in/out gain pairs. */
    void onProcessorTick();

    /** [any] The link hysteresis, fed by the tick and by every audio block. */
    void updateLinkActive (bool linked, bool broken) noexcept;

    /** [message] Sets each grouped out gain still at 0 dB to minus its in gain, under change source IPC. */
    void relinkGainPairs();

    /** [message] Sets the out gain to minus the in gain; the caller holds the change source. */
    void mirrorOutGain (const juce::String& inId, const juce::String& outId);

private:
    static constexpr int tickPeriodMs = 100;
    static constexpr int relinkWindowTicks = 1200;

    void advanceRelinkWindow (bool linked);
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
    /** The role kept with the saved state, used when the link has none (0 none, 1 in, 2 out). */
    std::atomic<std::uint8_t> preferredRole{0};
    std::atomic<int> openEditorCount{0};

    Brennick::LinkHysteresis linkHysteresis;
    int relinkTicksLeft = 0;
    bool previousLinked = false;
    std::shared_ptr<Brennick::RetirableTimer> tickTimer;

    std::unique_ptr<Brennick::State::CoordinatorLink> coordinatorLink;
    std::unique_ptr<StateCoordinator> coordinator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrennickWrapperAudioProcessor)
};
