/*
 * Runs several processors in one process and checks how they join a lettered group through shared
 * memory, divide the in and out roles, wait, retry and leave. Preparation makes a hosted instance
 * join by itself, and applyIpcGroup joins or leaves on request. After that the tests drive
 * everything by hand: link ticks, processor ticks and a stepped clock. The Rig comes first in each
 * of these tests, because its names and clock have to be in place before a processor is made.
 */
#include "link/IpcGroupName.h"
#include "link/block/SharedBlockLayout.h"
#include "link/control/ConnectBackoff.h"
#include "platform/SharedMemory.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/IpcNamespace.h"

#include <gtest/gtest.h>

#include <memory>

using Brennick::LinkRole;
using State = Brennick::Enums::ConnectionState;

namespace
{
/** A processor as a VST3 host makes it, on the test's clock. */
std::unique_ptr<BrennickWrapperAudioProcessor> makeHostedProcessor()
{
    // The AudioProcessor constructor reads this setting, so it has to be set before make_unique.
    // It is put back afterwards so that processors made later do not count as VST3 too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<BrennickWrapperAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// One round ticks each link once, in the order given. Further rounds let an instance react to what
// another one wrote in the round before. Only the link is ticked, not the processor's own
// onProcessorTick.
void tickLinks (std::initializer_list<BrennickWrapperAudioProcessor*> processors, int times = 1)
{
    for (int tick = 0; tick < times; ++tick)
        for (auto* processor : processors)
            processor->ipcLink()->tick();
}

// Member order matters: useClock refers to clock, so it is built after it and destroyed before it.
// Declared ahead of the processors, the rig also outlives them.
struct Rig
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    const Brennick::ScopedClockOverride useClock{clock};
};
}

TEST (ProcessorGroup, TwoHostedInstancesJoinTheSameGroupByThemselvesAndTakeBothRoles)
{
    Rig rig;
    auto in = makeHostedProcessor();
    auto out = makeHostedProcessor();
    // Nobody calls applyIpcGroup here: preparation alone joins group A. The first to prepare gets
    // the in role and the second the one left over.
    in->prepareToPlay (48000.0, 256);
    out->prepareToPlay (48000.0, 256);

    EXPECT_EQ (in->ipcGroupText(), "A");
    EXPECT_EQ (out->ipcGroupText(), "A");
    EXPECT_EQ (out->parameterState().state.getProperty ("ipcGroup").toString(), "A");
    EXPECT_EQ (in->ipcLink()->role(), LinkRole::in);
    EXPECT_EQ (out->ipcLink()->role(), LinkRole::out);

    in->onProcessorTick();
    out->onProcessorTick();
    EXPECT_EQ (out->preferredIpcRole(), LinkRole::out) << "the role held is the role the state saves";

    tickLinks ({in.get(), out.get()}, 2);
    EXPECT_EQ (in->ipcLink()->connectionState(), State::Connected) << "the peer's processor tick moved";
}

TEST (ProcessorGroup, AnAutomaticJoinHoldsThePeersGainsBackNeverAndRelinksNothing)
{
    Rig rig;
    auto in = makeHostedProcessor();
    auto* gain = in->parameterState().getParameter ("gainInL");
    gain->setValueNotifyingHost (gain->convertTo0to1 (3.0f));
    in->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (in->ipcLink()->isConnected());

    EXPECT_FALSE (in->ipcLink()->changes().holds().relinkHold.active());
    // The in gain of 3 dB is not countered by -3 dB on the out side, as it is when a first join is
    // made through applyIpcGroup.
    EXPECT_FLOAT_EQ (in->parameterState().getRawParameterValue ("gainOutL")->load(), 0.0f);
}

TEST (ProcessorGroup, AThirdInstanceInAFullGroupWaitsAndTakesTheRoleThatFrees)
{
    Rig rig;
    auto in = makeHostedProcessor();
    auto out = makeHostedProcessor();
    auto third = makeHostedProcessor();
    in->applyIpcGroup (1, false);
    out->applyIpcGroup (1, false);
    third->applyIpcGroup (1, false);

    // Twenty rounds show that the third instance keeps waiting and does not push out a holder,
    // however often it tries.
    tickLinks ({third.get()}, 20);
    EXPECT_EQ (third->ipcLink()->connectionState(), State::GroupFull);
    third->onProcessorTick();
    EXPECT_EQ (third->ipcGroupText(), "A") << "a group without a role stays selected";

    // Destroying the processor gives its role back, and the next link tick of the waiting instance
    // picks it up.
    in.reset();
    tickLinks ({third.get()});
    EXPECT_EQ (third->ipcLink()->role(), LinkRole::in);
}

TEST (ProcessorGroup, RestoredRolesAreHonouredEvenAfterJoiningTheWrongWayRound)
{
    Rig rig;
    auto willBeOut = makeHostedProcessor();
    auto willBeIn = makeHostedProcessor();
    willBeOut->prepareToPlay (48000.0, 256);
    willBeIn->prepareToPlay (48000.0, 256);
    // Confirms the wrong start: the instance that prepared first holds in, although its saved
    // state will ask for out.
    ASSERT_EQ (willBeOut->ipcLink()->role(), LinkRole::in);

    // The saved states arrive one after the other, as a host restores a project.
    for (const auto& [processor, role] : {std::pair{willBeOut.get(), LinkRole::out}, {willBeIn.get(), LinkRole::in}})
    {
        // The role is set before the join so that the join can ask for it. In the first pass the
        // wanted out role is still held by the other instance, so both links are ticked after each
        // restore to let them sort it out.
        processor->setPreferredIpcRole (role);
        processor->setIpcGroupText ("A");
        processor->applyIpcGroup (Brennick::parseIpcGroup ("A"), true);
        tickLinks ({willBeOut.get(), willBeIn.get()}, 3);
    }
    tickLinks ({willBeOut.get(), willBeIn.get()}, 3);

    EXPECT_EQ (willBeOut->ipcLink()->role(), LinkRole::out);
    EXPECT_EQ (willBeIn->ipcLink()->role(), LinkRole::in);
    EXPECT_EQ (willBeOut->preferredIpcRole(), LinkRole::out);
}

TEST (ProcessorGroup, AnExplicitNoneLeavesTheGroupAndStopsTheAutomaticJoin)
{
    Rig rig;
    auto processor = makeHostedProcessor();
    processor->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (processor->ipcLink()->isConnected());

    // Written straight into the state tree, as a restored state would bring it. The next processor
    // tick has to notice the property and act on it.
    processor->parameterState().state.setProperty ("ipcGroup", "none", nullptr);
    processor->onProcessorTick();
    EXPECT_FALSE (processor->ipcLink()->isConnected());
    EXPECT_EQ (processor->ipcGroupText(), "");

    // A second tick, because an automatic join that was still on would bring the instance back
    // into group A here.
    processor->onProcessorTick();
    EXPECT_FALSE (processor->ipcLink()->isConnected()) << "a restored empty group turns the automatic join off";
}

TEST (ProcessorGroup, AFirstJoinRelinksTheOutGainsButARestoredJoinLeavesThem)
{
    for (const bool restored : {false, true})
    {
        // A fresh rig and processor for each pass, so the second one starts with an out gain of 0
        // dB and not the -3 dB left by the first.
        Rig rig;
        auto processor = makeHostedProcessor();
        auto& state = processor->parameterState();
        auto* gain = state.getParameter ("gainInL");
        gain->setValueNotifyingHost (gain->convertTo0to1 (3.0f));

        processor->applyIpcGroup (2, restored);

        // A first join sets the out gain to the opposite of the in gain, +3 dB to -3 dB. A
        // restored join must leave the saved value alone.
        EXPECT_FLOAT_EQ (state.getRawParameterValue ("gainOutL")->load(), restored ? 0.0f : -3.0f);
    }
}

TEST (ParseIpcGroup, ReadsALetterWithOrWithoutThePrefixWord)
{
    // Letters count from 1 for A to 26 for Z, and 0 means no group. Case and outer spaces do not
    // matter, but the prefix word needs a letter after exactly one space, so "GROUP" and "GROUP
    // A" both give 0.
    const std::pair<const char*, int> cases[] = {
        {"b", 2}, {"z", 26},    {"  Group c ", 3}, {"NONE", 0}, {"none", 0},
        {"", 0},  {"GROUP", 0}, {"GROUP  A", 0},   {"AB", 0},   {"7", 0},
    };
    for (const auto& [text, group] : cases)
        EXPECT_EQ (Brennick::parseIpcGroup (text), group) << '"' << text << '"';
}

namespace
{
/** Group A's block, made with another layout, so that every connect to it fails until it is mended. */
struct ForeignBlockA
{
    // Held for the life of the struct because block points into this memory.
    std::unique_ptr<SharedMemoryInterface> mapping = Brennick::Platform::makeSharedMemory();
    Brennick::IpcSharedBlock* block = nullptr;

    ForeignBlockA()
    {
        if (mapping->open (ScopedIpcNamespace::blockName ('A'), sizeof (Brennick::IpcSharedBlock)))
            block = Brennick::sharedBlockAt (mapping->data());
        block->header.layoutVersion.store (138);
    }

    // Can be const because it changes the shared memory, not the pointer to it.
    void mend() const
    {
        block->header.layoutVersion.store (Brennick::SharedBlock::layoutVersion);
        Brennick::initSharedBlock (*block, 1);
    }
};
}

TEST (ProcessorGroup, AJoinThatSucceedsOnlyOnARetryIsTheInstancesGroupWithItsRestoredRole)
{
    Rig rig;
    // Made after the rig, whose namespace gives the block its name, and before the processor, so
    // that the first connect already meets the foreign layout.
    const ForeignBlockA foreign;
    auto processor = makeHostedProcessor();
    processor->setPreferredIpcRole (LinkRole::out);
    processor->applyIpcGroup (1, false);
    ASSERT_FALSE (processor->ipcLink()->isConnected());

    foreign.mend();
    // The retry is due only once the first wait has passed on the stepped clock. The processor
    // tick then makes it, without any real waiting.
    rig.clock.advance (Brennick::ConnectBackoff::firstWait);
    processor->onProcessorTick();

    ASSERT_TRUE (processor->ipcLink()->isConnected());
    EXPECT_EQ (processor->ipcGroupText(), "A");
    EXPECT_EQ (processor->parameterState().state.getProperty ("ipcGroup").toString(), "A")
        << "a project saved now reopens in the group the instance plays in";
    EXPECT_EQ (processor->ipcLink()->role(), LinkRole::out) << "the retry keeps the role asked for";
}

TEST (ProcessorGroup, LeavingOnPurposeEndsTheRetryOfAFailedConnect)
{
    Rig rig;
    const ForeignBlockA foreign;
    auto processor = makeHostedProcessor();
    processor->applyIpcGroup (1, false);
    // Proves that a retry is pending. Without it the checks at the end would pass even if leaving
    // cancelled nothing.
    ASSERT_TRUE (processor->ipcLink()->isBackingOff());

    processor->applyIpcGroup (0, false);
    foreign.mend();
    // By the longest wait any retry still pending would be due, and the mended block would let it
    // succeed. Staying unconnected therefore shows that leaving ended it.
    rig.clock.advance (Brennick::ConnectBackoff::longestWait);
    processor->onProcessorTick();

    EXPECT_FALSE (processor->ipcLink()->isConnected());
    EXPECT_EQ (processor->ipcGroupText(), "");
}
