#pragma once

#include "link/block/IpcSharedBlock.h"
#include "link/block/SharedBlockLayout.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Brennick::Testing
{

/** A shared block in ordinary memory, laid out as its creator lays it out. */
class BlockInMemory
{
public:
    BlockInMemory()
        : storage (new std::byte[sizeof (IpcSharedBlock) + alignof (IpcSharedBlock)]())
    {
        initSharedBlock (block(), 1);
    }

    IpcSharedBlock& block() const
    {
        const auto address = reinterpret_cast<std::uintptr_t> (storage.get());
        const auto aligned = (address + alignof (IpcSharedBlock) - 1) & ~(alignof (IpcSharedBlock) - 1);
        return *sharedBlockAt (storage.get() + (aligned - address));
    }

    /** Names `generation` as the staged recall, as a writer under the main sequence word does. */
    void nameRecall (std::uint32_t generation) const
    {
        auto& header = block().header;
        header.mainSequence.fetch_add (1);
        header.recallGenerationHigh.store (static_cast<std::int16_t> (generation >> 16));
        header.recallGenerationLow.store (static_cast<std::uint16_t> (generation & 0xFFFFu));
        header.mainSequence.fetch_add (1);
    }

private:
    std::unique_ptr<std::byte[]> storage;
};

}
