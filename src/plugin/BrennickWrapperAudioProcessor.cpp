#include "plugin/BrennickWrapperAudioProcessor.h"

#include "engine/FadeOut.h"
#include "engine/Gain.h"
#include "engine/GainPath.h"
#include "link/IpcGroupName.h"
#include "parameters/ChangeContext.h"
#include "parameters/ParameterIds.h"
#include "parameters/ParameterLayout.h"
#include "parameters/ParameterTable.h"
#include "parameters/StateTreeWrites.h"
#include "platform/Process.h"
#include "state/InstanceLink.h"
#include "state/StateCoordinator.h"
#include "support/Clock.h"
#include "support/CrashReport.h"
#include "support/EnvToggles.h"
#include "support/RealtimeBoundary.h"
#include "support/RetirableTimer.h"
#include "support/SupportLog.h"

#include "BuildInfo.h"

#include <cmath>
#include <new>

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
template <typename Image> Brennick::StageGains stageGainsOf (const Image& image, bool outEnd) noexcept
{
    const auto read = [&] (Param in, Param out) { return Brennick::dbToGain (image[outEnd ? out : in]); };
    return {read (Param::gainInL, Param::gainOutL), read (Param::gainInR, Param::gainOutR),
            read (Param::gainInM, Param::gainOutM), read (Param::gainInS, Param::gainOutS)};
}

template <typename Image> bool stageGainsAtZeroDb (const Image& image, bool outEnd) noexcept
{
    const Param in[] = {Param::gainInL, Param::gainInR, Param::gainInM, Param::gainInS};
    const Param out[] = {Param::gainOutL, Param::gainOutR, Param::gainOutM, Param::gainOutS};
    for (int i = 0; i < 4; ++i)
        if (! (std::abs (image[outEnd ? out[i] : in[i]]) <= unityToleranceDb))
            return false;
    return true;
}

void zeroNonFinite (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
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

    bool paired = false;
    bool pairedOrHold = false;
    bool pairActive = false;
    bool fadeOut = false;

    int role = 1;
    bool trimApplies = true;
    bool remTrimApplies = true;
    Brennick::StageGains own;
    Brennick::StageGains partner;
    float trimGain = 1.0f;
    float remTrimGain = 1.0f;
    bool gainsAtZeroDb = false;
    bool stageOrder = false;
    Brennick::BypassRoutes bypass;

    Brennick::ChannelLevels input;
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
    , parameters (*this, &undoManager, "PARAMETERS", createParameterLayout())
{
    // Every cached switch is read here, on the message thread, so the audio thread only ever loads a static.
    Brennick::EnvToggles::cacheAll();
    Brennick::ensureCrashHandlerInstalled();
    for (const auto param : Brennick::snapshotOrder)
        parameters.addParameterListener (Brennick::parameterId (param), this);

    savedState.setHooks (stateHooks);
    link.reset (new IpcCoordinator (parameters));
    link->setStandaloneApplication (isStandaloneApplication());

    coordinatorLink = std::make_unique<Brennick::State::InstanceLink> (*link);
    coordinator = std::make_unique<StateCoordinator> (parameters, *coordinatorLink);
    link->setPeerGainObserver ([this] (Param gain, float valueDb) { coordinator->followPeerGain (gain, valueDb); });

    tickTimer = Brennick::RetirableTimer::create ([this] { onProcessorTick(); });
    tickTimer->startTimer (tickPeriodMs);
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

BrennickWrapperAudioProcessor::~BrennickWrapperAudioProcessor()
{
    for (const auto param : Brennick::snapshotOrder)
        parameters.removeParameterListener (Brennick::parameterId (param), this);

    if (tickTimer != nullptr)
    {
        tickTimer->retire();
        Brennick::RetirableTimer::disposeOnMessageThread (std::move (tickTimer));
    }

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
    link.reset();
}

void BrennickWrapperAudioProcessor::LinkDeleter::operator() (IpcCoordinator* retiring) const noexcept
{
    retiring->shutdown();
    delete retiring;
}

void BrennickWrapperAudioProcessor::onProcessorTick()
{
    syncIpcGroupWithTree();
    if (link != nullptr)
    {
        link->advanceSystemHeartbeat();
        link->finishDeparture();
    }

    const auto state = linkState();
    const bool linked = state == Brennick::Enums::ConnectionState::Connected ||
                        state == Brennick::Enums::ConnectionState::Recovering ||
                        state == Brennick::Enums::ConnectionState::Dormant;
    const bool broken = state == Brennick::Enums::ConnectionState::GroupFull ||
                        state == Brennick::Enums::ConnectionState::SampleRateMismatch ||
                        state == Brennick::Enums::ConnectionState::BlockSizeMismatch;
    updateLinkActive (linked, broken);
    pairExchangeActive.store (linkHysteresis.isActive(), std::memory_order_release);
    advanceRelinkWindow (linked);
}

Brennick::Enums::ConnectionState BrennickWrapperAudioProcessor::linkState() const noexcept
{
    return link != nullptr ? link->connectionState() : Brennick::Enums::ConnectionState::Disconnected;
}

/** The tree's "ipcGroup" leads: a changed text is joined; otherwise a failed connect is retried once its back-off
    has passed, the automatic join gets its chance, and the role held becomes the role the state saves. */
void BrennickWrapperAudioProcessor::syncIpcGroupWithTree()
{
    const std::unique_lock lock (groupMutex, std::try_to_lock);
    if (! lock || link == nullptr)
        return;

    const auto text = ipcGroupProperty (groupPreference.groupText);
    if (text != groupPreference.groupText)
        applyIpcGroupLocked (Brennick::parseIpcGroup (text), false);
    else if (link->retryFailedConnect())
        adoptJoinedGroup();
    else if (! link->isBackingOff())
        autoJoinIpcGroupLocked();

    if (const auto held = link->roleToSave(); held != Brennick::LinkRole::unassigned)
        groupPreference.preferredRole.store (static_cast<std::uint8_t> (held), std::memory_order_relaxed);
}

void BrennickWrapperAudioProcessor::applyIpcGroup (std::uint8_t group, bool skipRelink)
{
    const std::lock_guard lock (groupMutex);
    applyIpcGroupLocked (group, skipRelink);
}

void BrennickWrapperAudioProcessor::applyIpcGroupLocked (std::uint8_t group, bool skipRelink)
{
    if (link == nullptr)
        return;
    explicitNone = group == 0;
    const auto name = Brennick::ipcGroupText (group);
    const auto preferred = preferredIpcRole();
    const bool rolePreferred = preferred == Brennick::LinkRole::unassigned || link->role() == preferred;

    // A group already joined with the role it should have only needs its texts brought in step.
    if (group == groupNumber && (group == 0 || (link->role() != Brennick::LinkRole::unassigned && rolePreferred)))
    {
        groupPreference.groupText = name;
        writeIpcGroupProperty();
        return;
    }

    const bool wasMapped = link->hasMappedBlock();
    const bool firstJoin = ! wasMapped && groupNumber == 0;
    link->disconnect();
    resetLink();
    groupNumber = group;
    if (group == 0)
    {
        groupPreference.groupText = {};
    }
    else
    {
        if (firstJoin && ! skipRelink)
        {
            const Brennick::State::ScopedChangeSource source (Brennick::State::ChangeSource::IPC);
            for (const auto& [in, out] : {std::pair{Param::gainInL, Param::gainOutL},
                                          {Param::gainInR, Param::gainOutR},
                                          {Param::gainInM, Param::gainOutM},
                                          {Param::gainInS, Param::gainOutS}})
                mirrorOutGain (Brennick::parameterId (in), Brennick::parameterId (out));
        }
        link->connectToGroup (group, preferred);
        groupPreference.groupText = name;
        if (! wasMapped)
            holdPeerGainsAfterFirstJoin();
    }
    writeIpcGroupProperty();
}

void BrennickWrapperAudioProcessor::autoJoinIpcGroup()
{
    const std::lock_guard lock (groupMutex);
    autoJoinIpcGroupLocked();
}

void BrennickWrapperAudioProcessor::autoJoinIpcGroupLocked()
{
    const bool pluginHost = wrapperType == wrapperType_VST3 || wrapperType == wrapperType_AudioUnit ||
                            wrapperType == wrapperType_AudioUnitv3;
    if (explicitNone || link == nullptr || link->hasMappedBlock() || ! pluginHost || groupNumber != 0 ||
        groupPreference.groupText.isNotEmpty() || ipcGroupProperty ({}).isNotEmpty())
        return;

    link->connectToGroup (0, preferredIpcRole());
    adoptJoinedGroup();
}

/** A group the link joined by itself (the automatic choice, or a retry of a connect that failed) becomes the
    instance's group, as if chosen. Nothing is relinked or held back: a chosen group armed its hold when chosen. */
void BrennickWrapperAudioProcessor::adoptJoinedGroup()
{
    const auto joined = link->group();
    if (joined == 0 || joined == groupNumber)
        return;
    groupNumber = joined;
    groupPreference.groupText = Brennick::ipcGroupText (joined);
    writeIpcGroupProperty();
    resetLink();
}

/** For a moment after the first join the out gains just mirrored from the in gains stand; the peer's gains wait. */
void BrennickWrapperAudioProcessor::holdPeerGainsAfterFirstJoin()
{
    link->changes().armRelinkHold();
    if (coordinator != nullptr)
        coordinator->snapshotGains();
}

/** Joining or leaving a group starts the pair over: unlinked, and when it was linked, with fresh meters and lane
    tracking. */
void BrennickWrapperAudioProcessor::resetLink()
{
    pairExchangeActive.store (false, std::memory_order_release);
    if (linkHysteresis.reset())
        meters.requestReset();
}

juce::String BrennickWrapperAudioProcessor::ipcGroupProperty (const juce::String& fallback) const
{
    return parameters.state.getProperty ("ipcGroup", fallback).toString();
}

void BrennickWrapperAudioProcessor::writeIpcGroupProperty()
{
    if (ipcGroupProperty ({}) != groupPreference.groupText)
        parameters.state.setProperty ("ipcGroup", groupPreference.groupText, nullptr);
}

juce::String BrennickWrapperAudioProcessor::ipcGroupText() const
{
    const std::lock_guard lock (groupMutex);
    return groupPreference.groupText;
}

void BrennickWrapperAudioProcessor::setIpcGroupText (const juce::String& text)
{
    const std::lock_guard lock (groupMutex);
    groupPreference.groupText = text;
}

std::uint8_t BrennickWrapperAudioProcessor::ipcGroupNumber() const
{
    const std::lock_guard lock (groupMutex);
    return groupNumber;
}

Brennick::LinkRole BrennickWrapperAudioProcessor::preferredIpcRole() const noexcept
{
    return Brennick::linkRoleFrom (groupPreference.preferredRole.load (std::memory_order_relaxed));
}

void BrennickWrapperAudioProcessor::setPreferredIpcRole (Brennick::LinkRole role) noexcept
{
    groupPreference.preferredRole.store (static_cast<std::uint8_t> (role), std::memory_order_relaxed);
}

bool BrennickWrapperAudioProcessor::isStandaloneApplication() const
{
    return wrapperType == wrapperType_Standalone && juce::JUCEApplicationBase::getInstance() != nullptr;
}

void BrennickWrapperAudioProcessor::updateLinkActive (bool linked, bool broken) noexcept
{
    // Each edge restarts the meters, so that neither end shows levels from before the pair met or parted.
    if (linkHysteresis.update (linked, broken) != Brennick::LinkHysteresis::Edge::none)
        meters.requestReset();
}

void BrennickWrapperAudioProcessor::advanceRelinkWindow (bool linked)
{
    if (linked && ! previousLinked)
        relinkTicksLeft = relinkWindowTicks;
    previousLinked = linked;

    if (linked && relinkTicksLeft > 0)
    {
        --relinkTicksLeft;
        relinkGainPairs();
    }
}

void BrennickWrapperAudioProcessor::relinkGainPairs()
{
    const auto on = [this] (Param p)
    {
        const auto* value = parameters.getRawParameterValue (Brennick::parameterId (p));
        return value != nullptr && value->load() >= 0.5f;
    };
    const bool stereoGrouped = ! on (Param::stereoUngroup);
    const bool midSideGrouped = ! on (Param::midSideUngroup);

    bool relinked = false;
    {
        const Brennick::State::ScopedChangeSource source (Brennick::State::ChangeSource::IPC);
        for (const auto in : {Param::gainInL, Param::gainInR, Param::gainInM, Param::gainInS})
        {
            if (Brennick::info (in).stage == Brennick::Stage::stereo ? ! stereoGrouped : ! midSideGrouped)
                continue;
            auto* inParameter = parameters.getParameter (Brennick::parameterId (in));
            auto* outParameter = parameters.getParameter (Brennick::parameterId (*Brennick::info (in).partner));
            if (inParameter == nullptr || outParameter == nullptr ||
                (coordinator != nullptr && coordinator->isPairChangeInFlight (in)))
                continue;
            const float inDb = realValueOf (*inParameter);
            if (std::abs (inDb) > unityToleranceDb && std::abs (realValueOf (*outParameter)) <= unityToleranceDb)
            {
                setRealValue (*outParameter, -inDb);
                holdLinkGain (*Brennick::info (in).partner, *outParameter);
                relinked = true;
            }
        }
    }
    // The mirror rule measures the next move of a gain from the pair as it now stands.
    if (relinked && coordinator != nullptr)
        coordinator->snapshotGains();
}

void BrennickWrapperAudioProcessor::mirrorOutGain (const juce::String& inId, const juce::String& outId)
{
    auto* inParameter = parameters.getParameter (inId);
    auto* outParameter = parameters.getParameter (outId);
    if (inParameter != nullptr && outParameter != nullptr)
    {
        setRealValue (*outParameter, -realValueOf (*inParameter));
        if (const auto out = Brennick::paramFromId (outId.toStdString()))
            holdLinkGain (*out, *outParameter);
    }
}

/** A gain written here under the peer's source is not published: the link is told the value it now holds. */
void BrennickWrapperAudioProcessor::holdLinkGain (Param gain, juce::RangedAudioParameter& parameter)
{
    if (link != nullptr)
        link->changes().holdGainValue (gain, realValueOf (parameter));
}

float BrennickWrapperAudioProcessor::realValueOf (juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getValue())));
}

void BrennickWrapperAudioProcessor::setRealValue (juce::RangedAudioParameter& parameter, float realValue)
{
    const auto& range = parameter.getNormalisableRange();
    const float legal = range.snapToLegalValue (realValue);
    parameter.setValueNotifyingHost (range.convertTo0to1 (legal));
    Brennick::State::setParameterValueInStateTree (parameters, parameter.getParameterID(), legal);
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
    blockState.blockCounter.store (0, std::memory_order_release);
    blockState.timelineCounter = 0;
    blockState.hostTimeOffset = 0;
    parameterSets.forgetSwapLanding();
    stageOrder.forgetPositions();
    blockState.preparedBlockSize = std::max (samplesPerBlock, 1);

    const bool offline = isNonRealtime();
    const bool previousOffline = blockState.lastOffline;
    blockState.lastOffline = offline;
    ++blockState.offlineEdgeCount;
    const bool resync = ! offline && (! realtimePrepared || releasedMark.load (std::memory_order_acquire));
    const bool fullReset = resyncRequested || resync || offline != previousOffline;
    juce::ignoreUnused (fullReset); // the pair exchange restarts on it

    publishParameterSnapshot (resync, offline, -1);
    resyncRequested = false;
    preparedOnce = true;
    if (! offline)
    {
        realtimePrepared = true;
        releasedMark.store (false, std::memory_order_release);
    }

    setMeterSampleRate (sampleRate);
    resetMeters (true);
    if (link != nullptr)
    {
        link->setNonRealtime (offline);
        link->setAudioFormat (std::round (sampleRate), blockState.preparedBlockSize);
    }
    snapRampsToParameters (sampleRate);

    blockState.lastSampleRate = sampleRate;
    blockState.lastBlockSize = samplesPerBlock;
    if (getLatencySamples() != 0)
    {
        setLatencySamples (0);
        updateHostDisplay (ChangeDetails().withLatencyChanged (true));
    }
    joinGroupOnPrepare();
}

/** The standalone application always plays in group "A"; a plug-in instance without a group may join one. */
void BrennickWrapperAudioProcessor::joinGroupOnPrepare()
{
    const std::lock_guard lock (groupMutex);
    if (isStandaloneApplication() && link != nullptr && groupNumber == 0 && ipcGroupProperty ({}).isEmpty() &&
        groupPreference.groupText.isEmpty())
        applyIpcGroupLocked (1, false);
    else
        autoJoinIpcGroupLocked();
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
    // Without a link the block path plays the restored role, so the ramps start where its first block will be and
    // a restored out instance does not slew from the in gains.
    const bool outEnd = groupPreference.preferredRole.load (std::memory_order_relaxed) == 2;
    const auto own = stageGainsOf (set, outEnd);
    const auto partner = stageGainsOf (set, ! outEnd);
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
    laneTargets.applyLaneTargets (ramps, partner, routes);
    ramps.jumpToTargets();
}

void BrennickWrapperAudioProcessor::releaseResources()
{
    releasedMark.store (true, std::memory_order_release);
    resyncRequested = true;
}

void BrennickWrapperAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const Brennick::ScopedRealtimeBoundary realtime;
    const juce::ScopedNoDenormals noDenormals;
    auto block = openBlock (buffer);
    if (exchangeWithPeer (block) && prepareChannels (block, buffer))
    {
        const auto image = chooseParameterImage (block);
        if (block.stereoInput)
        {
            resolveRoleAndGains (block, image);
            updateLaneTargets (block);
            render (block, buffer);
        }
        finishOutput (block, buffer);
        finishExchange (block);
    }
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

    followSampleRate (block.sampleRate, block.numSamples);
    updateGainSlewRates (false);
    block.position = timelinePosition (block.numSamples);
    applyMeterResets();

    block.offline = isNonRealtime();
    if (link != nullptr)
        link->setNonRealtime (block.offline);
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
    setMeterSampleRate (sampleRate);
    ramps.setSampleRate (sampleRate);
    updateGainSlewRates (true);
    blockState.timelineCounter = 0;
    parameterSets.forgetSwapLanding();
    stageOrder.forgetPositions();
    if (link != nullptr)
    {
        link->setAudioFormat (sampleRate, blockState.preparedBlockSize);
        link->setTimelinePosition (0, 0);
    }
}

/** The host's sample position (moved onto the pair's shared timeline) when it gives one, else a running count. */
std::int64_t BrennickWrapperAudioProcessor::timelinePosition (int numSamples) noexcept
{
    std::int64_t position = blockState.timelineCounter;
    if (auto* head = getPlayHead())
        if (const auto info = head->getPosition())
            if (const auto hostSamples = info->getTimeInSamples())
                position = *hostSamples + blockState.hostTimeOffset;
    blockState.timelineCounter = position + std::max (0, numSamples);
    if (link != nullptr)
        link->setTimelinePosition (position, numSamples);
    return position;
}

/** Without the link every block runs stand-alone. */
bool BrennickWrapperAudioProcessor::exchangeWithPeer (BlockContext& block) noexcept
{
    if (block.numSamples > 0)
        releasedMark.store (false, std::memory_order_release);
    block.paired = block.pairedOrHold = false;
    pairExchangeActive.store (block.pairedOrHold, std::memory_order_release);
    updateGainSlewRates (false);
    return true;
}

/** Meter reset requests, silent spare outputs, the empty block, and no NaN or infinity into the gain path. */
bool BrennickWrapperAudioProcessor::prepareChannels (BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept
{
    if (meters.takeResetRequest())
        resetMeters (true);

    for (int channel = block.numInputs; channel < std::min (block.numOutputs, block.numChannels); ++channel)
        buffer.clear (channel, 0, block.numSamples);

    if (block.numSamples <= 0)
    {
        resetMeters (false);
        finishExchange (block);
        return false;
    }

    block.stereoInput = block.numInputs >= 2 && block.numChannels >= 2;
    block.stereo = block.stereoInput && block.numOutputs >= 2;
    block.editorOpen = openEditorCount.load (std::memory_order_relaxed) > 0;
    if (block.stereoInput)
        for (int channel = 0; channel < 2; ++channel)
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

/** The bypass routes, this instance's end of the pair and the linear gains of both ends. */
void BrennickWrapperAudioProcessor::resolveRoleAndGains (BlockContext& block, const ParameterImage& image) noexcept
{
    block.bypass = {image.on (Param::bypass), image.on (Param::bypassStereoChain),
                    image.on (Param::bypassMidSideChain)};
    blockState.bypassAll.store (block.bypass.all, std::memory_order_release);
    blockState.bypassStereoChain.store (block.bypass.stereoChain, std::memory_order_release);
    blockState.bypassMidSideChain.store (block.bypass.midSideChain, std::memory_order_release);

    block.role = groupPreference.preferredRole.load (std::memory_order_relaxed) == 2 ? 2 : 1;
    block.pairActive = false;
    const bool outEnd = block.role == 2;
    block.own = stageGainsOf (image, outEnd);
    block.partner = stageGainsOf (image, ! outEnd);
    block.trimApplies = ! (block.pairActive && block.role == 2);
    block.remTrimApplies = ! (block.pairActive && block.role == 1);
    block.stageOrder = parameterSets.stageOrderFlag();

    const bool trimsAtZeroDb =
        std::abs (image[Param::trim]) <= unityToleranceDb && std::abs (image[Param::remTrim]) <= unityToleranceDb;
    block.gainsAtZeroDb = trimsAtZeroDb && stageGainsAtZeroDb (image, outEnd) &&
                          (block.pairedOrHold || stageGainsAtZeroDb (image, ! outEnd));

    block.trimGain = block.trimApplies ? Brennick::dbToGain (image[Param::trim]) : 1.0f;
    block.remTrimGain = block.remTrimApplies ? Brennick::dbToGain (image[Param::remTrim]) : 1.0f;
}

/** The lanes follow the parameters, and the ramps take their targets through the bypass routes. */
void BrennickWrapperAudioProcessor::updateLaneTargets (const BlockContext& block) noexcept
{
    Brennick::LaneInputs inputs;
    inputs.newValues = {block.own.left, block.own.right, block.own.mid,
                        block.own.side, block.trimGain,  block.remTrimGain};
    inputs.trimApplies = block.trimApplies;
    inputs.remTrimApplies = block.remTrimApplies;
    laneTargets.update (inputs);
    laneTargets.applyLaneTargets (ramps, block.partner, block.bypass);
}

bool BrennickWrapperAudioProcessor::qualifiesForFastPath (const BlockContext& block) const noexcept
{
    return ! block.stageOrder && block.gainsAtZeroDb && ! ramps.anyScheduled() && ! stageOrder.isRunning() &&
           ramps.nearUnity (! block.pairedOrHold, unityToleranceGain);
}

/** The gain path: skipped while everything has been at unity for two blocks (stand-alone only). */
void BrennickWrapperAudioProcessor::render (BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept
{
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    blockState.noteFastPathQualifies (qualifiesForFastPath (block));
    if (blockState.fastPathActive && ! block.pairedOrHold)
    {
        if (block.stereo)
            block.input = meters.measure (Brennick::MeterSide::input, left, right, block.numSamples);
        return;
    }

    Brennick::StageOrderContext orderChange;
    orderChange.position = block.position;
    orderChange.sampleRate = block.sampleRate;
    orderChange.preparedBlockSize = blockState.preparedBlockSize;
    orderChange.pairActive = block.pairActive;
    orderChange.role = block.role;
    orderChange.landingPosition = parameterSets.swapLandingPosition();
    stageOrder.beginStageOrderChange (block.stageOrder, orderChange);

    Brennick::GainPathSetup setup;
    setup.position = block.position;
    setup.numSamples = block.numSamples;
    setup.stageOrder = block.stageOrder;
    setup.role = block.role;
    setup.pairActive = block.pairActive;
    setup.measureInput = block.stereo;
    block.input = Brennick::renderGainPath (ramps, stageOrder, meters, left, right, setup);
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
        writeMsRoutingRecord();
    }

    if (block.numOutputs >= 2)
        for (int channel = 0; channel < std::min (block.numOutputs, block.numChannels); ++channel)
            zeroNonFinite (buffer.getWritePointer (channel), block.numSamples);

    measureMeters (block, buffer);
}

void BrennickWrapperAudioProcessor::measureMeters (const BlockContext& block, juce::AudioBuffer<float>& buffer) noexcept
{
    const bool bypassNow = blockState.bypassAll.load (std::memory_order_relaxed);
    const bool edge = bypassNow != blockState.lastBypassForMeters;
    blockState.lastBypassForMeters = bypassNow;

    if (! block.stereo)
    {
        if (block.editorOpen)
            resetMeters (true);
        return;
    }
    if (bypassNow)
    {
        if (edge)
            resetMeters (true);
        return;
    }
    Brennick::MeterValues values;
    values.input = block.input;
    values.output = meters.measure (Brennick::MeterSide::output, buffer.getReadPointer (0), buffer.getReadPointer (1),
                                    block.numSamples);
    publishMeters (values, block.numSamples);
}

/** Without the link there is no exchange to complete. */
void BrennickWrapperAudioProcessor::finishExchange (const BlockContext&) noexcept {}

void BrennickWrapperAudioProcessor::publishParameterSnapshot (bool commitAll, bool offline,
                                                              std::int64_t position) noexcept
{
    Brennick::PublishContext context;
    context.commitAll = commitAll;
    context.offline = offline;
    context.position = position;
    context.preparedBlockSize = blockState.preparedBlockSize;
    context.nowMs = nowMs();
    parameterSets.publish (readSnapshot (snapshotValues), context);
}

void BrennickWrapperAudioProcessor::writeMsRoutingRecord() noexcept
{
    parameterSets.writeRoutingRecord();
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

void BrennickWrapperAudioProcessor::setMeterSampleRate (double sampleRate) noexcept
{
    meters.setSampleRate (sampleRate);
}

void BrennickWrapperAudioProcessor::publishMeters (const Brennick::MeterValues& values, int numSamples) noexcept
{
    meters.publish (values, numSamples);
}

void BrennickWrapperAudioProcessor::resetMeters (bool resetMaxima) noexcept
{
    juce::ignoreUnused (resetMaxima); // the pair's shared maxima restart on it
    meters.reset();
}

void BrennickWrapperAudioProcessor::applyMeterResets() noexcept
{
    meters.applyResets();
}

void BrennickWrapperAudioProcessor::requestMeterReset() noexcept
{
    meters.requestFullReset();
}

void BrennickWrapperAudioProcessor::requestMaxHoldReset (int side) noexcept
{
    meters.requestMaxHoldReset (side == 1 ? Brennick::MeterSide::output : Brennick::MeterSide::input);
}

Brennick::MeterSnapshot BrennickWrapperAudioProcessor::getMeterSnapshot() const noexcept
{
    return meters.ownSnapshot();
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

juce::AudioProcessorEditor* BrennickWrapperAudioProcessor::createEditor()
{
    // The editor's page arrives with the web bridge; until then the host gets no editor window.
    return nullptr;
}

// Neither call lets anything escape into the host: a save that fails leaves the host's block empty, a restore that
// fails leaves the instance as it was. A host may save or restore from a thread of its own: the tick skips its turn
// while either holds the group lock.
void BrennickWrapperAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    try
    {
        const std::lock_guard lock (groupMutex);
        savedState.save (destination);
    }
    catch (...)
    {
        destination.reset();
    }
}

void BrennickWrapperAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    try
    {
        const std::lock_guard lock (groupMutex);
        savedState.restore (data, sizeInBytes);
    }
    catch (...)
    {
    }
}

void BrennickWrapperAudioProcessor::parameterChanged (const juce::String&, float) {}

void BrennickWrapperAudioProcessor::postPendingChange (std::uint32_t id, std::uint32_t flags) noexcept
{
    // With no recall transaction open, a bulk change ends any host-restore recall that is still marked.
    if (flags == 0 && parameterSets.recallKind() == Brennick::RecallKind::hostRestore)
        parameterSets.clearRecall();
    pendingChange.post (id, flags);
}

std::optional<Brennick::MsRoutingRecord> BrennickWrapperAudioProcessor::StateHooks::readRoutingRecord()
{
    const auto record = processor.readMsRoutingRecord();
    return record.valid() ? std::optional (record) : std::nullopt;
}

void BrennickWrapperAudioProcessor::StateHooks::beginHostRecall()
{
    processor.parameterSets.markRecall (Brennick::RecallKind::hostRestore);
}

void BrennickWrapperAudioProcessor::StateHooks::seedPairSyncSets (
    const std::optional<Brennick::MsRoutingRecord>& restoredRecord)
{
    processor.parameterSets.seedFromRestore (readSnapshot (processor.snapshotValues), restoredRecord);
}

void BrennickWrapperAudioProcessor::StateHooks::applyIpcGroup (const juce::String& groupText)
{
    // The restore that calls this holds the group lock.
    if (processor.link != nullptr)
        processor.applyIpcGroupLocked (Brennick::parseIpcGroup (groupText), true);
}

void BrennickWrapperAudioProcessor::StateHooks::endHostRecall()
{
    processor.postPendingChange (0, 0);
    processor.parameterSets.clearRecall();
    processor.meters.requestReset();
}
