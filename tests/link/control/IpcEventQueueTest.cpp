/*
 * Stresses the queue and the channel with several producer threads against one consumer, the test
 * thread. Each event carries a producer number, a rising serial and a checksum over both, so a
 * torn, repeated or reordered event shows up on arrival. The first test retries on a full queue
 * and therefore demands every serial. The second resets the channel during the traffic, so it
 * accepts gaps but no damage, and then checks that the full capacity is usable again.
 */
#include "link/control/IpcEventChannel.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace Brennick;

namespace
{
constexpr int producerCount = 4;
// Four producers make 400000 events, about twelve times the queue's 32768 places, so the cells are
// reused many times over.
constexpr std::int64_t postsPerProducer = 100'000;

/** Ties an event's fields together, so that an event read half-written cannot pass for a whole one. */
std::uint32_t checksum (int producer, std::int64_t serial)
{
    // Setting the lowest bit keeps the result from being 0, the generation by which CheckingSink
    // recognises an overflow report. For producer 0 and serial 2 the product wraps to 1013904226
    // and the result is 1013904227.
    return (static_cast<std::uint32_t> (serial) * 2654435761u + static_cast<std::uint32_t> (producer)) | 1u;
}

IpcEvent numbered (int producer, std::int64_t serial)
{
    return IpcEvent::localChange (producer, serial, checksum (producer, serial));
}

/** Starts the producers together and waits for them. */
class Producers
{
public:
    template <typename Post> explicit Producers (Post post)
    {
        for (int producer = 0; producer < producerCount; ++producer)
            threads.emplace_back (
                [this, post, producer]
                {
                    // A start barrier: no thread posts until all have arrived, so that the posts
                    // really compete.
                    ready.fetch_add (1);
                    while (ready.load() < producerCount)
                        std::this_thread::yield();
                    for (std::int64_t serial = 1; serial <= postsPerProducer; ++serial)
                        post (numbered (producer, serial));
                    finished.fetch_add (1);
                });
    }
    // The threads use this object's counters, so they must end before the members are destroyed.
    ~Producers() { join(); }

    // Lets the consumer keep draining while producers run, where join would block it.
    bool done() const { return finished.load() == producerCount; }
    void join()
    {
        for (auto& thread : threads)
            if (thread.joinable())
                thread.join();
    }

private:
    std::atomic<int> ready{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
};

/** Checks every change the channel hands over: whole, and in each producer's order. */
class CheckingSink final : public IpcEventSink
{
public:
    explicit CheckingSink (const Clock& clockToUse)
        : clock (clockToUse)
    {
    }

    // Starts at 0 while serials start at 1, so the first event of each producer passes the order
    // check.
    std::array<std::int64_t, producerCount> lastSerial{};
    std::int64_t received = 0;
    std::int64_t overflowed = 0;
    std::int64_t faults = 0;

    void registerLocalChange (int producer, std::int64_t serial, std::uint32_t generation) override
    {
        // The range check comes first because the number indexes lastSerial. Next, generation 0
        // with the clock's present time marks a change reported from overflow; it carries no
        // serial, so it must not touch lastSerial. For the rest the serial must rise, but gaps are
        // allowed.
        if (producer < 0 || producer >= producerCount)
            ++faults;
        else if (generation == 0 && serial == clock.nowMs())
            ++overflowed;
        else if (generation != checksum (producer, serial) || serial <= lastSerial[static_cast<std::size_t> (producer)])
            ++faults;
        else
        {
            lastSerial[static_cast<std::size_t> (producer)] = serial;
            ++received;
        }
    }
    // Overflow reports take their generation from here, and 0 can never be a checksum.
    std::uint32_t slotGeneration (int) const override { return 0; }
    // Producers send local changes only, so a call to this or any operation below means an event's
    // kind was corrupted.
    void armUngroupEchoHold (bool, bool) override { ++faults; }
    void setExpectedPeerValue (Param, bool) override { ++faults; }
    void setHoldState (BypassKind, bool) override { ++faults; }
    void armRegroupHolds (bool, bool) override { ++faults; }
    void captureGainBaseline (bool, bool) override { ++faults; }
    void bumpStructureEpoch() override { ++faults; }

private:
    const Clock& clock;
};
}

TEST (IpcEventQueue, ManyProducersLoseNothingAndKeepEachOnesOrder)
{
    auto queue = std::make_unique<IpcEventQueue>();
    Producers producers{[&queue] (const IpcEvent& event)
                        {
                            while (! queue->tryPush (event))
                                std::this_thread::yield();
                        }};

    std::array<std::int64_t, producerCount> lastSerial{};
    std::int64_t received = 0;
    IpcEvent event;
    while (received < producerCount * postsPerProducer)
    {
        if (! queue->tryPop (event))
            continue;
        // Must precede the array access, which a corrupted producer number would take out of
        // bounds.
        ASSERT_LT (event.a, producerCount);
        auto& last = lastSerial[event.a];
        // Exactly the next serial, so a lost event fails as surely as a swapped one.
        ASSERT_EQ (event.timeMs, last + 1) << "producer " << int (event.a);
        ASSERT_EQ (event.generation, checksum (event.a, event.timeMs));
        last = event.timeMs;
        ++received;
    }
    EXPECT_FALSE (queue->tryPop (event));
}

TEST (IpcEventQueue, ResettingWhileProducersPostNeitherTearsAnEventNorJamsTheQueue)
{
    SteppedClock clock;
    CheckingSink sink{clock};
    auto channel = std::make_unique<IpcEventChannel> (sink, clock);

    {
        Producers producers{[&channel] (const IpcEvent& event) { channel->deliver (event); }};
        for (int round = 0; ! producers.done(); ++round)
        {
            channel->drain();
            // Every third round, starting with round 0, so that resets fall among ordinary drains
            // while posts are in progress.
            if (round % 3 == 0)
                channel->reset();
        }
    }
    // The scope above has joined the producers, so this drain takes whatever was left and nothing
    // can follow it.
    channel->drain();
    EXPECT_EQ (sink.faults, 0);
    EXPECT_GT (sink.received, 0);
    // Only an upper bound holds, since resets discard events and overflow merges them.
    EXPECT_LE (sink.received, producerCount * postsPerProducer);

    // Every cell is back in turn: the queue takes exactly its capacity again and gives it back in order.
    channel->reset();
    std::thread refill{[&channel]
                       {
                           // Serials continue above postsPerProducer, so they pass the
                           // rising-order check whatever producer 0 last delivered.
                           for (std::int64_t serial = 1; serial <= IpcEventQueue::capacity; ++serial)
                               ASSERT_TRUE (channel->post (numbered (0, postsPerProducer + serial))) << serial;
                           EXPECT_FALSE (channel->post (numbered (0, 0)));
                       }};
    refill.join();
    const auto before = sink.received;
    channel->drain();
    EXPECT_EQ (sink.received - before, IpcEventQueue::capacity);
    EXPECT_EQ (sink.faults, 0);
}
