#include "link/control/BlockAccess.h"

#include <thread>

namespace Brennick
{

BlockAccess::~BlockAccess()
{
    withdraw();
    unmap();
    // Somebody is still inside: leaving the memory mapped until the process ends is the only safe choice.
    for (auto& stillUsed : parked)
        static_cast<void> (stillUsed.release());
}

void BlockAccess::attach (std::unique_ptr<SharedMemoryInterface> newMapping) noexcept
{
    mapping = std::move (newMapping);
    attachedBlock = mapping != nullptr && mapping->isOpen() ? sharedBlockAt (mapping->data()) : nullptr;
}

void BlockAccess::publish() noexcept
{
    block.store (attachedBlock, std::memory_order_seq_cst);
}

bool BlockAccess::withdraw()
{
    block.store (nullptr, std::memory_order_seq_cst);
    for (int poll = 0; poll < detachPolls && ! isIdle(); ++poll)
        std::this_thread::sleep_for (detachPollInterval);
    return isIdle();
}

void BlockAccess::unmap() noexcept
{
    block.store (nullptr, std::memory_order_seq_cst);
    attachedBlock = nullptr;
    if (mapping != nullptr)
    {
        if (isIdle())
            mapping->close();
        else
            parked.push_back (std::move (mapping));
        mapping.reset();
    }
    closeParked();
}

void BlockAccess::closeParked() noexcept
{
    // A lease taken now loads null or the new block, never a parked one: the count can only be raised by leases
    // that cannot reach them.
    if (parked.empty() || ! isIdle())
        return;
    for (auto& old : parked)
        old->close();
    parked.clear();
}

}
