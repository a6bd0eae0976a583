#pragma once

#include "link/block/IpcSharedBlock.h"
#include "platform/SharedMemory.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace Brennick
{

/** The mapped block of the group an instance has joined, and the bookkeeping that keeps it mapped while any thread
    other than the link's control thread is inside it.

    The control thread (the message thread, or a host thread that holds the link's lock) attaches and detaches the
    mapping. Every other thread reaches the block only through a `BlockLease`, which raises the in-flight count
    before it loads the pointer. Detaching stores null first and then waits for the count to fall to 0; a mapping
    that is still in use after the wait is parked, not unmapped, and closed by a later control call once nobody is
    inside. A mapping still in use when the owner is destroyed is never unmapped at all.

    [message] attach, detach, closeParked, view; [any] leases, `isIdle`. */
class BlockAccess
{
public:
    static constexpr int detachPolls = 250;
    static constexpr std::chrono::milliseconds detachPollInterval{1};

    BlockAccess() = default;
    ~BlockAccess();
    BlockAccess (const BlockAccess&) = delete;
    BlockAccess& operator= (const BlockAccess&) = delete;

    /** Takes over an open mapping; its block is not published until `publish`. */
    void attach (std::unique_ptr<SharedMemoryInterface> mapping) noexcept;

    /** Makes the attached mapping's block visible to leases. */
    void publish() noexcept;

    /** Withdraws the block from leases and waits for those inside to leave (`detachPolls` x
        `detachPollInterval`). The block stays mapped, so the caller may still give its role back. True when
        nobody is inside any more. */
    bool withdraw();

    /** Unmaps the withdrawn block, or parks its mapping while somebody is still inside. */
    void unmap() noexcept;

    /** Unmaps parked mappings once no lease is held. */
    void closeParked() noexcept;

    /** The attached mapping's block, published or not; null when none is attached. For the control thread. */
    IpcSharedBlock* view() const noexcept { return attachedBlock; }

    bool isAttached() const noexcept { return mapping != nullptr; }

    /** [any] No lease is held. */
    bool isIdle() const noexcept { return inFlight.load (std::memory_order_seq_cst) == 0; }

    /** [any] The published block, null when none: a plain look for code that must not lean on it. */
    IpcSharedBlock* published() const noexcept { return block.load (std::memory_order_acquire); }

private:
    friend class BlockLease;
    friend class BlockPin;

    /** The block the calling thread holds pinned, null when it holds none. */
    IpcSharedBlock* pinnedHere() const noexcept
    {
        return pinnedBy.load (std::memory_order_relaxed) == std::this_thread::get_id() ? pinnedBlock : nullptr;
    }

    std::atomic<IpcSharedBlock*> block{nullptr};
    std::atomic<std::int32_t> inFlight{0};
    /** Written only by the pinning thread, and read only by a thread that finds its own id in `pinnedBy`. */
    std::atomic<std::thread::id> pinnedBy{};
    IpcSharedBlock* pinnedBlock = nullptr;
    std::unique_ptr<SharedMemoryInterface> mapping;
    IpcSharedBlock* attachedBlock = nullptr;
    std::vector<std::unique_ptr<SharedMemoryInterface>> parked;
};

/** Keeps the group's block mapped while a thread other than the link's control thread uses it.

    Inside a `BlockPin` of the same thread a lease that still finds the pinned block published rides on the pin's
    count instead of raising its own: the pin keeps the block mapped until it ends, and a lease that finds the block
    withdrawn or replaced takes its own count as any other.
    [any] Wait-free. Empty when the instance is not connected. */
class BlockLease
{
public:
    explicit BlockLease (BlockAccess& blockAccess) noexcept
        : access (blockAccess)
    {
        if (auto* pinned = access.pinnedHere();
            pinned != nullptr && access.block.load (std::memory_order_acquire) == pinned)
        {
            block = pinned;
            counted = false;
            return;
        }
        access.inFlight.fetch_add (1, std::memory_order_seq_cst);
        block = access.block.load (std::memory_order_seq_cst);
    }

    ~BlockLease()
    {
        if (counted)
            access.inFlight.fetch_sub (1, std::memory_order_seq_cst);
    }

    BlockLease (const BlockLease&) = delete;
    BlockLease& operator= (const BlockLease&) = delete;

    explicit operator bool() const noexcept { return block != nullptr; }
    IpcSharedBlock* operator->() const noexcept { return block; }
    IpcSharedBlock& operator*() const noexcept { return *block; }
    IpcSharedBlock* get() const noexcept { return block; }

private:
    BlockAccess& access;
    IpcSharedBlock* block = nullptr;
    bool counted = true;
};

/** Holds the block mapped for the calling thread across the many short leases of one audio block, so that they
    need not each raise and lower the in-flight count. Pins do not nest: inside a pin of the same thread a second
    one is an ordinary lease.
    [audio] Wait-free. Only the thread that made it may end it. */
class BlockPin
{
public:
    explicit BlockPin (BlockAccess& blockAccess) noexcept
        : access (blockAccess)
        , lease (blockAccess)
    {
        if (lease && access.pinnedHere() == nullptr)
        {
            access.pinnedBlock = lease.get();
            access.pinnedBy.store (std::this_thread::get_id(), std::memory_order_relaxed);
            pins = true;
        }
    }

    ~BlockPin()
    {
        if (! pins)
            return;
        access.pinnedBy.store (std::thread::id{}, std::memory_order_relaxed);
        access.pinnedBlock = nullptr;
    }

    BlockPin (const BlockPin&) = delete;
    BlockPin& operator= (const BlockPin&) = delete;

private:
    BlockAccess& access;
    BlockLease lease;
    bool pins = false;
};

}
