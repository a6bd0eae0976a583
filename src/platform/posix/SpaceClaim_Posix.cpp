#include "platform/SpaceClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace Brennick::Platform
{
namespace
{
constexpr int lockPollMicros = 1000;

std::uint64_t monotonicMs()
{
    timespec now{};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return std::uint64_t (now.tv_sec) * 1000U + std::uint64_t (now.tv_nsec) / 1'000'000U;
}

// The user's runtime folder when the session has one of its own; else the shared temporary folder, with the user
// in the name.
std::string recordPath (const std::string& name)
{
    struct stat folder
    {
    };
    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && stat (runtime, &folder) == 0 && S_ISDIR (folder.st_mode) &&
        folder.st_uid == getuid())
        return std::string (runtime) + "/" + name;
    return "/tmp/" + name + "-" + std::to_string (getuid());
}

// Only a regular file of this user is taken: never a link another user planted under the name.
int openRecord (const std::string& path)
{
    const int file = open (path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return -1;
    struct stat info
    {
    };
    if (fstat (file, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != getuid())
    {
        close (file);
        return -1;
    }
    return file;
}

bool lockWithin (int file, std::uint64_t waitMs)
{
    const std::uint64_t until = monotonicMs() + waitMs;
    for (;;)
    {
        if (flock (file, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (monotonicMs() >= until)
            return false;
        usleep (lockPollMicros);
    }
}

std::uint64_t readStamp (int file)
{
    std::uint64_t stamp = 0;
    return pread (file, &stamp, sizeof stamp, 0) == ssize_t (sizeof stamp) ? stamp : 0;
}
}

// The lock of the record is an advisory lock on its file, which the system drops with the process that held it.
class SpaceClaim::Record
{
public:
    explicit Record (const std::string& name)
        : file (openRecord (recordPath (name)))
    {
    }
    ~Record()
    {
        if (file >= 0)
            close (file);
    }
    Record (const Record&) = delete;
    Record& operator= (const Record&) = delete;

    bool claim (std::uint64_t nowMs)
    {
        if (file < 0)
        {
            std::lock_guard guard (processLock);
            return grantSpaceClaim (processLastGrantMs, nowMs);
        }
        if (! lockWithin (file, spaceClaimWaitMs))
            return false;
        std::uint64_t stamp = readStamp (file);
        const bool granted = grantSpaceClaim (stamp, nowMs);
        const bool stored = ! granted || pwrite (file, &stamp, sizeof stamp, 0) == ssize_t (sizeof stamp);
        flock (file, LOCK_UN);
        return granted && stored;
    }

    bool holdUntilExit() { return file >= 0 && lockWithin (file, spaceClaimWaitMs); }

private:
    int file;
    std::mutex processLock;
    std::uint64_t processLastGrantMs = 0;
};

SpaceClaim::SpaceClaim (const std::string& name)
    : record (std::make_unique<Record> (name))
{
}
SpaceClaim::~SpaceClaim() = default;
bool SpaceClaim::claim (std::uint64_t nowMs)
{
    return record->claim (nowMs);
}
bool SpaceClaim::holdUntilExit()
{
    return record->holdUntilExit();
}

std::uint64_t spaceClaimClockMs()
{
    return monotonicMs();
}
}
