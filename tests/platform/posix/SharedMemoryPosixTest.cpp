#include "ChildProcess.h"
#include "platform/posix/SharedMemory_Posix.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr std::size_t blockBytes = 141952;

bool objectExists (const std::string& name)
{
    const int descriptor = shm_open (Brennick::Platform::Posix::sharedObjectName (name).c_str(), O_RDONLY, 0);
    if (descriptor < 0)
        return errno != ENOENT;
    ::close (descriptor);
    return true;
}
}

TEST (SharedMemoryPosix, TwoHoldersClosingAtOnceLeaveNoObjectBehind)
{
    const auto name = "brnnck_test_" + std::to_string (currentTestProcessId()) + "_closing";
    for (int round = 0; round < 100; ++round)
    {
        SharedMemory_Posix first, second;
        ASSERT_TRUE (first.open (name, blockBytes));
        ASSERT_TRUE (second.open (name, blockBytes));
        std::barrier together (2);
        std::thread other (
            [&]
            {
                together.arrive_and_wait();
                second.close();
            });
        together.arrive_and_wait();
        first.close();
        other.join();
        ASSERT_FALSE (objectExists (name)) << "round " << round;
    }
}
