/*
 * Lets the editors of a logon session compete for one claim, decided by grantSpaceClaim on a
 * 64-bit value in shared memory. A named mutex serialises access to that value, and each
 * SpaceClaim forwards to its own Record, which owns the handles.
 */
#include "platform/SpaceClaim.h"
#include "platform/win32/WideText.h"

#include <windows.h>

#include <mutex>

namespace Brennick::Platform
{
// The named objects live in the session's namespace: every editor of every process of this logon shares them.
// When they cannot be made, a record of this process stands in.
class SpaceClaim::Record
{
public:
    explicit Record (const std::string& name)
    {
        mutex = CreateMutexW (nullptr, FALSE, wideFromUtf8 ("Local\\" + name + "-mutex").c_str());
        mapping = CreateFileMappingW (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof (std::uint64_t),
                                      wideFromUtf8 ("Local\\" + name + "-state").c_str());
        // A new pagefile-backed mapping starts zeroed, so the first claimant reads 0 without any
        // set-up step.
        if (mapping != nullptr)
            view = static_cast<std::uint64_t*> (
                MapViewOfFile (mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof (std::uint64_t)));
    }
    ~Record()
    {
        if (view != nullptr)
            UnmapViewOfFile (view);
        if (mapping != nullptr)
            CloseHandle (mapping);
        if (mutex != nullptr)
            CloseHandle (mutex);
    }
    Record (const Record&) = delete;
    Record& operator= (const Record&) = delete;

    bool claim (std::uint64_t nowMs)
    {
        if (mutex == nullptr || view == nullptr)
        {
            std::lock_guard guard (processLock);
            return grantSpaceClaim (processLastGrantMs, nowMs);
        }
        const DWORD waited = WaitForSingleObject (mutex, DWORD (spaceClaimWaitMs));
        // An abandoned wait still hands over ownership after a holder's thread ended, so it
        // proceeds and releases like a normal one. A timeout owns nothing and counts as a refusal.
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
            return false;
        const bool granted = grantSpaceClaim (*view, nowMs);
        ReleaseMutex (mutex);
        return granted;
    }

    // On success the mutex is deliberately not released here: the calling thread keeps owning it,
    // and claims from other threads time out until that thread ends.
    bool holdUntilExit()
    {
        return mutex != nullptr && WaitForSingleObject (mutex, DWORD (spaceClaimWaitMs)) == WAIT_OBJECT_0;
    }

private:
    HANDLE mutex = nullptr;
    HANDLE mapping = nullptr;
    std::uint64_t* view = nullptr;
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

// Counts milliseconds since system start, so values taken in different processes are comparable
// and clock changes do not move them.
std::uint64_t spaceClaimClockMs()
{
    return GetTickCount64();
}
}
