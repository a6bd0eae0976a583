#include "platform/SharedMemory.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <functional>
#include <thread>
#include <vector>

using Brennick::Platform::makeSharedMemory;

namespace
{
constexpr std::size_t blockBytes = 141952;

/** A name no other test run uses at the same time. */
std::string uniqueName (const std::string& tag)
{
    return "brnnck_test_" + std::to_string (currentTestProcessId()) + "_" + tag;
}

unsigned char* bytesOf (SharedMemoryInterface& memory)
{
    return static_cast<unsigned char*> (memory.data());
}

bool isAllZero (SharedMemoryInterface& memory, std::size_t size)
{
    const auto* bytes = bytesOf (memory);
    return std::all_of (bytes, bytes + size, [] (unsigned char byte) { return byte == 0; });
}

std::string openCommand (const std::string& name, std::size_t size = blockBytes)
{
    return "open " + name + " " + std::to_string (size);
}
}

TEST (SharedMemory, TheFirstOpenerCreatesAZeroedBlockAndLaterOpenersShareIt)
{
    const auto name = uniqueName ("share");
    auto first = makeSharedMemory();
    auto second = makeSharedMemory();
    ASSERT_TRUE (first->open (name, blockBytes));
    EXPECT_TRUE (first->isCreator());
    EXPECT_TRUE (isAllZero (*first, blockBytes));
    bytesOf (*first)[0] = 7;
    bytesOf (*first)[blockBytes - 1] = 9;

    ASSERT_TRUE (second->open (name, blockBytes));
    EXPECT_FALSE (second->isCreator());
    EXPECT_EQ (bytesOf (*second)[0], 7);
    EXPECT_EQ (bytesOf (*second)[blockBytes - 1], 9);
    bytesOf (*second)[100] = 5;
    EXPECT_EQ (bytesOf (*first)[100], 5);
}

TEST (SharedMemory, OpenAgainWhileOpenChangesNothingAndCloseKeepsTheCreatorFlag)
{
    const auto name = uniqueName ("again");
    auto memory = makeSharedMemory();
    ASSERT_TRUE (memory->open (name, blockBytes));
    void* mapped = memory->data();
    EXPECT_TRUE (memory->open ("some_other_name", 16));
    EXPECT_EQ (memory->data(), mapped);

    memory->close();
    EXPECT_FALSE (memory->isOpen());
    EXPECT_EQ (memory->data(), nullptr);
    EXPECT_TRUE (memory->isCreator());
}

TEST (SharedMemory, OpenersInTwoProcessesSeeTheSameBytes)
{
    const auto name = uniqueName ("processes");
    ChildProcess holder;
    ASSERT_EQ (holder.ask (openCommand (name)), "created");
    ASSERT_EQ (holder.ask ("write " + std::to_string (blockBytes - 1) + " 42"), "ok");

    auto memory = makeSharedMemory();
    ASSERT_TRUE (memory->open (name, blockBytes));
    EXPECT_FALSE (memory->isCreator());
    EXPECT_EQ (bytesOf (*memory)[blockBytes - 1], 42);

    bytesOf (*memory)[3] = 200;
    EXPECT_EQ (holder.ask ("read 3"), "200");
    EXPECT_EQ (holder.ask ("close"), "ok");
}

TEST (SharedMemory, TheBlockStartsAgainFromZerosOnceItsLastHolderHasClosedOrDied)
{
    const std::vector<std::pair<const char*, std::function<void (ChildProcess&)>>> endings{
        {"closed", [] (ChildProcess& holder) { EXPECT_EQ (holder.ask ("close"), "ok"); }},
        {"killed", [] (ChildProcess& holder) { holder.kill(); }},
        {"exited, not yet reaped",
         [] (ChildProcess& holder)
         {
             holder.tell ("exit");
             holder.waitForExitWithoutReaping();
         }},
    };
    for (const auto& [ending, end] : endings)
    {
        SCOPED_TRACE (ending);
        const auto name = uniqueName ("gone");
        ChildProcess holder;
        ASSERT_EQ (holder.ask (openCommand (name)), "created");
        ASSERT_EQ (holder.ask ("write 1000 77"), "ok");
        end (holder);

        auto memory = makeSharedMemory();
        ASSERT_TRUE (memory->open (name, blockBytes));
        EXPECT_TRUE (memory->isCreator());
        EXPECT_TRUE (isAllZero (*memory, blockBytes));
    }
}

TEST (SharedMemory, TheBlockLivesOnWhileAnyHolderRemains)
{
    const auto name = uniqueName ("remains");
    ChildProcess holder;
    ASSERT_EQ (holder.ask (openCommand (name)), "created");
    ASSERT_EQ (holder.ask ("write 10 11"), "ok");
    {
        auto memory = makeSharedMemory();
        ASSERT_TRUE (memory->open (name, blockBytes));
        memory->close();
    }
    auto memory = makeSharedMemory();
    ASSERT_TRUE (memory->open (name, blockBytes));
    EXPECT_FALSE (memory->isCreator());
    EXPECT_EQ (bytesOf (*memory)[10], 11);
    EXPECT_EQ (holder.ask ("close"), "ok");
}

TEST (SharedMemory, ABlockShorterThanAskedForIsNeverMapped)
{
    const auto name = uniqueName ("short");
    auto shortBlock = makeSharedMemory();
    ASSERT_TRUE (shortBlock->open (name, 4096));

    std::vector<std::string> reports;
    auto memory = makeSharedMemory ([&] (const std::string& line) { reports.push_back (line); });
    EXPECT_FALSE (memory->open (name, blockBytes));
    EXPECT_FALSE (memory->isOpen());
    EXPECT_EQ (memory->data(), nullptr);
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_NE (reports.front().find (name), std::string::npos) << reports.front();
    EXPECT_NE (reports.front().find ("failed for"), std::string::npos) << reports.front();
}

TEST (SharedMemory, SimultaneousOpenersAgreeOnOneCreatorAndAllMapTheWholeBlock)
{
    constexpr int openers = 8;
    for (int round = 0; round < 20; ++round)
    {
        const auto name = uniqueName ("race" + std::to_string (round));
        std::vector<std::unique_ptr<SharedMemoryInterface>> memories;
        for (int i = 0; i < openers; ++i)
            memories.push_back (makeSharedMemory());

        std::barrier start (openers);
        std::atomic<int> opened{0}, creators{0};
        std::vector<std::thread> threads;
        for (auto& memory : memories)
            threads.emplace_back (
                [&]
                {
                    start.arrive_and_wait();
                    if (! memory->open (name, blockBytes))
                        return;
                    ++opened;
                    creators += memory->isCreator() ? 1 : 0;
                    bytesOf (*memory)[blockBytes - 1] = 1; // a short mapping faults here
                });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ (opened.load(), openers);
        EXPECT_EQ (creators.load(), 1);
    }
}

TEST (SharedMemory, OpenersAndClosersComingAndGoingNeverDisturbAHeldBlock)
{
    const auto name = uniqueName ("churn");
    auto keeper = makeSharedMemory();
    ASSERT_TRUE (keeper->open (name, blockBytes));
    bytesOf (*keeper)[blockBytes - 1] = 0x5A;

    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back (
            [&]
            {
                for (int i = 0; i < 200; ++i)
                {
                    auto memory = makeSharedMemory();
                    if (! memory->open (name, blockBytes) || memory->isCreator() ||
                        bytesOf (*memory)[blockBytes - 1] != 0x5A)
                        ++faults;
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (faults.load(), 0);
}

TEST (SharedMemoryReadOnlyView, SeesAHeldBlockButNeverCreatesOrRevivesOne)
{
    const auto name = uniqueName ("view");
    Brennick::Platform::SharedMemoryReadOnlyView view;
    EXPECT_FALSE (view.open (name, 64));
    EXPECT_EQ (view.data(), nullptr);

    ChildProcess holder;
    ASSERT_EQ (holder.ask (openCommand (name)), "created");
    ASSERT_EQ (holder.ask ("write 4 139"), "ok");
    ASSERT_TRUE (view.open (name, 64));
    EXPECT_EQ (static_cast<const unsigned char*> (view.data())[4], 139);
    EXPECT_FALSE (view.open (name, blockBytes + 4096)) << "longer than the block";

    holder.kill();
    EXPECT_FALSE (view.open (name, 64)) << "the holder has gone";
    auto memory = makeSharedMemory();
    ASSERT_TRUE (memory->open (name, blockBytes));
    EXPECT_TRUE (memory->isCreator());
}
