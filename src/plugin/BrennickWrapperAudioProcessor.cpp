#include "plugin/BrennickWrapperAudioProcessor.h"

#include "engine/FadeOut.h"
#include "engine/Gain.h"
#include "engine/GainPath.h"
#include "parameters/ChangeContext.h"
#include "parameters/ParameterIds.h"
#include "parameters/ParameterLayout.h"
#include "parameters/ParameterTable.h"
#include "platform/Process.h"
#include "plugin/ProcessorStateTree.h"
#include "state/AbSnapshot.h"
#include "state/InstanceLink.h"
#include "state/PairedParameters.h"
#include "state/PresetManager.h"
#include "state/StateCoordinator.h"
#include "support/Clock.h"
#include "support/CrashReport.h"
#include "support/EnvToggles.h"
#include "support/RealtimeBoundary.h"
#include "support/RetirableTimer.h"
#include "support/SupportLog.h"

#include "BuildInfo.h"

#include <array>
#include <bit>
#include <cmath>
#include <new>
#include <optional>
#include <utility>

namespace
{
constexpr std::align_val_t processorAlignment{128};

using Brennick::Param;

constexpr float unityToleranceDb = 1.0e-4f;
constexpr float unityToleranceGain = 1.0e-4f;

double nowMs() noexcept
{
    return Brennick::Clock::system().nowMsHiRes();
}

/** The four stage gains of one end, in dB, from the parameter image. */
float plainGainOf (Param, float decibels) noexcept
{
    return Brennick::dbToGain (decibels);
}

template <typename Image, typename ToGain>
Brennick::StageGains stageGainsOf (const Image& image, bool outEnd, ToGain&& toGain) noexcept
{
    const auto read = [&] (Param in, Param out)
    {
        const auto p = outEnd ? out : in;
        return toGain (p, image[p]);
    };
    return {read (Param::gainInL, Param::gainOutL), read (Param::gainInR, Param::gainOutR),
            read (Param::gainInM, Param::gainOutM), read (Param::gainInS, Param::gainOutS)};
}

template <typename Image> bool stageGainsAtZeroDb (const Image& image, bool outEnd) noexcept
{
    for (const auto in : Brennick::State::inGains)
        if (! (std::abs (image[outEnd ? *Brennick::info (in).partner : in]) <= unityToleranceDb))
            return false;
    return true;
}

/** Stage gains with the bypass routes applied: a bypassed stage plays at unity. */
Brennick::StageGains routesApplied (Brennick::StageGains gains, const Brennick::BypassRoutes& routes) noexcept
{
    if (routes.leftRightAtUnity())
        gains.left = gains.right = 1.0f;
    if (routes.midSideAtUnity())
        gains.mid = gains.side = 1.0f;
    return gains;
}

/** Every question a block asks about the peer's record is answered from one read of it. */
class PeerViewForBlock
{
public:
    explicit PeerViewForBlock (IpcCoordinator* coordinator) noexcept
        : link (coordinator)
    {
        if (link != nullptr)
            link->openBlockPeerView();
    }
    ~PeerViewForBlock()
    {
        if (link != nullptr)
            link->closeBlockPeerView();
    }
    PeerViewForBlock (const PeerViewForBlock&) = delete;
    PeerViewForBlock& operator= (const PeerViewForBlock&) = delete;

private:
    IpcCoordinator* const link;
};

/** Whether every sample is finite. A sample's exponent bits plus one step of the exponent carry into the top bit
    exactly when they are all ones (infinity or NaN): an AND, an ADD and an OR per sample, with no branch, so that
    the loop vectorises. */
bool allFinite (const float* samples, int numSamples) noexcept
{
    constexpr std::uint32_t exponentBits = 0x7F800000u;
    constexpr std::uint32_t exponentStep = 0x00800000u;
    constexpr std::uint32_t carryBit = 0x80000000u;
    std::uint32_t carries = 0;
    for (int i = 0; i < numSamples; ++i)
        carries |= (std::bit_cast<std::uint32_t> (samples[i]) & exponentBits) + exponentStep;
    return (carries & carryBit) == 0;
}

void zeroNonFinite (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
}

/** `zeroNonFinite`, answering the channel's peak after it. The one scan that finds every sample finite, as it
    nearly always does, is the peak's as well. */
float zeroNonFiniteAndTakePeak (float* samples, int numSamples) noexcept
{
    const auto bits = Brennick::largestMagnitudeBits (samples, numSamples);
    if (bits < Brennick::infiniteMagnitudeBits)
        return std::bit_cast<float> (bits);
    zeroNonFinite (samples, numSamples);
    return Brennick::blockPeak (samples, numSamples);
}

}

/** The parameter values one block reads: a frozen set while a stage-order change or a recall is pending (or
    offline), the parameters' raw values otherwise. */
class BrennickWrapperAudioProcessor::ParameterImage
{
public:
    ParameterImage (const SnapshotValues& rawValues, const Brennick::ParameterSnapshot* frozenSet) noexcept
        : raw (rawValues)
        , set (frozenSet)
    {
    }

    float operator[] (Param p) const noexcept
    {
        if (set != nullptr)
            return (*set)[p];
        const auto* value = raw[static_cast<std::size_t> (Brennick::info (p).snapshotIndex)];
        return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
    }
    bool on (Param p) const noexcept { return (*this)[p] >= 0.5f; }
    bool readsSet() const noexcept { return set != nullptr; }
    bool reads (const Brennick::ParameterSnapshot& frozenSet) const noexcept { return set == &frozenSet; }

private:
    const SnapshotValues& raw;
    const Brennick::ParameterSnapshot* set;
};

/** What one block has learnt about itself on its way down. Lives on the audio thread's stack. */
struct BrennickWrapperAudioProcessor::BlockContext
{
    int numSamples = 0;
    int numInputs = 0;
    int numOutputs = 0;
    int numChannels = 0;
    double sampleRate = 0.0;
    std::int64_t position = 0;
    bool offline = false;
    bool previousOffline = false;

    bool stereoInput = false; ///< at least two inputs: the gain path runs
    bool stereo = false;      ///< two inputs and two outputs: the meters measure
    bool editorOpen = false;

    bool hostTime = false; ///< the host's play head gave a time in samples
    bool paired = false;
    bool rePairHold = false;
    bool inWaitWindow = false; ///< linked with a role but not paired: the ramp targets stand still
    bool pairedOrHold = false;
    bool pairActive = false;
    bool fadeOut = false;
    /** The peer's stage trajectories, when the exchange brought them (null otherwise). */
    const Brennick::Trajectory::MirrorTrajectoryRecord* peerTrajectory = nullptr;
    Brennick::Trajectory::MirrorTrajectoryRecord peerTrajectoryCopy;
    /** A flag slot or a lane landed after sample 0: the trajectory of this block cannot be followed. */
    bool landedInsideBlock = false;

    int role = 1;
    bool trimApplies = true;
    bool remTrimApplies = true;
    Brennick::StageGains own;
    Brennick::StageGains partner;
    float trimGain = 1.0f;
    float remTrimGain = 1.0f;
    bool gainsAtZeroDb = false;
    bool stageOrder = false;
    bool readsSet = false;
    std::int32_t recallGeneration = 0;
    Brennick::LaneBlock lanes;

    bool barrierCommits = false;       ///< the pair barrier commits in this block
    Brennick::SwitchValues switches{}; ///< the bypass switches as the block reads them, or as the pair resolved them
    bool flagPending = false;          ///< a switch waits for a landing of its own

    bool ownsStageGains = true;
    Brennick::FollowMask followingLanes = 0;
    Brennick::TrajectoryStart trajectoryStart;
    bool crossfadeAtStart = false;

    Brennick::ChannelLevels input;

    /** The exchange's answer: role 1's mirror values and trajectory when paired. */
    Brennick::BlockExchangeResult exchange;
};

void* BrennickWrapperAudioProcessor::operator new (std::size_t size)
{
    return ::operator new (size, processorAlignment);
}

void* BrennickWrapperAudioProcessor::operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return ::operator new (size, processorAlignment, std::nothrow);
}

void BrennickWrapperAudioProcessor::operator delete (void* memory) noexcept
{
    ::operator delete (memory, processorAlignment);
}

void BrennickWrapperAudioProcessor::operator delete (void* memory, const std::nothrow_t&) noexcept
{
    ::operator delete (memory, processorAlignment);
}

BrennickWrapperAudioProcessor::BrennickWrapperAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, &history.getUndoManager(), "PARAMETERS", createParameterLayout())
{
    // Every cached switch is read here, on the message thread, so the audio thread only ever loads a static.
    Brennick::EnvToggles::cacheAll();
    Brennick::ensureCrashHandlerInstalled();
    for (const auto param : Brennick::snapshotOrder)
        parameters.addParameterListener (Brennick::parameterId (param), this);

    savedState.setHooks (stateHooks);
    barrier.onRelandedContext = &recalls;
    barrier.onRelanded = [] (void* transactions, std::uint32_t generation) noexcept
    { static_cast<Brennick::RecallTransactions*> (transactions)->clearPendingCommit (generation); };
    link.reset (new IpcCoordinator (parameters));
    pairMeters.attach (link.get());
    link->setStandaloneApplication (groupMembership.isStandaloneApplication());
    presets = std::make_unique<PresetManager> (parameters, &history, link.get(), &presetTransactions);
    // The peer's preset is shown here too; nothing is published back.
    link->setPresetListener (
        [this] (const IpcCoordinator::PresetSharedState& peerPreset)
        {
            if (presets != nullptr)
                presets->restorePresetMeta (peerPreset);
        });

    coordinatorLink = std::make_unique<Brennick::State::InstanceLink> (*link);
    coordinator = std::make_unique<StateCoordinator> (parameters, *coordinatorLink);
    link->setPeerGainObserver ([this] (Param gain, float valueDb) { coordinator->followPeerGain (gain, valueDb); });
    link->onDisconnected = [this] { invalidateAbPending(); };
    attachHistory();

    tickTimer = Brennick::RetirableTimer::create ([this] { onProcessorTick(); });
    tickTimer->startTimer (tickPeriodMs);
    savedState.keepSaveCopyCurrent();
    Brennick::logSupportLine (startUpLine());
}

juce::String BrennickWrapperAudioProcessor::startUpLine()
{
    const auto module = Brennick::Platform::moduleFilePath();
    return juce::String ("build commit=") + Brennick::BuildInfo::commit + " dirty=" + Brennick::BuildInfo::dirty +
           " ipc=" + juce::String (sharedBlockLayoutVersion) + " module=" +
           (module ? juce::String::fromUTF8 (reinterpret_cast<const char*> (module->u8string().c_str()))
                   : juce::String());
}

/** A host may destroy the instance on a thread of its own while the message thread runs: the tick and a deferred
    restore are withdrawn, and the peer's history lets go of this one, before anything they reach goes. */
BrennickWrapperAudioProcessor::~BrennickWrapperAudioProcessor()
{
    for (const auto param : Brennick::snapshotOrder)
        parameters.removeParameterListener (Brennick::parameterId (param), this);

    if (tickTimer != nullptr)
    {
        tickTimer->retire();
        Brennick::RetirableTimer::disposeOnMessageThread (std::move (tickTimer));
    }
    hostState.withdraw();
    history.detachPeerLink();
    history.setReplayCallbacks ({}, {}, {});
    destroyAbState();

    // The coordinator stops hearing changes before the link lets go of the block; it is freed before the link.
    if (coordinator != nullptr)
        coordinator->shutdown();
    if (link != nullptr)
    {
        link->setPeerGainObserver ({});
        link->beginShutdown();
    }
    coordinator.reset();
    coordinatorLink.reset();
    if (link != nullptr)
        link->setPresetListener (nullptr);
    presets.reset();
    pairMeters.attach (nullptr);
    link.reset();
}

void BrennickWrapperAudioProcessor::LinkDeleter::operator() (IpcCoordinator* retiring) const noexcept
{
    retiring->shutdown();
    delete retiring;
}

void BrennickWrapperAudioProcessor::onProcessorTick()
{
    groupMembership.syncWithTree();
    if (link != nullptr)
    {
        link->advanceSystemHeartbeat();
        link->finishDeparture();
        if (abState == nullptr && link->hasMappedBlock())
            if (auto* created = getOrCreateAbState())
                created->pollPeerState();
    }
    if (abState != nullptr)
        pushPendingAbState();

    relinker.advance (followLinkState());
    keepSaveCopyCurrent();
}

/** A host's save on another thread answers this copy. Prepare on a host's own thread holds the group lock while it
    writes the group; the copy waits for the next tick then. */
void BrennickWrapperAudioProcessor::keepSaveCopyCurrent()
{
    const std::unique_lock lock (groupMembership.mutex(), std::try_to_lock);
    if (lock)
        savedState.keepSaveCopyCurrent();
}

/** The link hysteresis follows the connection state, and the pair exchange's slew rates follow the link flag.
    True when the state counts as linked. */
bool BrennickWrapperAudioProcessor::followLinkState() noexcept
{
    const auto state = linkState();
    const bool linked = state == Brennick::Enums::ConnectionState::Connected ||
                        state == Brennick::Enums::ConnectionState::Recovering ||
                        state == Brennick::Enums::ConnectionState::Dormant;
    const bool broken = state == Brennick::Enums::ConnectionState::GroupFull ||
                        state == Brennick::Enums::ConnectionState::SampleRateMismatch ||
                        state == Brennick::Enums::ConnectionState::BlockSizeMismatch;
    updateLinkActive (linked, broken);
    pairExchangeActive.store (linkHysteresis.isActive(), std::memory_order_release);
    return linked;
}

Brennick::Enums::ConnectionState BrennickWrapperAudioProcessor::linkState() const noexcept
{
    return link != nullptr ? link->connectionState() : Brennick::Enums::ConnectionState::Disconnected;
}

/** Joining or leaving a group starts the pair over: unlinked, and when it was linked, with fresh meters and lane
    tracking. The recalls of the block left behind are not the new block's to wait for. */
void BrennickWrapperAudioProcessor::resetLink()
{
    invalidateAbPending();
    laneTargets.leaveRecallKeyBehind();
    pairExchangeActive.store (false, std::memory_order_release);
    if (linkHysteresis.reset())
        meters.requestReset();
}

void BrennickWrapperAudioProcessor::updateLinkActive (bool linked, bool broken) noexcept
{
    // Each edge restarts the meters, so that neither end shows levels from before the pair met or parted.
    if (linkHysteresis.update (linked, broken) != Brennick::LinkHysteresis::Edge::none)
        meters.requestReset();
}

/** While the pair is freshly linked, the tick relinks a gain pair that a preset left half at unity. That happens
    here at once: a change of the pair that lands before the next tick is mirrored from the pair as it stands, and the
    relink that followed it would take it for the half that moved apart. */
bool BrennickWrapperAudioProcessor::commitPresetRecall (Brennick::RecallTransactions::Token token)
{
    if (! commitAtBarrier (token))
        return false;
    relinker.relinkWhileFreshlyLinked();
    return true;
}

void BrennickWrapperAudioProcessor::GroupHooks::snapshotGains()
{
    if (processor.coordinator != nullptr)
        processor.coordinator->snapshotGains();
}

/** A gain written here under the peer's source is not published: the link is told the value it now holds. */
void BrennickWrapperAudioProcessor::RelinkHooks::holdLinkGain (Param gain, float valueDb)
{
    if (processor.link != nullptr)
        processor.link->changes().holdGainValue (gain, valueDb);
}

bool BrennickWrapperAudioProcessor::RelinkHooks::isPairChangeInFlight (Param in)
{
    return processor.coordinator != nullptr && processor.coordinator->isPairChangeInFlight (in);
}

void BrennickWrapperAudioProcessor::RelinkHooks::snapshotGains()
{
    if (processor.coordinator != nullptr)
        processor.coordinator->snapshotGains();
}

BrennickWrapperAudioProcessor::SnapshotValues
BrennickWrapperAudioProcessor::lookUpSnapshotValues (juce::AudioProcessorValueTreeState& state)
{
    SnapshotValues values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = state.getRawParameterValue (Brennick::parameterId (Brennick::snapshotOrder[i]));
    return values;
}

Brennick::ParameterSnapshot BrennickWrapperAudioProcessor::readSnapshot (const SnapshotValues& values) noexcept
{
    Brennick::ParameterSnapshot snapshot;
    for (std::size_t i = 0; i < values.size(); ++i)
        snapshot.values[i] = values[i] != nullptr ? values[i]->load (std::memory_order_relaxed) : 0.0f;
    return snapshot;
}

void BrennickWrapperAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const bool firstPrepare = ! preparedOnce;
    blockState.blockCounter.store (0, std::memory_order_release);
    timeline.forgetHost();
    restartTimeline();
    blockState.preparedBlockSize = std::max (samplesPerBlock, 1);

    const bool offline = isNonRealtime();
    const bool previousOffline = blockState.lastOffline;
    blockState.lastOffline = offline;
    ++blockState.offlineEdgeCount;
    const bool resync = ! offline && (! realtimePrepared || releasedMark.load (std::memory_order_acquire));
    const bool fullReset = resyncRequested || resync || offline != previousOffline;
    if (fullReset)
        blockState.linger.clear();
    previousBlockPaired = false;

    recalls.clearHoldUnlessOpen();
    preparing = true;
    publishParameterSnapshot (resync, offline, -1);
    preparing = false;
    resyncRequested = false;
    preparedOnce = true;
    if (! offline)
    {
        realtimePrepared = true;
        releasedMark.store (false, std::memory_order_release);
    }

    pairMeters.setSampleRate (sampleRate);
    pairMeters.reset (true);
    if (link != nullptr)
    {
        link->setNonRealtime (offline);
        link->setAudioFormat (std::round (sampleRate), blockState.preparedBlockSize);
        if (fullReset)
            link->resetBlockExchange (expectedTimingMode (offline), false);
        link->setTimelinePosition (0, 0);
        link->clearLaneOwnership();
        link->resetLanesToUnity();
    }
    snapRampsToParameters (sampleRate);

    blockState.lastSampleRate = sampleRate;
    blockState.lastBlockSize = samplesPerBlock;
    if (getLatencySamples() != 0)
    {
        setLatencySamples (0);
        updateHostDisplay (ChangeDetails().withLatencyChanged (true));
    }
    groupMembership.joinOnPrepare();
    // A fresh instance restored its own state: the recall the pair ran before it joined is not one to hold for.
    if (firstPrepare && link != nullptr)
        laneTargets.adoptLandedRecall (link->currentRecallGeneration (0));
    pushPendingAbState();
}

/** The ten ramps start at the current parameter gains, with the bypass routes forcing unity, and nothing moving. */
void BrennickWrapperAudioProcessor::snapRampsToParameters (double sampleRate) noexcept
{
    for (auto* stage : {&ramps.ownLeftRight, &ramps.ownMidSide, &ramps.partnerLeftRight, &ramps.partnerMidSide})
    {
        stage->setSampleRate (sampleRate);
        stage->reset (1.0f, 1.0f);
    }

    const auto& set = blockState.lastOffline ? parameterSets.rendered() : parameterSets.desired();
    // The ramps start where the first block will be: at the role the link holds, else at the restored role the
    // block path plays, so that neither a linked out end nor a restored one slews from the in gains.
    const bool outEnd = resolveRole() == 2;
    const auto own = stageGainsOf (set, outEnd, plainGainOf);
    const auto partner = stageGainsOf (set, ! outEnd, plainGainOf);
    stageOrder.prepare (parameterSets.stageOrderFlag());
    blockState.fastPathActive = false;
    blockState.fastPathCount = 0;

    const Brennick::BypassRoutes routes{set.on (Param::bypass), set.on (Param::bypassStereoChain),
                                        set.on (Param::bypassMidSideChain)};
    blockState.bypassAll.store (routes.all, std::memory_order_release);
    blockState.bypassStereoChain.store (routes.stereoChain, std::memory_order_release);
    blockState.bypassMidSideChain.store (routes.midSideChain, std::memory_order_release);

    ramps.trim.setSampleRate (sampleRate);
    ramps.remTrim.setSampleRate (sampleRate);
    updateGainSlewRates (true);
    laneTargets.prepare ({own.left, own.right, own.mid, own.side, Brennick::dbToGain (set[Param::trim]),
                          Brennick::dbToGain (set[Param::remTrim])});
    laneTargets.resetTimingSlots (nowMs());
    ramps.setOwnTargets (routesApplied (own, routes));
    ramps.setPartnerTargets (routesApplied (partner, routes));
    ramps.trim.setTarget (routes.all ? 1.0f : Brennick::dbToGain (set[Param::trim]));
    ramps.remTrim.setTarget (routes.all ? 1.0f : Brennick::dbToGain (set[Param::remTrim]));
    ramps.jumpToTargets();
}

/** The timing mode a prepare resets the exchange with. The play head is the host's only inside processBlock (out
    of it, it may point at what the host has freed), so the timeline is the one the last block ran on; when the
    first block runs on another, the exchange announces that one before it pairs. */
std::uint32_t BrennickWrapperAudioProcessor::expectedTimingMode (bool offline) const noexcept
{
    return Brennick::TimingMode::of (blockState.lastHostTimeline, offline);
}

void BrennickWrapperAudioProcessor::releaseResources()
{
    blockState.linger.clear();
    releasedMark.store (true, std::memory_order_release);
    resyncRequested = true;
}

void BrennickWrapperAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const Brennick::ScopedRealtimeBoundary realtime;
    const juce::ScopedNoDenormals noDenormals;
    // One count keeps the block mapped for the whole call; the many short looks at it inside ride on it.
    std::optional<Brennick::BlockPin> pin;
    if (link != nullptr)
        pin.emplace (link->blockAccess());
    const PeerViewForBlock peerView (link.get());
    auto block = openBlock (buffer);
    if (exchangeWithPeer (block, buffer) && prepareChannels (block, buffer))
    {
        const auto image = chooseParameterImage (block);
        meetRecallBarrier (block, image);
        fetchFlagSlots (block, image);
        if (block.stereoInput)
        {
            updateBypassFlags (block);
            resolveRoleAndGains (block, image);
            Brennick::LaneBlockLandings landings (laneTargets, ramps, link.get(), block.lanes, effectiveBypass);
            updateLaneTargets (block, image, landings);
            render (block, buffer, landings);
            storeAppliedLaneGains (block);
            publishTrajectory (block);
            publishChainOutput (block, buffer);
        }
        finishOutput (block, buffer);
        finishExchange (block);
    }
    previousBlockPaired = block.pairedOrHold;
    const auto blocks = blockState.blockCounter.fetch_add (1, std::memory_order_acq_rel) + 1;
    if (link != nullptr)
        link->publishAudioHeartbeat (static_cast<std::uint32_t> (blocks));
}

/** Format, sample rate, slew rates, timeline position, meter max resets and this block's live parameters. */
BrennickWrapperAudioProcessor::BlockContext
BrennickWrapperAudioProcessor::openBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    BlockContext block;
    block.numSamples = buffer.getNumSamples();
    block.numChannels = buffer.getNumChannels();
    block.numInputs = getTotalNumInputChannels();
    block.numOutputs = getTotalNumOutputChannels();
    block.sampleRate = getSampleRate();

    // Every block sees the link as it stands, not only the 100 ms tick: a host that renders faster than real
    // time meets the peer between two ticks.
    if (link != nullptr)
    {
        link->setNonRealtime (isNonRealtime());
        followLinkState();
    }
    captureChainInput (block, buffer);
    followSampleRate (block.sampleRate, block.numSamples);
    updateGainSlewRates (false);
    block.position = timelinePosition (block.numSamples, block.hostTime);
    blockState.lastHostTimeline = block.hostTime;
    pairMeters.applyResets();

    block.offline = isNonRealtime();
    block.previousOffline = blockState.lastOffline;
    if (block.offline && ! blockState.lastOffline)
        ++blockState.offlineEdgeCount;
    blockState.lastOffline = block.offline;
    publishParameterSnapshot (false, block.offline, block.position);
    return block;
}

void BrennickWrapperAudioProcessor::followSampleRate (double sampleRate, int numSamples) noexcept
{
    if (! (sampleRate > 0.0) || numSamples <= 0)
        return;
    if (sampleRate == blockState.lastSampleRate)
    {
        blockState.lastBlockSize = numSamples;
        return;
    }
    blockState.lastSampleRate = sampleRate;
    blockState.lastBlockSize = numSamples;
    pairMeters.setSampleRate (sampleRate);
    ramps.setSampleRate (sampleRate);
    updateGainSlewRates (true);
    restartTimeline();
    if (link != nullptr)
    {
        link->setAudioFormat (sampleRate, blockState.preparedBlockSize);
        link->setTimelinePosition (0, 0);
        link->clearLaneOwnership();
        link->resetLanesToUnity();
    }
    laneTargets.resetTimingSlots (0.0);
}

/** Positions on the timeline count from 0 again, and so do the positions kept against it. */
void BrennickWrapperAudioProcessor::restartTimeline() noexcept
{
    timeline.restart();
    parameterSets.forgetSwapLanding();
    stageOrder.forgetPositions();
}

/** The host's sample position (moved onto the pair's shared timeline) when it gives one, else a running count. */
std::int64_t BrennickWrapperAudioProcessor::timelinePosition (int numSamples, bool& hostTime) noexcept
{
    std::optional<std::int64_t> hostSamples;
    if (auto* head = getPlayHead())
        if (const auto info = head->getPosition())
            if (const auto time = info->getTimeInSamples())
                hostSamples = *time;
    hostTime = hostSamples.has_value();
    const auto position = timeline.advance (hostSamples, numSamples);
    if (link != nullptr)
        link->setTimelinePosition (position, numSamples);
    return position;
}

/** The out instance keeps what arrives from the chain while the pair is linked, to measure the chain's latency. */
void BrennickWrapperAudioProcessor::captureChainInput (const BlockContext& block,
                                                       const juce::AudioBuffer<float>& buffer) noexcept
{
    if (link != nullptr && Brennick::Enums::isLinked (linkState()) && block.numChannels > 1)
        link->captureChainInput (buffer.getReadPointer (0), buffer.getReadPointer (1), block.numSamples);
}

/** The in instance's final output goes into its history in the block, for the out instance's measurement. */
void BrennickWrapperAudioProcessor::publishChainOutput (const BlockContext& block,
                                                        const juce::AudioBuffer<float>& buffer) noexcept
{
    if (link != nullptr && block.numChannels >= 2)
        link->publishChainOutput (buffer.getReadPointer (0), buffer.getReadPointer (1), block.numSamples);
}

/** Whether the block runs, and how: stand-alone, paired, held or muted. False when the block ends here. */
bool BrennickWrapperAudioProcessor::exchangeWithPeer (BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept
{
    block.exchange = {};
    const bool available = link != nullptr && link->hasMappedBlock();
    if (! (available ? runExchange (block, buffer) : runWithoutExchange (block, buffer)))
        return false;
    notePairFlags (block);
    return true;
}

/** Stand-alone, except for a short mute right after the exchange went away from a pair. */
bool BrennickWrapperAudioProcessor::runWithoutExchange (BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept
{
    if (link != nullptr && block.numSamples > 0)
        link->noteUnexchangedBlock (static_cast<std::uint32_t> (block.numSamples));
    if (blockState.linger.muteWithoutExchange (nowMs()))
    {
        buffer.clear();
        releasedMark.store (false, std::memory_order_release);
        return false;
    }
    if (block.numSamples > 0)
        releasedMark.store (false, std::memory_order_release);
    return true;
}

/** The exchange decides: a format it cannot use and its holds silence the block; a paired block may move onto
    the timeline role 1 leads. */
bool BrennickWrapperAudioProcessor::runExchange (BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept
{
    const auto n = block.numSamples;
    const bool validFormat = n >= 0 && n <= blockState.preparedBlockSize && block.numInputs >= 2 &&
                             block.numOutputs >= 2 && block.numChannels >= 2 && std::isfinite (block.sampleRate) &&
                             block.sampleRate >= 8000.0 && block.sampleRate <= 768000.0;
    const auto mode = timingModeOf (block);
    if (block.offline != block.previousOffline)
    {
        link->setAudioFormat (block.sampleRate, blockState.preparedBlockSize);
        link->resetBlockExchange (mode, true);
    }
    const auto rate = validFormat ? static_cast<std::uint32_t> (std::lround (block.sampleRate)) : 0u;
    const auto limit = validFormat ? static_cast<std::uint32_t> (std::max (1, blockState.preparedBlockSize)) : 0u;
    const auto outcome = link->exchangeBlock (block.position, static_cast<std::uint32_t> (std::max (0, n)), rate, limit,
                                              mode, static_cast<std::uint32_t> (blockState.offlineEdgeCount));
    if (! validFormat && n > 0)
        return endHeldBlock (block, buffer, outcome.hold);
    if (outcome.hold)
        return honourHold (block, buffer, outcome.pairingWait);
    takeExchangeOutcome (block, outcome);
    return true;
}

/** A loss fades role 1's stereo block out over its first samples, so the chain is never fed a hard cut; any
    other hold is silent. */
bool BrennickWrapperAudioProcessor::honourHold (BlockContext& block, juce::AudioBuffer<float>& buffer,
                                                bool pairingWait) noexcept
{
    if (pairingWait || link->role() != Brennick::LinkRole::in || block.numChannels < 2 || block.numSamples <= 0)
        return endHeldBlock (block, buffer, true);
    block.paired = true;
    block.fadeOut = true;
    blockState.linger.arm();
    releasedMark.store (false, std::memory_order_release);
    return true;
}

bool BrennickWrapperAudioProcessor::endHeldBlock (BlockContext& block, juce::AudioBuffer<float>& buffer,
                                                  bool closeHeld) noexcept
{
    buffer.clear();
    if (closeHeld)
        link->closeHeldBlock();
    blockState.linger.arm();
    if (block.numSamples > 0)
        releasedMark.store (false, std::memory_order_release);
    return false;
}

void BrennickWrapperAudioProcessor::takeExchangeOutcome (BlockContext& block,
                                                         const Brennick::BlockExchangeResult& outcome) noexcept
{
    blockState.linger.restartCount();
    block.paired = outcome.paired;
    block.rePairHold = outcome.rePairHold;
    if (block.paired)
    {
        block.exchange = outcome;
        if (outcome.trajectoryPresent)
        {
            block.peerTrajectoryCopy = outcome.trajectory;
            block.peerTrajectory = &block.peerTrajectoryCopy;
        }
    }
    if (outcome.sharedPosition >= 0)
        adoptSharedPosition (block, outcome.sharedPosition);

    const bool waitApplies = ! block.paired && ! block.rePairHold && linkHysteresis.isActive() &&
                             link->role() != Brennick::LinkRole::unassigned &&
                             (link->wasPaired() || blockState.linger.isArmed());
    block.inWaitWindow = blockState.waitWindow.inWindow (waitApplies, nowMs());
    if (block.numSamples > 0)
    {
        if (block.paired)
            blockState.linger.arm();
        releasedMark.store (false, std::memory_order_release);
    }
}

/** Role 2's first paired block moves onto role 1's timeline; the host's own count stays as it is. A shift that
    would overflow is not taken. */
void BrennickWrapperAudioProcessor::adoptSharedPosition (BlockContext& block, std::int64_t sharedPosition) noexcept
{
    if (! timeline.moveOnto (block.position, sharedPosition, block.numSamples))
        return;
    block.position = sharedPosition;
    link->setTimelinePosition (sharedPosition, block.numSamples);
}

/** A held pair (a fade-out, or the re-pair hold) counts as paired for the slew rates. */
void BrennickWrapperAudioProcessor::notePairFlags (BlockContext& block) noexcept
{
    block.pairedOrHold = block.paired || block.rePairHold;
    pairExchangeActive.store (block.pairedOrHold, std::memory_order_release);
    updateGainSlewRates (false);
}

/** 2 host timeline, 4 none; plus 1 offline. */
std::uint32_t BrennickWrapperAudioProcessor::timingModeOf (const BlockContext& block) const noexcept
{
    return Brennick::TimingMode::of (block.hostTime, block.offline);
}

/** Meter reset requests, silent spare outputs, the empty block, and no NaN or infinity into the gain path. */
bool BrennickWrapperAudioProcessor::prepareChannels (BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept
{
    if (meters.takeResetRequest())
        pairMeters.reset (true);

    for (int channel = block.numInputs; channel < std::min (block.numOutputs, block.numChannels); ++channel)
        buffer.clear (channel, 0, block.numSamples);

    if (block.numSamples <= 0)
    {
        pairMeters.reset (false);
        finishExchange (block);
        return false;
    }

    block.stereoInput = block.numInputs >= 2 && block.numChannels >= 2;
    block.stereo = block.stereoInput && block.numOutputs >= 2;
    block.editorOpen = openEditorCount.load (std::memory_order_relaxed) > 0;
    // The input is only read unless it holds a NaN or an infinity, as nearly every block does not.
    if (block.stereoInput)
        for (int channel = 0; channel < 2; ++channel)
            if (! allFinite (buffer.getReadPointer (channel), block.numSamples))
                zeroNonFinite (buffer.getWritePointer (channel), block.numSamples);
    return true;
}

/** Offline blocks read the rendered set; a pending stage-order change or recall reads a frozen set for 500 ms. */
BrennickWrapperAudioProcessor::ParameterImage
BrennickWrapperAudioProcessor::chooseParameterImage (const BlockContext& block) noexcept
{
    const auto& sets = parameterSets;
    const auto& setA = block.offline ? sets.rendered() : sets.desired();
    const bool liveOrder = sets.live().on (Param::swapChannels);
    const bool ordersAgree = liveOrder == setA.on (Param::swapChannels);
    const bool swapPending = ! ordersAgree || sets.recallPending();

    if (block.offline)
    {
        blockState.swapWindowOpen = false;
        blockState.swapWindowDeadlineMs = 0.0;
        return {snapshotValues, &sets.rendered()};
    }
    if (! swapPending)
    {
        blockState.swapWindowOpen = false;
        blockState.swapWindowDeadlineMs = 0.0;
        return {snapshotValues, nullptr};
    }

    const double now = nowMs();
    if (! blockState.swapWindowOpen)
    {
        blockState.swapWindowOpen = true;
        blockState.swapWindowDeadlineMs = now + Brennick::BlockState::swapWindowMs;
    }
    if (now >= blockState.swapWindowDeadlineMs)
        return {snapshotValues, nullptr};

    const bool abLoad = sets.recallPending() && sets.recallKind() == Brennick::RecallKind::abLoad;
    if (sets.barrierValid() && ordersAgree && abLoad)
        return {snapshotValues, &sets.barrier()};
    if (sets.swapHoldValid() && ! ordersAgree && ! sets.recallPending())
        return {snapshotValues, &sets.swapHold()};
    return {snapshotValues, &setA};
}

/** This instance's end of the pair and the linear gains of both ends. */
void BrennickWrapperAudioProcessor::resolveRoleAndGains (BlockContext& block, const ParameterImage& image) noexcept
{
    block.role = resolveRole();
    block.pairActive =
        block.pairedOrHold || (linkHysteresis.isActive() && ipcRoleOf (link.get()) != Brennick::LinkRole::unassigned);
    if (link != nullptr)
        link->setOwnershipWord (block.pairActive);
    block.ownsStageGains = ownsStageGains (block);
    const bool outEnd = block.role == 2;
    const auto toGain = [this] (Param p, float decibels) { return blockGainOf (p, decibels); };
    block.own = stageGainsOf (image, outEnd, toGain);
    block.partner = stageGainsOf (image, ! outEnd, toGain);
    block.trimApplies = ! (block.pairActive && block.role == 2);
    block.remTrimApplies = ! (block.pairActive && block.role == 1);
    block.stageOrder = parameterSets.stageOrderFlag();

    if (link != nullptr && block.pairedOrHold)
        link->readPeerTrim();
    const float trim = trimDb (block, image, Param::trim);
    const float remTrim = trimDb (block, image, Param::remTrim);
    const bool trimsAtZeroDb = std::abs (trim) <= unityToleranceDb && std::abs (remTrim) <= unityToleranceDb;
    block.gainsAtZeroDb = trimsAtZeroDb && stageGainsAtZeroDb (image, outEnd) &&
                          (block.pairedOrHold || stageGainsAtZeroDb (image, ! outEnd));

    block.trimGain = block.trimApplies ? blockGainOf (Param::trim, trim) : 1.0f;
    block.remTrimGain = block.remTrimApplies ? blockGainOf (Param::remTrim, remTrim) : 1.0f;
}

/** A trim the peer moved plays in the very next paired block; the tick writes the parameter later. A frozen image
    keeps its own. */
float BrennickWrapperAudioProcessor::trimDb (const BlockContext& block, const ParameterImage& image,
                                             Param trim) const noexcept
{
    if (link == nullptr || ! block.pairedOrHold || image.readsSet())
        return image[trim];
    return link->peerTrimDb (trim).value_or (image[trim]);
}

/** The recall this block expects to land, whether the shared barrier lets it land here, and the publications the
    shared table refused until it landed. */
void BrennickWrapperAudioProcessor::meetRecallBarrier (BlockContext& block, const ParameterImage& image) noexcept
{
    block.readsSet = image.readsSet();
    const auto token = pendingChange.current();
    const auto key = laneTargets.blockRecallKey();
    const auto id = token != 0 ? Brennick::PendingChange::idOf (token) : key;
    block.recallGeneration = static_cast<std::int32_t> (id);
    if (link != nullptr)
        block.recallGeneration = link->currentRecallGeneration (block.recallGeneration);
    block.barrierCommits = landRecallAtBarrier (block, image);
    if (link != nullptr)
        link->flushPendingPublications (laneTargets.lastLandedRecallGeneration(), block.position, block.numSamples);
}

/** The bypass switches of the block and their changes due inside it: the flag slots' stand-alone, the pair's
    resolution while paired. A block that reads a frozen set lands no switch change. */
void BrennickWrapperAudioProcessor::fetchFlagSlots (BlockContext& block, const ParameterImage& image) noexcept
{
    auto& due = block.lanes.flagChanges;
    due = {};
    block.switches = {image.on (Param::bypass), image.on (Param::bypassStereoChain),
                      image.on (Param::bypassMidSideChain)};
    if (link == nullptr)
        return;
    const auto expected = static_cast<std::uint32_t> (block.recallGeneration);
    if (! block.barrierCommits)
    {
        const auto changes = link->readBypassFlagChanges (block.position, block.numSamples, expected);
        for (std::size_t kind = 0; kind < Brennick::bypassFlagKinds; ++kind)
            if (const auto& change = changes[kind];
                change.lands() && (change.generation == 0 || change.generation == block.recallGeneration))
                due[kind] = change;
    }

    if (image.readsSet())
    {
        due = {};
        return;
    }
    if (block.paired && ! block.fadeOut)
    {
        const auto resolved = link->exchangeSyncedSwitches (block.switches, block.position, block.numSamples,
                                                            std::max (1, blockState.preparedBlockSize));
        block.switches = resolved.values;
        due = {};
        if (resolved.lands())
            due[resolved.index] = {resolved.landingOffset, static_cast<std::uint8_t> (resolved.value), 0};
    }
}

/** Paired, the switches play as resolved. Stand-alone each follows its parameter, except one whose change waits
    for its landing: that one holds until the landing sets it. */
void BrennickWrapperAudioProcessor::updateBypassFlags (BlockContext& block) noexcept
{
    block.flagPending = false;
    for (std::size_t kind = 0; kind < Brennick::bypassFlagKinds; ++kind)
    {
        auto& effective = effectiveBypass.flag (static_cast<int> (kind));
        bool flag = block.switches[kind];
        if (! block.paired)
        {
            const bool pending =
                block.lanes.flagChanges[kind].lands() ||
                (link != nullptr && link->hasPendingBypassChange (static_cast<Brennick::BypassFlagKind> (kind),
                                                                  static_cast<std::uint32_t> (block.recallGeneration)));
            block.flagPending = block.flagPending || pending;
            if (pending)
                flag = effective.load (std::memory_order_relaxed);
        }
        effective.store (flag, std::memory_order_release);
    }
}

/** The lanes take this block's remote changes and parameter values, and the ramps their targets. */
void BrennickWrapperAudioProcessor::updateLaneTargets (BlockContext& block, const ParameterImage& image,
                                                       Brennick::LaneBlockLandings& landings) noexcept
{
    auto& lanes = block.lanes;
    lanes.position = block.position;
    lanes.numSamples = block.numSamples;
    lanes.sampleRate = blockState.lastSampleRate;
    lanes.nowMs = nowMs();
    lanes.role = block.role;
    lanes.paired = block.paired;
    lanes.pairedOrHold = block.pairedOrHold;
    lanes.pairActive = block.pairActive;
    lanes.newValues = {block.own.left, block.own.right, block.own.mid,
                       block.own.side, block.trimGain,  block.remTrimGain};
    lanes.partner = block.partner;
    lanes.trimApplies = block.trimApplies;
    lanes.remTrimApplies = block.remTrimApplies;
    lanes.stereoUngroup = rawValue (Param::stereoUngroup) >= 0.5f;
    lanes.midSideUngroup = rawValue (Param::midSideUngroup) >= 0.5f;
    lanes.readsSet = block.readsSet;
    lanes.barrierCommits = block.barrierCommits;
    lanes.barrierSetInUse = image.reads (parameterSets.barrier());
    lanes.waitWindowActive = block.inWaitWindow;
    lanes.laneTrackingReset = linkHysteresis.takeLaneTrackingReset();
    lanes.laneTimingRestart = linkHysteresis.takeLaneTimingRestart();
    lanes.recallGeneration = block.recallGeneration;
    lanes.pendingToken = pendingChange.current();
    if (lanes.pendingToken != 0) // only a recall that is due publishes them
        for (std::size_t lane = 0; lane < Brennick::gainLaneOrder.size(); ++lane)
            lanes.rawLaneGains[lane] =
                blockGainOf (Brennick::gainLaneOrder[lane], image[Brennick::gainLaneOrder[lane]]);
    lanes.readiness = &pendingRecall;
    lanes.peer.stageOrderCrossfadeRunning = stageOrder.isRunning();
    lanes.peer.gainFlags = block.exchange.peerGainFlags;
    lanes.peer.firstSampleGains = block.exchange.peerGains;
    lanes.peer.stageOrderMatchesPeer = block.exchange.peerStageOrder == block.stageOrder;
    landings.run();
}

float BrennickWrapperAudioProcessor::blockGainOf (Param param, float decibels) noexcept
{
    return blockGains.gainOf (static_cast<std::size_t> (param), decibels);
}

float BrennickWrapperAudioProcessor::rawValue (Param param) const noexcept
{
    const auto* value = snapshotValues[static_cast<std::size_t> (Brennick::info (param).snapshotIndex)];
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

bool BrennickWrapperAudioProcessor::qualifiesForFastPath (const BlockContext& block,
                                                          const Brennick::LaneBlockLandings& landings) const noexcept
{
    return ! block.stageOrder && block.gainsAtZeroDb && ! block.flagPending && ! landings.anythingDue() &&
           ! ramps.anyScheduled() && ! stageOrder.isRunning() &&
           ramps.nearUnity (! block.pairedOrHold, unityToleranceGain);
}

/** The gain path: skipped while everything has been at unity for two blocks (stand-alone only). Changes due after
    the block's first sample land on their sample in either case. */
void BrennickWrapperAudioProcessor::render (BlockContext& block, juce::AudioBuffer<float>& buffer,
                                            Brennick::LaneBlockLandings& landings) noexcept
{
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    blockState.noteFastPathQualifies (qualifiesForFastPath (block, landings));
    if (blockState.fastPathActive && ! block.pairedOrHold)
    {
        if (block.stereo)
            block.input = meters.measure (Brennick::MeterSide::input, left, right, block.numSamples);
        if (landings.landsAfterFirstSample())
            for (int i = 1; i < block.numSamples; ++i)
                landings.landAt (i);
        return;
    }

    Brennick::StageOrderContext orderChange;
    orderChange.position = block.position;
    orderChange.sampleRate = block.sampleRate;
    orderChange.preparedBlockSize = blockState.preparedBlockSize;
    orderChange.pairActive = block.pairActive;
    orderChange.role = block.role;
    orderChange.landingPosition = parameterSets.swapLandingPosition();
    orderChange.chainCompensation = link != nullptr ? link->appliedChainCompensation() : 0;
    stageOrder.beginStageOrderChange (block.stageOrder, orderChange);
    block.crossfadeAtStart = stageOrder.isRunning();
    captureTrajectory (block);
    followTrajectory (block, {snapshotValues, nullptr});

    Brennick::GainPathSetup setup;
    setup.position = block.position;
    setup.numSamples = block.numSamples;
    setup.stageOrder = block.stageOrder;
    setup.role = block.role;
    setup.pairActive = block.pairActive;
    setup.measureInput = block.stereo;
    setup.landings = landings.landsAfterFirstSample() ? &landings : nullptr;
    setup.ownsStageGains = block.ownsStageGains;
    setup.followingLanes = block.followingLanes;
    block.input = Brennick::renderGainPath (ramps, stageOrder, meters, left, right, setup);
    block.landedInsideBlock = landings.landedAfterFirstSample();
}

/** What the block applied on its own lanes, for the start of the next change and for the peer. */
void BrennickWrapperAudioProcessor::storeAppliedLaneGains (const BlockContext& block) noexcept
{
    if (link == nullptr)
        return;
    const int first = block.role == 2 ? 4 : 0;
    link->storeLaneGain (first + 0, ramps.ownLeftRight.output (0));
    link->storeLaneGain (first + 1, ramps.ownLeftRight.output (1));
    link->storeLaneGain (first + 2, ramps.ownMidSide.output (0));
    link->storeLaneGain (first + 3, ramps.ownMidSide.output (1));
    link->setAppliedGains ({ramps.ownLeftRight.output (0), ramps.ownLeftRight.output (1), ramps.ownMidSide.output (0),
                            ramps.ownMidSide.output (1)});
    // A trim the pair leaves to the other end keeps no gain here: what this end played on it while alone would
    // start the next recall of that trim there, at the other end, however far it has moved since.
    if (block.trimApplies)
        link->storeLaneGain (8, ramps.trim.output());
    else
        link->forgetLaneGain (8);
    if (block.remTrimApplies)
        link->storeLaneGain (9, ramps.remTrim.output());
    else
        link->forgetLaneGain (9);
}

/** The committed routing follows what played; no NaN or infinity leaves; the meters see the output. */
void BrennickWrapperAudioProcessor::finishOutput (BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept
{
    if (block.fadeOut && block.numOutputs >= 2)
        Brennick::fadeOutLinear32 (buffer.getWritePointer (0), buffer.getWritePointer (1), block.numSamples);
    else if (! block.offline && ! block.fadeOut)
    {
        parameterSets.commitBypassFlags (blockState.bypassAll.load (std::memory_order_relaxed),
                                         blockState.bypassStereoChain.load (std::memory_order_relaxed),
                                         blockState.bypassMidSideChain.load (std::memory_order_relaxed));
        parameterSets.writeRoutingRecord();
    }

    std::array<float, 2> peaks{};
    const int cleaned = block.numOutputs >= 2 ? std::min (block.numOutputs, block.numChannels) : 0;
    for (int channel = 0; channel < cleaned; ++channel)
    {
        const float peak = zeroNonFiniteAndTakePeak (buffer.getWritePointer (channel), block.numSamples);
        if (channel < 2)
            peaks[static_cast<std::size_t> (channel)] = peak;
    }

    measureMeters (block, buffer, cleaned >= 2 ? &peaks : nullptr);
}

/** `peaks`: the output's two peaks when the caller has taken them. */
void BrennickWrapperAudioProcessor::measureMeters (const BlockContext& block, juce::AudioBuffer<float>& buffer,
                                                   const std::array<float, 2>* peaks) noexcept
{
    const bool bypassNow = blockState.bypassAll.load (std::memory_order_relaxed);
    const bool edge = bypassNow != blockState.lastBypassForMeters;
    blockState.lastBypassForMeters = bypassNow;

    if (! block.stereo)
    {
        if (block.editorOpen)
            pairMeters.reset (true);
        return;
    }
    if (bypassNow)
    {
        if (edge)
            pairMeters.reset (true);
        return;
    }
    Brennick::MeterValues values;
    values.input = block.input;
    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (1);
    values.output = peaks != nullptr ? meters.measureWithPeaks (Brennick::MeterSide::output, left, right,
                                                                block.numSamples, (*peaks)[0], (*peaks)[1])
                                     : meters.measure (Brennick::MeterSide::output, left, right, block.numSamples);
    pairMeters.publish (values, block.numSamples);
}

/** A faded-out block ends its hold; a paired block tells the peer it is done. */
void BrennickWrapperAudioProcessor::finishExchange (const BlockContext& block) noexcept
{
    if (link == nullptr)
        return;
    if (block.fadeOut)
        link->closeHeldBlock();
    else if (block.paired)
        link->finishBlockExchange();
}

void BrennickWrapperAudioProcessor::publishParameterSnapshot (bool commitAll, bool offline,
                                                              std::int64_t position) noexcept
{
    const double now = nowMs();
    const auto sequenceBefore = recalls.liveSequence();
    const auto current = readSnapshot (snapshotValues);

    Brennick::PublishContext context;
    context.commitAll = commitAll;
    context.offline = offline;
    context.position = position;
    context.frozen = recalls.liveSetFrozen (sequenceBefore, now);
    context.preparing = preparing;
    context.preparedBlockSize = blockState.preparedBlockSize;
    context.nowMs = now;
    context.role = static_cast<int> (ipcRoleOf (link.get()));
    context.linked = linkHysteresis.isActive();
    context.pairRunning = previousBlockPaired;
    Brennick::PeerSetView peer;
    context.peer = readPeerSets (peer) ? &peer : nullptr;
    context.peerAppliedGains = {
        this, [] (const void* owner) noexcept
        { return static_cast<const BrennickWrapperAudioProcessor*> (owner)->peerAppliedGains(); }};
    context.seenTopologyEpoch = takeSeenTopologyEpoch();
    if (! context.frozen)
        recalls.applyBarrierCommit();

    // A full commit clears the recall marks: no transaction may open while it runs.
    const bool claimed = context.commitAll && ! context.offline && ! context.frozen && recalls.claimLiveSet();
    context.commitAll = claimed;
    if (link != nullptr)
        if (const auto adopted = link->takeAdoptedDesiredSet())
        {
            Brennick::ParameterSnapshot desired;
            desired.values = adopted->desired;
            parameterSets.adoptDesired (desired, adopted->desiredChecksum, adopted->topologyEpoch);
        }
    parameterSets.publish (current, context);
    if (claimed)
        recalls.releaseLiveSet();
    if (link != nullptr)
        link->storePublishedSet (publishedSets (offline));
}
/** The sets as the pair exchange publishes them. */
Brennick::PublishedSets BrennickWrapperAudioProcessor::publishedSets (bool offline) const noexcept
{
    Brennick::PublishedSets sets;
    sets.live = parameterSets.live().values;
    sets.desired = parameterSets.desired().values;
    sets.rendered = parameterSets.rendered().values;
    sets.liveChecksum = parameterSets.liveSetChecksum();
    sets.desiredChecksum = parameterSets.desiredSetChecksum();
    sets.renderedChecksum = parameterSets.renderedSetChecksum();
    sets.topologyEpoch = parameterSets.topologyEpoch();
    sets.playbackEpoch = static_cast<std::uint32_t> (blockState.offlineEdgeCount);
    sets.offline = offline;
    sets.swapLanding = parameterSets.swapLandingPosition();
    return sets;
}

/** The peer's published stage orders, its swap landing and its offline bit, from its part of the block. */
bool BrennickWrapperAudioProcessor::readPeerSets (Brennick::PeerSetView& peer) noexcept
{
    if (link == nullptr)
        return false;
    const auto glance = link->readPeerSetsGlance();
    if (! glance)
        return false;
    peer.role = static_cast<int> (glance->role);
    peer.liveStageOrder = glance->liveStageOrder;
    peer.desiredStageOrder = glance->desiredStageOrder;
    peer.swapLanding = glance->swapLanding;
    peer.offline = glance->offline;
    return true;
}

std::array<float, 4> BrennickWrapperAudioProcessor::peerAppliedGains() const noexcept
{
    constexpr auto unread = Brennick::PublishContext::nanGain;
    std::array<float, 4> gains{unread, unread, unread, unread};
    if (link != nullptr)
    {
        const auto peer = link->readPeerReciprocalGains();
        for (std::size_t i = 0; i < gains.size(); ++i)
            gains[i] = peer[i].value_or (unread);
    }
    return gains;
}

std::uint32_t BrennickWrapperAudioProcessor::takeSeenTopologyEpoch() noexcept
{
    return link != nullptr ? link->blockExchange().takeNewerPeerTopologyEpoch() : 0u;
}

/** Whether the shared barrier lets the block's recall land here: the pair must show one stage order, with no
    crossfade left over after this block. */
bool BrennickWrapperAudioProcessor::landRecallAtBarrier (const BlockContext& block,
                                                         const ParameterImage& image) noexcept
{
    // Without a recall to land, or a link to land it through, the barrier commits nothing: the peer's stage order
    // need not be read.
    if (block.recallGeneration == 0 || link == nullptr)
        return false;
    const auto& sets = parameterSets;
    const auto& setA = block.offline ? sets.rendered() : sets.desired();
    const bool setAOrder = setA.on (Param::swapChannels);
    const bool ordersAgree = sets.live().on (Param::swapChannels) == setAOrder;
    const bool swapPending = ! ordersAgree || sets.recallPending();
    const bool barrierReady =
        ! block.offline && sets.recallPending() && sets.recallKind() == Brennick::RecallKind::abLoad;
    const bool peerAgrees = ! (block.paired || block.rePairHold) || peerShowsStageOrder (setAOrder);

    const bool ready = (! image.readsSet() || barrierReady) && (! swapPending || barrierReady) && ordersAgree &&
                       setAOrder == stageOrder.appliedOrder() &&
                       stageOrder.completesWithin (block.numSamples, block.sampleRate) && peerAgrees;
    return commitSharedBarrier (static_cast<std::uint32_t> (block.recallGeneration), ready, block.position,
                                block.numSamples);
}

bool BrennickWrapperAudioProcessor::commitSharedBarrier (std::uint32_t recallGeneration, bool commitNow,
                                                         std::int64_t position, int numSamples) noexcept
{
    Brennick::BarrierQuestion question;
    question.generation = recallGeneration;
    question.commitNow = commitNow;
    question.position = position;
    question.numSamples = numSamples;
    question.linked = link != nullptr;
    question.pendingToken = pendingChange.current();
    question.lastLanded = static_cast<std::uint32_t> (laneTargets.lastLandedRecallGeneration());
    return barrier.commitSharedBarrier (question, stagedRecalls);
}

/** The link's role, else the role the saved state prefers. */
int BrennickWrapperAudioProcessor::resolveRole() const noexcept
{
    const auto held = ipcRoleOf (link.get());
    if (held != Brennick::LinkRole::unassigned)
        return static_cast<int> (held);
    return groupMembership.preference().preferredRole.load (std::memory_order_relaxed) == 2 ? 2 : 1;
}

/** With the ownership word switched on, an end that the peer's word says does not own the pair plays its own stages
    at unity. */
bool BrennickWrapperAudioProcessor::ownsStageGains (const BlockContext& block) const noexcept
{
    if (! Brennick::EnvToggles::t308Ownershipword() || ! block.pairActive || link == nullptr)
        return true;
    const auto word = link->readPeerOwnershipWord();
    return ! word.valid || word.ownsPair;
}

/** Role 1 keeps its stage ramps as the block found them, for the records it publishes after the loop. */
void BrennickWrapperAudioProcessor::captureTrajectory (BlockContext& block) noexcept
{
    if (block.role != 1 || ipcRoleOf (link.get()) != Brennick::LinkRole::in)
        return;
    if (! Brennick::EnvToggles::mirrorTrajectoryEnabled() && ! Brennick::EnvToggles::t317Sameblock())
        return;
    block.trajectoryStart =
        Brennick::captureTrajectoryStart (ramps, block.position, block.numSamples > 0, block.ownsStageGains);
}

/** Role 2 drives the lanes that may follow from the reciprocals of role 1's trajectories. */
void BrennickWrapperAudioProcessor::followTrajectory (BlockContext& block, const ParameterImage& raw) noexcept
{
    if (ipcRoleOf (link.get()) != Brennick::LinkRole::out)
        return;
    Brennick::FollowConditions conditions;
    conditions.paired = block.paired;
    conditions.pairedOrHold = block.pairedOrHold;
    conditions.role = 2;
    conditions.crossfadeRunning = stageOrder.isRunning();
    // As the sample-0 flag landings left them.
    const auto bypass = effectiveBypass.routes();
    conditions.bypass = bypass.all;
    conditions.stageOrder = block.stageOrder;
    conditions.stereoLanesFree = ! bypass.stereoChain && ! raw.on (Param::stereoUngroup);
    conditions.midSideLanesFree = ! bypass.midSideChain && ! raw.on (Param::midSideUngroup);
    conditions.position = block.position;
    conditions.chainCompensation = link->appliedChainCompensation();
    conditions.residualDb = {raw[Param::gainInL] + raw[Param::gainOutL], raw[Param::gainInR] + raw[Param::gainOutR],
                             raw[Param::gainInM] + raw[Param::gainOutM], raw[Param::gainInS] + raw[Param::gainOutS]};
    block.followingLanes = Brennick::followPeerTrajectory (block.peerTrajectory, conditions, ramps.mirror);
}

/** Role 1 hands its block's trajectories and constant gains to the link, which sends them with the block. */
void BrennickWrapperAudioProcessor::publishTrajectory (const BlockContext& block) noexcept
{
    if (link == nullptr || block.role != 1 || ipcRoleOf (link.get()) != Brennick::LinkRole::in)
        return;
    Brennick::TrajectoryBlock facts;
    facts.noCrossfade = ! block.crossfadeAtStart && ! stageOrder.isRunning();
    facts.stageOrder = block.stageOrder;
    facts.landedAfterFirstSample = block.landedInsideBlock;
    if (Brennick::EnvToggles::mirrorTrajectoryEnabled())
    {
        stagedTrajectory = Brennick::buildMirrorTrajectoryRecord (block.trajectoryStart, facts);
        link->stageMirrorTrajectory (stagedTrajectory);
    }
    if (Brennick::EnvToggles::t317Sameblock())
    {
        stagedSameBlock = Brennick::buildSameBlockValues (block.trajectoryStart, facts, ramps.ownOutputs());
        link->stageSameBlockValues (stagedSameBlock.gains, stagedSameBlock.flags);
    }
}

Brennick::MsRoutingRecord BrennickWrapperAudioProcessor::readMsRoutingRecord() const noexcept
{
    return parameterSets.readRoutingRecord();
}

/** 1200 dB/s normally; 9600 dB/s on the stage ramps while the pair exchange runs, when so configured. */
void BrennickWrapperAudioProcessor::updateGainSlewRates (bool force) noexcept
{
    const bool pairExchange = pairExchangeActive.load (std::memory_order_acquire);
    if (! force && pairExchange == slewPairExchangeSeen)
        return;
    slewPairExchangeSeen = pairExchange;
    const bool fast = pairExchange && Brennick::EnvToggles::t306Recallslew();
    const bool sharedRamp = (Brennick::EnvToggles::t322Sharedramp() & 4) != 0;
    ramps.setSlewRates (fast ? Brennick::GainRamps::recallSlewDbPerSecond : Brennick::GainRamps::normalSlewDbPerSecond,
                        sharedRamp);
}

bool BrennickWrapperAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
           layouts.getMainOutputChannelSet() == layouts.getMainInputChannelSet();
}

juce::AudioProcessorParameter* BrennickWrapperAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter (Brennick::parameterId (Param::bypass));
}

void BrennickWrapperAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    hostState.save (destination);
}

void BrennickWrapperAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    hostState.restore (data, sizeInBytes);
}

void BrennickWrapperAudioProcessor::parameterChanged (const juce::String&, float)
{
    using Brennick::State::ChangeSource;
    const auto source = Brennick::State::currentChangeSource();
    if (source == ChangeSource::PresetLoad)
        recalls.noteRecallWrite (Brennick::RecallWriteSource::presetLoad);
    else if (source == ChangeSource::AbLoad)
        recalls.noteRecallWrite (Brennick::RecallWriteSource::abLoad);
}

void BrennickWrapperAudioProcessor::postPendingChange (std::uint32_t id, std::uint32_t flags) noexcept
{
    recalls.postPendingChange (id, flags, nowMs());
}

Brennick::RecallTransactions::Token BrennickWrapperAudioProcessor::beginChangeTransaction() noexcept
{
    return recalls.begin (readSnapshot (snapshotValues));
}

bool BrennickWrapperAudioProcessor::commitChangeTransaction (Brennick::RecallTransactions::Token token,
                                                             bool verify) noexcept
{
    return recalls.commit (token, verify, readSnapshot (snapshotValues), nowMs());
}

bool BrennickWrapperAudioProcessor::commitAtBarrier (Brennick::RecallTransactions::Token token) noexcept
{
    return recalls.commitAtBarrier (token, nowMs());
}

bool BrennickWrapperAudioProcessor::peerShowsStageOrder (bool order) const noexcept
{
    const auto state = link != nullptr ? link->readPeerSwapState (order ? 1.0f : 0.0f) : std::nullopt;
    return state && state->equal;
}
