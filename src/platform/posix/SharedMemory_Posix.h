#pragma once

#include "platform/SharedMemory.h"

/** The POSIX twin of the Windows mapping: a shared-memory object of this user (the user id is in its name, mode
    0600, owner checked on every open). Every open holds a shared `flock` on the object for as long as it is mapped,
    so the kernel lets go of a holder that dies; an opener that can take the lock exclusively knows nobody holds the
    block and starts it again from zeros. Opens and closes of all blocks of the user are serialised by an exclusive
    `flock` on one gate object, so nobody maps a block another opener is still creating or sizing.
    [message] One thread at a time per object. */
class SharedMemory_Posix final : public SharedMemoryInterface
{
public:
    explicit SharedMemory_Posix (Brennick::Platform::SharedMemoryReport report = {});
    ~SharedMemory_Posix() override;
    SharedMemory_Posix (const SharedMemory_Posix&) = delete;
    SharedMemory_Posix& operator= (const SharedMemory_Posix&) = delete;

    bool open (std::string_view name, std::size_t size) override;
    void close() override;
    void* data() const override { return view; }
    bool isCreator() const override { return creator; }
    bool isOpen() const override { return view != nullptr; }

    /** The object's name as the system knows it, empty before the first open. */
    const std::string& fullName() const { return objectName; }

private:
    bool mapHeld (int descriptor, std::size_t size);
    bool fail (const char* operation, int error) const;

    int descriptor = -1;
    void* view = nullptr;
    std::size_t mappedBytes = 0;
    bool creator = false;
    std::string objectName;
    Brennick::Platform::SharedMemoryReport report;
};

namespace Brennick::Platform::Posix
{
/** The object name of the block `name` for this user: "/brnnck-" + user id + "-" + the name, every byte outside
    [A-Za-z0-9._-] written as %XX so that no name can reach outside the one folder or meet another name. */
std::string sharedObjectName (std::string_view name);
}
