/*
 * Puts a real `StateCoordinator` on a processor's parameters and gives it a link that sends
 * nothing. A test writes parameters as a host would, on its own or another thread, the coordinator
 * reacts through its listeners and timer, and what it tells the link lands in the link's vectors.
 * The test pumps messages with `runUntil` and then reads those vectors, or compares the parameter
 * with the state tree.
 */
#pragma once

#include "parameters/ParameterIds.h"
#include "parameters/PeerStore.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/MessageLoop.h"
#include "rig/MessageQueue.h"
#include "state/CoordinatorLink.h"
#include "state/StateCoordinator.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <thread>
#include <vector>

namespace Brennick::Testing
{

/** A link whose connection and role the test sets, and which remembers what it was told. */
class RecordingLink final : public State::CoordinatorLink
{
public:
    bool hasSharedBlock() const noexcept override { return joined; }
    std::uint8_t role() const noexcept override { return linkRole; }
    Enums::ConnectionState connectionState() const noexcept override { return state; }
    std::int64_t timelinePosition() const noexcept override { return 0; }
    std::uint32_t lastSeenPeerGeneration (int) const noexcept override { return 0; }
    std::uint32_t localGainGeneration (const juce::String&) const noexcept override { return 0; }

    /* Hands out 1, 2, 3 and so on. The counter is atomic, so calls from different threads still
       get different generations. */
    std::uint32_t publishGainValue (const juce::String&, float, bool) noexcept override { return ++generation; }
    void publishLinkedGainValues (const juce::String& id, float, const juce::String& partnerId, float,
                                  std::uint32_t pairGeneration) noexcept override
    {
        /* The vectors have no lock, so calls from other threads are left out, and a test can only
           expect to find what was published on the message thread. A pair is kept under a joined
           name such as "gainInL+gainOutL". */
        if (onMessageThread())
            linkedPairs.push_back ({id + "+" + partnerId, pairGeneration});
    }
    void acknowledgeGain (const juce::String&, std::uint32_t) noexcept override {}
    void holdGainValue (const juce::String&, float) noexcept override {}
    void onLocalParameterChanged (const juce::String&) noexcept override {}
    void onLocalParameterChangedNewGeneration (const juce::String&) noexcept override {}
    void noteLocalGesture (int exchangeIndex, bool begin) noexcept override
    {
        gestures.push_back ({exchangeIndex, begin});
    }
    void publishTrimStateImmediate (const juce::String&, float) noexcept override {}
    void publishSwapChannels (bool) noexcept override {}
    void publishBypass (bool) noexcept override {}
    void publishStereoChainBypass (bool) noexcept override {}
    void publishMidSideChainBypass (bool) noexcept override {}
    void publishLaneChange (Param param, float linearGain, std::int64_t) noexcept override
    {
        if (onMessageThread())
            lanePublications.push_back ({param, linearGain});
    }
    void publishBypassChange (BypassFlagKind kind, bool on, std::int64_t position) noexcept override
    {
        bypassChanges.push_back ({kind, on, position});
    }
    void forceFullFlush() noexcept override {}

    static bool onMessageThread() { return juce::MessageManager::getInstance()->isThisTheMessageThread(); }

    /* The defaults describe a joined, connected end, so a test only changes the fields for the
       situation it wants. */
    bool joined = true;
    std::uint8_t linkRole = 1;
    Enums::ConnectionState state = Enums::ConnectionState::Connected;
    std::atomic<std::uint32_t> generation{0};
    std::vector<std::pair<juce::String, std::uint32_t>> linkedPairs;
    std::vector<std::pair<int, bool>> gestures;
    std::vector<std::pair<Param, float>> lanePublications;
    struct BypassChange
    {
        BypassFlagKind kind;
        bool on;
        std::int64_t position;
    };
    std::vector<BypassChange> bypassChanges;
};

/** A real processor whose coordinator talks to a `RecordingLink`: the processor's own stand-alone one is shut down
    and a coordinator on the same parameters takes over. */
struct CoordinatorRig
{
    CoordinatorRig()
    {
        /* Shut down first, so that two coordinators never answer the same parameter change. */
        processor.stateCoordinator()->shutdown();
        coordinator = std::make_unique<StateCoordinator> (processor.parameterState(), link);
    }

    juce::RangedAudioParameter& parameter (Param param)
    {
        return *processor.parameterState().getParameter (parameterId (param));
    }

    /** A host write on the calling thread: the framework's value and listener path. */
    void hostWrites (Param param, float realValue)
    {
        /* `realValue` is in the parameter's own units and is normalised for the host call. */
        auto& target = parameter (param);
        target.setValueNotifyingHost (target.convertTo0to1 (realValue));
    }

    void hostWritesFromAnotherThread (Param param, float realValue)
    {
        /* Joined before returning, so the write is over and the captured references stay valid.
           Work that it posted to the message thread still has to be pumped. */
        std::thread host ([&] { hostWrites (param, realValue); });
        host.join();
    }

    /* Reads the parameter itself, which holds a new value as soon as the host's write returns. */
    float value (Param param) { return parameter (param).convertFrom0to1 (parameter (param).getValue()); }

    /* Reads the state tree, which the framework brings up to date later than the parameter. After
       a write it can lag behind `value` until messages have been pumped. */
    float treeValue (Param param)
    {
        return processor.parameterState().state.getChildWithProperty ("id", parameterId (param)).getProperty ("value");
    }

    /** Lets the 5 ms timer and posted jobs run until the condition holds. */
    template <typename Condition>
    bool runUntil (Condition done, std::chrono::milliseconds limit = std::chrono::seconds (5))
    {
        return pumpMessagesUntil (done, limit);
    }

    BrennickWrapperAudioProcessor processor;
    RecordingLink link;
    /* Declared last so that it is destroyed first, while the parameters and the link it was built
       on still exist. */
    std::unique_ptr<StateCoordinator> coordinator;
};

}
