/*
 * Sends gestures and value changes through a coordinator and checks what reaches the partner
 * parameter and the link. Most tests build a CoordinatorRig, act on one parameter under a chosen
 * ChangeSource and read what the rig's link recorded; the shutdown test drives a whole processor
 * instead. The source in force during the host call decides the outcome, so a scope has to enclose
 * the call it labels. Work begun on another thread shows up at the partner only once pending
 * messages are dispatched.
 */
#include "link/IpcCoordinator.h"
#include "state/CoordinatorRig.h"

#include <gtest/gtest.h>

using Brennick::Param;
using Brennick::State::ChangeSource;
using Brennick::Testing::CoordinatorRig;

namespace
{
// Tallies gesture starts and ends on one parameter. It unregisters itself in its destructor
// through the stored reference, so declare it after the rig that owns the parameter: it is then
// destroyed first.
struct GestureCounter final : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& watched)
        : parameter (watched)
    {
        parameter.addListener (this);
    }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }

    juce::AudioProcessorParameter& parameter;
    int begins = 0;
    int ends = 0;
};

// Both halves run inside one scope, so the begin and the end carry the same source. The scope is
// opened on the calling thread, which lets the off-thread test run this whole function on its own
// thread.
void gesture (juce::AudioProcessorParameter& parameter, ChangeSource source)
{
    const Brennick::State::ScopedChangeSource scope (source);
    parameter.beginChangeGesture();
    parameter.endChangeGesture();
}
}

TEST (StateCoordinator, ALocalGestureIsRecordedAndForwardedToThePartnerOnce)
{
    CoordinatorRig rig;
    const GestureCounter partner (rig.parameter (Param::gainOutL));

    gesture (rig.parameter (Param::gainInL), ChangeSource::User);

    const auto in = Brennick::info (Param::gainInL).exchangeIndex;
    const auto out = Brennick::info (Param::gainOutL).exchangeIndex;
    // The partner's begin stands between the two halves of the original gesture, which shows that
    // forwarding happens inside beginChangeGesture itself and not after the gesture is over.
    const std::vector<std::pair<int, bool>> recorded{{in, true}, {out, true}, {in, false}, {out, false}};
    EXPECT_EQ (rig.link.gestures, recorded) << "the forwarded gesture is the partner's own local one";
    EXPECT_EQ (partner.begins, 1);
    EXPECT_EQ (partner.ends, 1);
}

TEST (StateCoordinator, GesturesMirroredFromThePeerOrMadeByALoadTouchNeitherTheRecordNorThePartner)
{
    for (const auto source :
         {ChangeSource::IPC, ChangeSource::PresetLoad, ChangeSource::AbLoad, ChangeSource::UndoReplay})
    {
        // A fresh rig for each source keeps a gesture let through by one from being blamed on the
        // next.
        CoordinatorRig rig;
        const GestureCounter partner (rig.parameter (Param::gainOutL));

        gesture (rig.parameter (Param::gainInL), source);

        EXPECT_TRUE (rig.link.gestures.empty()) << Brennick::State::getChangeSourceName (source);
        EXPECT_EQ (partner.begins + partner.ends, 0) << Brennick::State::getChangeSourceName (source);
    }
}

TEST (StateCoordinator, AGestureOffTheMessageThreadReachesThePartnerThroughTheMessageThread)
{
    CoordinatorRig rig;
    const GestureCounter partner (rig.parameter (Param::gainOutL));

    std::thread host ([&] { gesture (rig.parameter (Param::gainInL), ChangeSource::User); });
    host.join();
    // After the join the gesture is complete, so a count of zero here means it is waiting for the
    // message thread. Without this check a direct call from the host thread would pass too.
    EXPECT_EQ (partner.begins + partner.ends, 0);

    dispatchPendingMessages();
    EXPECT_EQ (partner.begins, 1);
    EXPECT_EQ (partner.ends, 1);
}

TEST (StateCoordinator, APeerValueThatLostToALocalStoreHasNoConsequences)
{
    CoordinatorRig rig;
    auto& gain = rig.parameter (Param::gainInL);
    const Brennick::State::ScopedChangeSource peer (ChangeSource::IPC);
    // A local store arrives while the peer's value is on its way: the peer's write is refused.
    auto* gate = Brennick::State::storeGateOf (&gain);
    ASSERT_NE (gate, nullptr);
    Brennick::State::PeerStoreFrame stale;
    stale.gate = gate;
    // One more than the gate's present count, so the frame cannot match, while expectedWord does
    // match. The count alone therefore has to cause the refusal.
    stale.expectedStoreCount = gate->localStoreCount() + 1;
    stale.expectedWord = gate->valueWord();
    Brennick::State::currentChangeContext().peerStoreFrame = &stale;
    gain.setValueNotifyingHost (gain.convertTo0to1 (5.0f));
    // The context holds a plain pointer to a local variable, so it is reset before the frame goes
    // out of scope.
    Brennick::State::currentChangeContext().peerStoreFrame = nullptr;

    EXPECT_FLOAT_EQ (rig.value (Param::gainInL), 0.0f);
    EXPECT_FLOAT_EQ (rig.value (Param::gainOutL), 0.0f);
    EXPECT_TRUE (rig.link.linkedPairs.empty());
}

TEST (StateCoordinator, TheProcessorShutsItsCoordinatorDownAndAShutdownReturnsAtOnceTheSecondTime)
{
    BrennickWrapperAudioProcessor processor;
    auto* coordinator = processor.stateCoordinator();
    ASSERT_NE (coordinator, nullptr);
    auto& gain = *processor.parameterState().getParameter ("gainInL");
    // Reads the generation afresh on each call, so the values before and after the shutdown can be
    // compared.
    const auto published = [&] { return processor.ipcLink()->changes().gainSlot (0).generation; };

    gain.setValueNotifyingHost (gain.convertTo0to1 (1.0f));
    const auto before = published();
    ASSERT_NE (before, 0u) << "a running coordinator hands every gain change to the link";

    coordinator->shutdown();
    coordinator->shutdown();
    gain.setValueNotifyingHost (gain.convertTo0to1 (2.0f));
    // The parameter still takes 2.0, so the unchanged generation below comes from the coordinator
    // no longer listening and not from a write that failed.
    EXPECT_FLOAT_EQ (gain.convertFrom0to1 (gain.getValue()), 2.0f);
    EXPECT_EQ (published(), before) << "a shut-down coordinator hears nothing";
}

TEST (StateCoordinator, EveryLocalChangeOfABypassSwitchAndNoneFromThePeerGoesToTheLinkAsAFlagChange)
{
    CoordinatorRig rig;
    rig.hostWrites (Param::bypassMidSideChain, 1.0f);
    rig.hostWritesFromAnotherThread (Param::bypass, 1.0f);
    {
        // The block ends the peer's scope before the last write. If it stayed open, that write
        // would count as the peer's too and only two changes would be recorded.
        const Brennick::State::ScopedChangeSource peer (ChangeSource::IPC);
        rig.hostWrites (Param::bypassStereoChain, 1.0f);
    }
    rig.hostWrites (Param::bypassMidSideChain, 0.0f);

    ASSERT_EQ (rig.link.bypassChanges.size(), 3u);
    EXPECT_EQ (rig.link.bypassChanges[0].kind, Brennick::BypassFlagKind::midSideChain);
    EXPECT_TRUE (rig.link.bypassChanges[0].on);
    EXPECT_EQ (rig.link.bypassChanges[1].kind, Brennick::BypassFlagKind::bypass);
    EXPECT_EQ (rig.link.bypassChanges[2].kind, Brennick::BypassFlagKind::midSideChain);
    EXPECT_FALSE (rig.link.bypassChanges[2].on);
}
