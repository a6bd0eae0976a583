/*
 * Runs one or two linked instances on a stepped clock and checks how edits, holds and peer
 * requests settle from tick to tick. A local edit takes two calls, one to set the value and one to
 * tell the link through onLocalParameterChanged; the next tick publishes it. In a pair, in ticks
 * before out, so out can read an edit within the same step, while the answer reaches in one step
 * later. Tests that need another order tick the ends by hand.
 */
#include "link/IpcCoordinator.h"
#include "parameters/ParameterStateRig.h"
#include "rig/IpcNamespace.h"

#include <gtest/gtest.h>

#include <chrono>

using Brennick::LinkHolds;
using Brennick::LinkRole;
using Brennick::Param;

namespace
{
constexpr std::uint8_t groupA = 1;

/** One instance's link on its own parameter state, playing audio as far as its heartbeat tells. */
struct Instance
{
    explicit Instance (const Brennick::Clock& clock)
        : link (processor.parameters, clock)
    {
    }

    // The block number rises before the link ticks, so an instance that is ticked also looks as if
    // it plays audio, and one that is not ticked falls silent.
    void tick()
    {
        link.publishAudioHeartbeat (++blocks);
        link.tick();
    }

    // Takes the value in the parameter's own units and converts it to the 0 to 1 range that
    // setValueNotifyingHost expects.
    void set (Param param, float real)
    {
        auto& parameter = processor.parameter (param);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (real));
    }

    float valueOf (Param param) const { return processor.parameters.getRawParameterValue (idOf (param))->load(); }

    juce::String idOf (Param param) const { return juce::String (Brennick::idOf (param).data()); }

    // Declared before the link, which is built on its parameters and therefore has to be destroyed
    // first.
    Brennick::Testing::LayoutProcessor processor;
    IpcCoordinator link;
    std::uint32_t blocks = 0;
};

struct Pair
{
    Pair()
    {
        in.link.connectToGroup (groupA, LinkRole::in);
        out.link.connectToGroup (groupA, LinkRole::out);
    }

    void step (int times = 1)
    {
        for (int time = 0; time < times; ++time)
        {
            clock.advance (std::chrono::milliseconds (IpcCoordinator::tickIntervalMs));
            in.tick();
            out.tick();
        }
    }

    // The order of these members matters: names and clock must exist before the instances are
    // built and must outlive them.
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    Instance in{clock}, out{clock};
};
}

// Two kinds of hold are compared: the expectation counts ticks, while the echo hold runs on the
// clock. Ten ticks of 5 ms end the second but not yet the first.
TEST (LinkTick, WithoutAPeerExpectationsEndAfterElevenTicksAndAnEchoHoldAtItsTime)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    Instance alone (clock);
    alone.link.connectToGroup (groupA, LinkRole::in);
    auto& holds = alone.link.changes().holds();

    alone.set (Param::stereoLink, 1.0f);
    alone.link.changes().onLocalParameterChanged (Param::stereoLink);
    alone.link.changes().armUngroupEchoHold (true, true);
    ASSERT_TRUE (holds.expected[LinkHolds::stereoLink].active());

    for (int tick = 0; tick < 10; ++tick)
    {
        clock.advance (std::chrono::milliseconds (IpcCoordinator::tickIntervalMs));
        alone.tick();
    }
    EXPECT_FALSE (holds.ungroupEcho[LinkHolds::stereo].active()) << "50 ms have passed";
    EXPECT_TRUE (holds.expected[LinkHolds::stereoLink].active()) << "ten ticks are not yet more than ten";

    // The clock is not advanced here, so it is the eleventh tick alone that ends the expectation.
    alone.tick();
    EXPECT_FALSE (holds.expected[LinkHolds::stereoLink].active());
}

TEST (LinkTick, APeersRisingClearRequestTakesEveryGainBackToZeroDecibelsOnce)
{
    Pair pair;
    pair.step (3);
    for (const auto gain : Brennick::gainLaneOrder)
        pair.in.set (gain, 4.0f);

    // Index 1 is the out role's status, so in sees this as a request from its peer. The word stays
    // at 1 for the rest of the test.
    pair.in.link.blockAccess().view()->roleStatus[1].clearRequest.store (1);
    pair.in.tick();

    for (const auto gain : Brennick::gainLaneOrder)
        EXPECT_FLOAT_EQ (pair.in.valueOf (gain), 0.0f) << Brennick::idOf (gain);
    EXPECT_TRUE (pair.in.link.changes().holds().regroupHold[LinkHolds::stereo].active());

    // The request is still raised, but it did not rise again, so the new gain must survive the
    // tick.
    pair.in.set (Param::gainInL, 4.0f);
    pair.in.tick();
    EXPECT_FLOAT_EQ (pair.in.valueOf (Param::gainInL), 4.0f) << "a request that stays raised acts once";
}

TEST (LinkTick, AReconnectToAGroupWhosePeerIsPresentTakesThePeersStateBeforeItsFirstTick)
{
    Pair pair;
    pair.step (3);
    pair.in.link.disconnect();
    pair.out.set (Param::gainInL, -7.0f);
    pair.out.link.changes().onLocalParameterChanged (Param::gainInL);
    pair.out.set (Param::bypass, 1.0f);
    pair.out.link.changes().onLocalParameterChanged (Param::bypass);
    // Out has to tick so that the edits made during in's absence are in the block before in
    // returns.
    pair.out.tick();

    // No tick follows, so the peer's values must be taken over within the connect itself.
    pair.in.link.connectToGroup (groupA, LinkRole::in);

    EXPECT_FLOAT_EQ (pair.in.valueOf (Param::gainInL), -7.0f);
    EXPECT_FLOAT_EQ (pair.in.valueOf (Param::bypass), 1.0f);
}

TEST (LinkTick, ALocalSwitchEditOutlastsAPeerThatHasReadItButNotYetTakenItIn)
{
    // The peer reads the edit in a tick that takes no links (a full flush), or stays silent past every window of the
    // edit: either way what it still shows is old news, and the edit must reach it instead of being taken back.
    struct Case
    {
        const char* name;
        Param param;
        float edited;
        bool peerFlushes;
        int silentTicks;
    };
    for (const auto& [name, param, edited, peerFlushes, silentTicks] :
         {Case{"the peer flushes as it reads", Param::remStereoLink, 1.0f, true, 0},
          Case{"the peer flushes as it reads", Param::remMidSideLink, 1.0f, true, 0},
          Case{"the peer is silent for 100 ms", Param::stereoLink, 0.0f, false, 20}})
    {
        SCOPED_TRACE (std::string (name) + ", " + std::string (Brennick::idOf (param)));
        Pair pair;
        pair.step (3);
        // If the parameter already had the edited value, the checks below would pass without
        // proving anything.
        ASSERT_NE (pair.in.valueOf (param), edited);
        pair.in.set (param, edited);
        pair.in.link.changes().onLocalParameterChanged (param);
        pair.in.tick();

        // Only in ticks while the clock runs on; 20 ticks of 5 ms make the 100 ms of silence.
        for (int tick = 0; tick < silentTicks; ++tick)
        {
            pair.clock.advance (std::chrono::milliseconds (IpcCoordinator::tickIntervalMs));
            pair.in.tick();
        }
        pair.out.link.changes().forceFullFlush.store (peerFlushes);
        pair.out.tick();
        pair.in.tick();
        EXPECT_EQ (pair.in.valueOf (param), edited) << "the edit was taken back";

        // Holding on to the edit is not enough: within these 20 steps out must take it over too.
        pair.step (20);
        EXPECT_EQ (pair.in.valueOf (param), edited);
        EXPECT_EQ (pair.out.valueOf (param), edited);
    }
}
