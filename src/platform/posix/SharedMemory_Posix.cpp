#include "platform/posix/SharedMemory_Posix.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{
using namespace std::chrono_literals;

// Opens and closes hold the gate for microseconds; a holder that is stopped in a debugger must not hang the caller.
constexpr auto gateRetryInterval = 1ms;
constexpr int gateAttempts = 2000;

std::string userPrefix()
{
    return "/brnnck-" + std::to_string (geteuid());
}

bool isPlainNameByte (unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '.' || byte == '_' || byte == '-';
}

int lockRetryingInterrupts (int descriptor, int operation)
{
    int result;
    do
        result = flock (descriptor, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

/** Only objects this user created for itself are trusted: anything else may have been planted by another user. */
bool isOwnedPrivately (int descriptor)
{
    struct stat status
    {
    };
    return fstat (descriptor, &status) == 0 && S_ISREG (status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 0077) == 0;
}

bool hasAtLeast (int descriptor, std::size_t size)
{
    struct stat status
    {
    };
    return fstat (descriptor, &status) == 0 && status.st_size >= 0 && static_cast<std::size_t> (status.st_size) >= size;
}

/** Whether an exclusive lock can be had right now, which means that nobody holds the object. A failed attempt
    drops a lock the descriptor held. */
bool nobodyHolds (int descriptor)
{
    return lockRetryingInterrupts (descriptor, LOCK_EX | LOCK_NB) == 0;
}

/** Closes a descriptor unless it is released to a new owner. */
class Descriptor
{
public:
    explicit Descriptor (int opened)
        : descriptor (opened)
    {
    }
    ~Descriptor()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    explicit operator bool() const { return descriptor >= 0; }
    int get() const { return descriptor; }
    int release() { return std::exchange (descriptor, -1); }

private:
    int descriptor;
};

/** The exclusive lock that serialises every open and close of this user's blocks. */
class Gate
{
public:
    Gate()
    {
        descriptor = shm_open ((userPrefix() + "~gate").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return;
        if (! isOwnedPrivately (descriptor))
        {
            release();
            errno = EPERM;
            return;
        }
        for (int attempt = 0; attempt < gateAttempts; ++attempt)
        {
            if (lockRetryingInterrupts (descriptor, LOCK_EX | LOCK_NB) == 0)
            {
                held = true;
                return;
            }
            if (errno != EWOULDBLOCK)
                break;
            std::this_thread::sleep_for (gateRetryInterval);
        }
        const int error = errno == EWOULDBLOCK ? ETIMEDOUT : errno;
        release();
        errno = error;
    }

    ~Gate() { release(); }
    Gate (const Gate&) = delete;
    Gate& operator= (const Gate&) = delete;

    explicit operator bool() const { return held; }

private:
    void release()
    {
        if (descriptor >= 0)
            ::close (descriptor); // closing drops the lock
        descriptor = -1;
        held = false;
    }

    int descriptor = -1;
    bool held = false;
};
}

namespace Brennick::Platform::Posix
{
std::string sharedObjectName (std::string_view name)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string result = userPrefix() + "-";
    for (const char character : name)
    {
        const auto byte = static_cast<unsigned char> (character);
        if (isPlainNameByte (byte))
            result += character;
        else
            result += {'%', hexDigits[byte >> 4], hexDigits[byte & 0x0F]};
    }
    return result;
}
}

SharedMemory_Posix::SharedMemory_Posix (Brennick::Platform::SharedMemoryReport reporter)
    : report (std::move (reporter))
{
}

SharedMemory_Posix::~SharedMemory_Posix()
{
    close();
}

bool SharedMemory_Posix::open (std::string_view name, std::size_t size)
{
    if (view != nullptr)
        return true;

    objectName = Brennick::Platform::Posix::sharedObjectName (name);
    Gate gate;
    if (! gate)
        return fail ("flock of the gate", errno);

    Descriptor opened{shm_open (objectName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
    if (! opened)
        return fail ("shm_open", errno);
    if (! isOwnedPrivately (opened.get()))
        return fail ("the owner check", EPERM);

    creator = nobodyHolds (opened.get());
    if (! creator && errno != EWOULDBLOCK)
        return fail ("flock", errno);
    if (! mapHeld (opened.get(), size))
        return false;

    descriptor = opened.release();
    return true;
}

bool SharedMemory_Posix::mapHeld (int opened, std::size_t size)
{
    if (creator)
    {
        // Nobody holds the object: whatever it still contains belongs to holders that have gone. Reserving the pages
        // now means a full memory file system fails this open instead of faulting a later write.
        if (ftruncate (opened, 0) != 0)
            return fail ("ftruncate", errno);
        if (const int error = posix_fallocate (opened, 0, static_cast<off_t> (size)); error != 0)
            return fail ("posix_fallocate", error);
    }
    if (lockRetryingInterrupts (opened, LOCK_SH | LOCK_NB) != 0)
        return fail ("flock", errno);
    if (! creator && ! hasAtLeast (opened, size))
        return fail ("the size check", EINVAL);

    void* mapped = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, opened, 0);
    if (mapped == MAP_FAILED)
        return fail ("mmap", errno);
    if (creator)
        std::memset (mapped, 0, size);

    view = mapped;
    mappedBytes = size;
    return true;
}

void SharedMemory_Posix::close()
{
    if (view != nullptr)
        munmap (view, mappedBytes);
    view = nullptr;
    mappedBytes = 0;
    if (descriptor < 0)
        return;

    // The last holder removes the object; when the gate cannot be had the next creator clears it instead. Our own
    // hold ends while the gate is still held: two holders closing at once then cannot each see the other.
    Gate gate;
    if (gate && nobodyHolds (descriptor))
        shm_unlink (objectName.c_str());
    ::close (descriptor);
    descriptor = -1;
}

bool SharedMemory_Posix::fail (const char* operation, int error) const
{
    if (report)
        report (std::string (operation) + " failed for " + objectName + " (error " + std::to_string (error) + ")");
    return false;
}

namespace Brennick::Platform
{
std::unique_ptr<SharedMemoryInterface> makeSharedMemory (SharedMemoryReport report)
{
    return std::make_unique<SharedMemory_Posix> (std::move (report));
}

SharedMemoryReadOnlyView::~SharedMemoryReadOnlyView()
{
    close();
}

bool SharedMemoryReadOnlyView::open (std::string_view name, std::size_t size)
{
    close();
    Gate gate;
    if (! gate)
        return false;

    Descriptor opened{shm_open (Posix::sharedObjectName (name).c_str(), O_RDONLY | O_CLOEXEC, 0)};
    if (! opened || ! isOwnedPrivately (opened.get()))
        return false;
    // A block nobody holds is a leftover; looking at it must not keep it alive.
    if (nobodyHolds (opened.get()) || errno != EWOULDBLOCK)
        return false;
    if (lockRetryingInterrupts (opened.get(), LOCK_SH | LOCK_NB) != 0 || ! hasAtLeast (opened.get(), size))
        return false;

    void* mapped = mmap (nullptr, size, PROT_READ, MAP_SHARED, opened.get(), 0);
    if (mapped == MAP_FAILED)
        return false;
    handle = opened.release();
    view = mapped;
    mappedBytes = size;
    return true;
}

void SharedMemoryReadOnlyView::close()
{
    if (view != nullptr)
        munmap (const_cast<void*> (view), mappedBytes);
    if (handle >= 0)
        ::close (static_cast<int> (handle));
    view = nullptr;
    mappedBytes = 0;
    handle = -1;
}
}
