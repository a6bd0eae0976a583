#pragma once

#include "link/block/IpcSharedBlock.h"
#include "platform/SharedMemory.h"

#include <atomic>
#include <chrono>
#include <memory>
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

    std::atomic<IpcSharedBlock*> block{nullptr};
    std::atomic<std::int32_t> inFlight{0};
    std::unique_ptr<SharedMemoryInterface> mapping;
    IpcSharedBlock* attachedBlock = nullptr;
    std::vector<std::unique_ptr<SharedMemoryInterface>> parked;
};

/** Keeps the group's block mapped while a thread other than the link's control thread uses it.
    [any] Wait-free. Empty when the instance is not connected. */
class BlockLease
{
public:
    explicit BlockLease (BlockAccess& blockAccess) noexcept
        : access (blockAccess)
    {
        access.inFlight.fetch_add (1, std::memory_order_seq_cst);
        block = access.block.load (std::memory_order_seq_cst);
    }

    ~BlockLease() { access.inFlight.fetch_sub (1, std::memory_order_seq_cst); }

    BlockLease (const BlockLease&) = delete;
    BlockLease& operator= (const BlockLease&) = delete;

    explicit operator bool() const noexcept { return block != nullptr; }
    IpcSharedBlock* operator->() const noexcept { return block; }
    IpcSharedBlock& operator*() const noexcept { return *block; }
    IpcSharedBlock* get() const noexcept { return block; }

private:
    BlockAccess& access;
    IpcSharedBlock* block = nullptr;
};

}
