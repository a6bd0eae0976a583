/*
 * Shares a named block of memory between processes of one logon session through pagefile-backed
 * mappings. The writable class creates the mapping or joins an existing one, and the read-only
 * view only opens one that already exists. Both build the object name through the same helper, so
 * equal names meet. Each object owns its handle and view and gives them up in close(), which the
 * destructors call and which may be repeated.
 */
#include "platform/win32/SharedMemory_Win32.h"

#include <cstring>
#include <windows.h>

namespace
{
std::string localName (std::string_view name)
{
    return "Local\\" + std::string (name);
}

DWORD lowPart (std::size_t size)
{
    return static_cast<DWORD> (static_cast<unsigned long long> (size) & 0xFFFFFFFFull);
}

// CreateFileMapping takes the size as two 32-bit halves: 5 GiB is 0x140000000, so high 1 and low
// 0x40000000.
DWORD highPart (std::size_t size)
{
    return static_cast<DWORD> (static_cast<unsigned long long> (size) >> 32);
}
}

SharedMemory_Win32::SharedMemory_Win32 (Brennick::Platform::SharedMemoryReport reporter)
    : report (std::move (reporter))
{
}

SharedMemory_Win32::~SharedMemory_Win32()
{
    close();
}

bool SharedMemory_Win32::open (std::string_view name, std::size_t size)
{
    // While a view is held, name and size are not looked at; call close() first to switch to
    // another block.
    if (view != nullptr)
        return true;

    objectName = localName (name);
    SECURITY_ATTRIBUTES attributes{sizeof (SECURITY_ATTRIBUTES), nullptr, FALSE};
    mapping = CreateFileMappingA (INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, highPart (size), lowPart (size),
                                  objectName.c_str());
    if (mapping == nullptr)
        return fail ("CreateFileMappingA", GetLastError());

    // A joined mapping also returns a valid handle, so only the last error tells the two cases
    // apart, and it must be read before another call replaces it.
    creator = GetLastError() != ERROR_ALREADY_EXISTS;
    // An existing mapping smaller than asked for has no view of this size.
    view = MapViewOfFile (mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (view == nullptr)
    {
        // Saved first, because CloseHandle may overwrite the last error.
        const DWORD error = GetLastError();
        CloseHandle (mapping);
        mapping = nullptr;
        return fail ("MapViewOfFile", error);
    }
    // Only the creator clears the block; a joining process would wipe data already in use.
    if (creator)
        std::memset (view, 0, size);
    return true;
}

void SharedMemory_Win32::close()
{
    if (view != nullptr)
        UnmapViewOfFile (view);
    if (mapping != nullptr)
        CloseHandle (mapping);
    view = nullptr;
    mapping = nullptr;
}

bool SharedMemory_Win32::fail (const char* operation, unsigned long error) const
{
    if (report)
        report (std::string (operation) + " failed for " + objectName + " (error " + std::to_string (error) + ")");
    return false;
}

namespace Brennick::Platform
{
std::unique_ptr<SharedMemoryInterface> makeSharedMemory (SharedMemoryReport report)
{
    return std::make_unique<SharedMemory_Win32> (std::move (report));
}

SharedMemoryReadOnlyView::~SharedMemoryReadOnlyView()
{
    close();
}

bool SharedMemoryReadOnlyView::open (std::string_view name, std::size_t size)
{
    // Unlike the writable open, this one drops the current view first, so a failure leaves the
    // object closed.
    close();
    HANDLE opened = OpenFileMappingA (FILE_MAP_READ, FALSE, localName (name).c_str());
    if (opened == nullptr)
        return false;
    const void* mapped = MapViewOfFile (opened, FILE_MAP_READ, 0, 0, size);
    if (mapped == nullptr)
    {
        CloseHandle (opened);
        return false;
    }
    handle = reinterpret_cast<std::intptr_t> (opened);
    view = mapped;
    mappedBytes = size;
    return true;
}

void SharedMemoryReadOnlyView::close()
{
    if (view != nullptr)
        UnmapViewOfFile (view);
    // -1 marks that no handle is held.
    if (handle != -1)
        CloseHandle (reinterpret_cast<HANDLE> (handle));
    view = nullptr;
    mappedBytes = 0;
    handle = -1;
}
}
