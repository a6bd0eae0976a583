/*
 * Exercises the channel that carries journal requests from arbitrary threads to the message
 * thread, which the test thread plays here. A request delivered on the message thread reaches the
 * sink at once unless another thread holds the guard; from other threads it is queued until drain.
 * When the queue is full, deliver merges the request into overflow records, which drain performs
 * after the queued events. The recording sink turns each call into text, so order and arguments
 * can be compared directly.
 */
#include "link/control/IpcEventChannel.h"
#include "link/control/RecordingEventSink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace Brennick;
using namespace std::chrono_literals;
using Brennick::Testing::RecordingEventSink;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace
{
// The channel is built from the sink and the clock, so both must be declared before it; they are
// then also destroyed after it.
struct ChannelRig
{
    RecordingEventSink sink;
    SteppedClock clock;
    std::unique_ptr<IpcEventChannel> channel = std::make_unique<IpcEventChannel> (sink, clock);

    /** Runs `produce` on a thread that is not the message thread, as the audio thread or host automation would. */
    template <typename Produce> void fromAnotherThread (Produce&& produce)
    {
        std::thread producer{std::forward<Produce> (produce)};
        // Joining before returning means the producer has finished, so the test can read the sink
        // and the queue without further locking.
        producer.join();
    }

    // Posts times 0 to capacity - 1, so the order can be checked after a drain. It has to run off
    // the message thread like a real producer and expects an empty queue, since every post must
    // succeed.
    void fillQueue()
    {
        fromAnotherThread (
            [this]
            {
                for (std::int64_t index = 0; index < IpcEventQueue::capacity; ++index)
                    ASSERT_TRUE (channel->post (IpcEvent::localChange (3, index, 0))) << index;
            });
    }
};

// Builds kinds that the named factories do not offer.
IpcEvent withKind (std::uint8_t kind)
{
    IpcEvent event;
    event.kind = kind;
    return event;
}
}

TEST (IpcEventChannel, AnEventOnTheMessageThreadWaitsForTheDrainWhileAnotherThreadHoldsTheGuard)
{
    ChannelRig rig;
    std::recursive_mutex guard;
    rig.channel->guardWith (guard);

    rig.channel->deliver (IpcEvent::localChange (1, 10, 0));
    EXPECT_EQ (rig.sink.takeCalls().size(), 1u) << "performed at once while nobody holds the guard";

    // This second mutex only protects the two flags of the handshake. The guard itself stays
    // locked by the control thread for the whole time between them.
    std::mutex held;
    std::condition_variable changed;
    bool locked = false, done = false;
    std::thread control (
        [&]
        {
            const std::lock_guard hold (guard);
            std::unique_lock wait (held);
            locked = true;
            changed.notify_all();
            // Waiting releases the flag mutex but not the guard, which is what keeps the guard
            // occupied during the next deliver.
            changed.wait (wait, [&] { return done; });
        });
    {
        std::unique_lock wait (held);
        // Without this wait the deliver below could run before the control thread has taken the
        // guard, and would then be performed at once.
        changed.wait (wait, [&] { return locked; });
    }
    rig.channel->deliver (IpcEvent::localChange (2, 20, 0));
    // An EXPECT and not an ASSERT: returning early here would destroy a thread that is still
    // joinable, which ends the process.
    EXPECT_TRUE (rig.sink.takeCalls().empty()) << "a control call on another thread is under way";
    {
        const std::lock_guard wait (held);
        done = true;
    }
    changed.notify_all();
    control.join();

    // The guard is recursive, so the channel can lock it again on this thread. Event 3 therefore
    // overtakes event 2, which is still queued until the drain.
    const std::lock_guard tick (guard);
    rig.channel->deliver (IpcEvent::localChange (3, 30, 0));
    EXPECT_EQ (rig.sink.takeCalls().size(), 1u) << "the thread that holds the guard performs it at once";
    rig.channel->drain();
    EXPECT_THAT (rig.sink.takeCalls(), ElementsAre ("registerLocalChange(2,20,0)"));
}

TEST (IpcEventChannel, DispatchPerformsEachKindAsItsJournalOperation)
{
    const std::pair<IpcEvent, const char*> cases[] = {
        {IpcEvent::localChange (22, 1234, 77), "registerLocalChange(22,1234,77)"},
        {IpcEvent::ungroupEchoHold (true, true), "armUngroupEchoHold(1,1)"},
        {IpcEvent::ungroupEchoHold (false, false), "armUngroupEchoHold(0,0)"},
        {IpcEvent::linkValue (LinkSwitch::stereo, true), "setExpectedPeerValue(stereoLink,1)"},
        {IpcEvent::linkValue (LinkSwitch::midSide, false), "setExpectedPeerValue(midSideLink,0)"},
        {IpcEvent::swapValue (true), "setExpectedPeerValue(swapChannels,1)"},
        {IpcEvent::bypassValue (BypassKind::midSideChain, true), "setHoldState(2,1)"},
        {IpcEvent::regroupHolds (false, true), "armRegroupHolds(0,1)"},
        {IpcEvent::gainBaseline (true, false), "captureGainBaseline(1,0)"},
        {IpcEvent::structureEpoch(), "bumpStructureEpoch()"},
    };
    for (const auto& [event, expected] : cases)
    {
        // A new rig for each case, so that the sink holds the calls of one event only.
        ChannelRig rig;
        rig.channel->dispatch (event);
        EXPECT_THAT (rig.sink.calls, ElementsAre (expected));
    }
}

// The values sit at or beyond the first refused one: slot 23 is accepted in the overflow test, so
// 24 is just outside, as are 3 after midSideChain and 2 among the link switches. Nothing may reach
// the sink, since these numbers would otherwise be used as indices or enum values.
TEST (IpcEventChannel, DispatchSkipsUnknownKindsAndArgumentsOutOfRange)
{
    ChannelRig rig;
    for (const auto& event :
         {withKind (8), withKind (255), IpcEvent::localChange (24, 1, 0), IpcEvent::localChange (200, 1, 0),
          IpcEvent::bypassValue (BypassKind{3}, true), IpcEvent::linkValue (LinkSwitch{2}, true)})
        rig.channel->dispatch (event);
    EXPECT_TRUE (rig.sink.calls.empty());
}

TEST (IpcEventChannel, OnTheMessageThreadARequestActsAtOnceAndLeavesTheQueueAlone)
{
    ChannelRig rig;
    rig.channel->deliver (IpcEvent::swapValue (true));
    EXPECT_THAT (rig.sink.takeCalls(), ElementsAre ("setExpectedPeerValue(swapChannels,1)"));

    IpcEvent event;
    // An empty queue shows that the event was performed directly and not queued as well, which
    // would perform it twice.
    EXPECT_FALSE (rig.channel->pop (event));
}

TEST (IpcEventChannel, EventsFromOtherThreadsWaitForTheDrainAndKeepTheirOrder)
{
    ChannelRig rig;
    rig.fromAnotherThread (
        [&]
        {
            rig.channel->deliver (IpcEvent::localChange (5, 100, 0));
            rig.channel->deliver (IpcEvent::bypassValue (BypassKind::bypass, true));
            rig.channel->deliver (IpcEvent::localChange (5, 101, 9));
        });
    EXPECT_TRUE (rig.sink.calls.empty());

    rig.channel->drain();
    EXPECT_THAT (rig.sink.takeCalls(),
                 ElementsAre ("registerLocalChange(5,100,0)", "setHoldState(0,1)", "registerLocalChange(5,101,9)"));
    rig.channel->drain();
    EXPECT_TRUE (rig.sink.calls.empty());
}

TEST (IpcEventChannel, AFullQueueKeepsEveryRequestForTheDrainAfterTheQueuedEvents)
{
    ChannelRig rig;
    rig.fillQueue();
    // Overflow records keep no generation of their own: the drain asks the sink for the slot's
    // current one, hence 41 for slot 7 and 0 for slot 23.
    rig.sink.generations[7] = 41;

    rig.fromAnotherThread (
        [&]
        {
            EXPECT_FALSE (rig.channel->post (IpcEvent::structureEpoch()));
            // Thirteen events and one mirror flag become ten calls. The two changes of slot 7
            // merge, the later stereo link value replaces the earlier, the regroup flags (1,0) and
            // (0,1) combine to (1,1), and two epoch requests leave one bump.
            for (const auto& event : {
                     IpcEvent::localChange (7, 10, 0),
                     IpcEvent::localChange (7, 11, 0),
                     IpcEvent::localChange (23, 12, 0),
                     IpcEvent::ungroupEchoHold (false, true),
                     IpcEvent::linkValue (LinkSwitch::stereo, true),
                     IpcEvent::linkValue (LinkSwitch::stereo, false),
                     IpcEvent::bypassValue (BypassKind::bypass, false),
                     IpcEvent::swapValue (true),
                     IpcEvent::regroupHolds (true, false),
                     IpcEvent::regroupHolds (false, true),
                     IpcEvent::gainBaseline (false, true),
                     IpcEvent::structureEpoch(),
                     IpcEvent::structureEpoch(),
                 })
                rig.channel->deliver (event);
            rig.channel->setMirrorFlag (BypassKind::stereoChain, true);
        });

    // Moves the clock away from the delivery time, so the expected text shows that an overflowed
    // change is stamped when it is drained, not with its own 10, 11 or 12.
    rig.clock.advance (250ms);
    const auto drainTime = std::to_string (rig.clock.nowMs());
    rig.channel->drain();

    auto calls = rig.sink.takeCalls();
    // Fatal on a mismatch, because the indexing and the iterator range below rely on this size.
    ASSERT_EQ (calls.size(), IpcEventQueue::capacity + 10);
    EXPECT_EQ (calls.front(), "registerLocalChange(3,0,0)");
    EXPECT_EQ (calls[IpcEventQueue::capacity - 1], "registerLocalChange(3,32767,0)");
    const std::vector<std::string> overflowed (calls.begin() + IpcEventQueue::capacity, calls.end());
    // Overflow has a fixed order that does not follow delivery: the mirror flag was set last, yet
    // its setHoldState(1,1) comes sixth.
    EXPECT_THAT (overflowed, ElementsAreArray ({
                                 "registerLocalChange(7," + drainTime + ",41)",
                                 "registerLocalChange(23," + drainTime + ",0)",
                                 std::string ("armUngroupEchoHold(0,1)"),
                                 std::string ("setExpectedPeerValue(stereoLink,0)"),
                                 std::string ("setHoldState(0,0)"),
                                 std::string ("setHoldState(1,1)"),
                                 std::string ("setExpectedPeerValue(swapChannels,1)"),
                                 std::string ("armRegroupHolds(1,1)"),
                                 std::string ("captureGainBaseline(0,1)"),
                                 std::string ("bumpStructureEpoch()"),
                             }));

    rig.channel->drain();
    EXPECT_TRUE (rig.sink.calls.empty()) << "each record is taken once";
}

TEST (IpcEventChannel, ResetForgetsQueuedAndOverflowedRequestsAndLeavesTheFullCapacity)
{
    ChannelRig rig;
    rig.fillQueue();
    rig.fromAnotherThread (
        [&]
        {
            rig.channel->deliver (IpcEvent::localChange (1, 5, 0));
            rig.channel->deliver (IpcEvent::gainBaseline (true, true));
        });

    rig.channel->reset();
    rig.channel->drain();
    EXPECT_TRUE (rig.sink.calls.empty());

    // Refilling to the last place shows that the reset gave back all cells, not only that it hid
    // their contents.
    rig.fillQueue();
    EXPECT_FALSE (rig.channel->post (IpcEvent::structureEpoch()));
    rig.channel->drain();
    // Exactly the capacity and no more: a refused post leaves no overflow record, unlike a refused
    // deliver.
    EXPECT_EQ (rig.sink.calls.size(), IpcEventQueue::capacity);
}
