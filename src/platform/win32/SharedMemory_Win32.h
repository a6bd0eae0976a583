#pragma once

#include "platform/SharedMemory.h"

/** A named, pagefile-backed file mapping in the logon session's own namespace ("Local\" + name). The system keeps
    it while any process holds a handle to it, creates and sizes it in one step, and lets go of the handles of a
    process that dies. [message] One thread at a time per object. */
class SharedMemory_Win32 final : public SharedMemoryInterface
{
public:
    explicit SharedMemory_Win32 (Brennick::Platform::SharedMemoryReport report = {});
    ~SharedMemory_Win32() override;
    SharedMemory_Win32 (const SharedMemory_Win32&) = delete;
    SharedMemory_Win32& operator= (const SharedMemory_Win32&) = delete;

    bool open (std::string_view name, std::size_t size) override;
    void close() override;
    void* data() const override { return view; }
    bool isCreator() const override { return creator; }
    bool isOpen() const override { return view != nullptr; }

    /** "Local\" + the name of the last open, empty before the first. */
    const std::string& fullName() const { return objectName; }

private:
    bool fail (const char* operation, unsigned long error) const;

    void* mapping = nullptr;
    void* view = nullptr;
    bool creator = false;
    std::string objectName;
    Brennick::Platform::SharedMemoryReport report;
};
