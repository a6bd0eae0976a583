#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

/** One named block of memory shared by every process of this user (on Windows: of this logon session) that opens
    the same name. The first opener creates it filled with zeros; it lives while anybody holds it open, and once the
    last holder has closed it or died the next opener starts again from zeros. Creation and sizing are complete
    before any opener maps it, so nobody ever sees a block shorter than asked for.
    [message] One thread at a time per object; the mapped bytes themselves may be used from any thread. */
class SharedMemoryInterface
{
public:
    virtual ~SharedMemoryInterface() = default;

    /** Creates or opens the block `name` and maps `size` bytes of it. True when mapped; a second call while mapped
        changes nothing and returns true. A block that exists with fewer bytes is not mapped. */
    virtual bool open (std::string_view name, std::size_t size) = 0;

    /** Unmaps the block and lets go of it. The creator flag and the name stay. */
    virtual void close() = 0;

    /** The mapped bytes, or null when not open. */
    virtual void* data() const = 0;

    /** Whether the last successful open created the block (and so zero-filled it). */
    virtual bool isCreator() const = 0;

    virtual bool isOpen() const = 0;
};

namespace Brennick::Platform
{
/** Receives one line of text for the support log when opening a block fails. */
using SharedMemoryReport = std::function<void (const std::string&)>;

/** [message] This platform's implementation, closed. */
std::unique_ptr<SharedMemoryInterface> makeSharedMemory (SharedMemoryReport report = {});

/** A read-only look at a block that somebody holds open. It never creates a block, and a block that nobody holds
    (a leftover of holders that have all gone) counts as absent. While the view is open the block stays alive, as it
    would for any holder. [message] One thread at a time. */
class SharedMemoryReadOnlyView
{
public:
    SharedMemoryReadOnlyView() = default;
    ~SharedMemoryReadOnlyView();
    SharedMemoryReadOnlyView (const SharedMemoryReadOnlyView&) = delete;
    SharedMemoryReadOnlyView& operator= (const SharedMemoryReadOnlyView&) = delete;

    /** Closes what the view holds, then maps the first `size` bytes of the block `name`. False when the block does
        not exist, nobody holds it, or it is shorter. */
    bool open (std::string_view name, std::size_t size);
    void close();

    /** The mapped bytes, or null when not open. */
    const void* data() const { return view; }

private:
    std::intptr_t handle = -1;
    const void* view = nullptr;
    std::size_t mappedBytes = 0;
};
}
