#pragma once

#include "link/block/IpcSharedBlock.h"
#include "link/block/SharedBlockLayout.h"
#include "link/realtime/LaneLink.h"

#include <cstddef>
#include <memory>

namespace Brennick::Testing
{

/** A shared block in ordinary memory, for the records to live in: zeroed with only the layout version set, or
    laid out whole as its creator lays it out. */
class PlainBlock
{
public:
    enum class Layout
    {
        zeroed,
        asCreated,
    };

    explicit PlainBlock (Layout layout = Layout::zeroed)
        : storage (new std::byte[sizeof (IpcSharedBlock) + alignof (IpcSharedBlock)]())
    {
        if (layout == Layout::asCreated)
            initSharedBlock (block(), 1);
        else
            block().header.layoutVersion.store (SharedBlock::layoutVersion);
    }

    IpcSharedBlock& block() const
    {
        const auto address = reinterpret_cast<std::uintptr_t> (storage.get());
        const auto aligned = (address + alignof (IpcSharedBlock) - 1) & ~(alignof (IpcSharedBlock) - 1);
        return *sharedBlockAt (reinterpret_cast<void*> (aligned));
    }

    /** Stages a synced recall: the generation the block names, under its main word. */
    void stageRecall (std::int32_t generation) const
    {
        auto& header = block().header;
        header.mainSequence.fetch_add (1);
        header.recallGenerationHigh.store (static_cast<std::int16_t> (generation >> 16));
        header.recallGenerationLow.store (static_cast<std::uint16_t> (generation & 0xFFFF));
        header.mainSequence.fetch_add (1);
    }

    /** A linked end at 48 kHz with blocks of 512: lead 1024, ramps over the lead. */
    LaneLink linked (int role) const { return {&block(), role, true, {512, 48000}, false}; }
    /** Attached to the block, but the peer is not there. */
    LaneLink alone (int role) const { return {&block(), role, false, {512, 48000}, false}; }

private:
    std::unique_ptr<std::byte[]> storage;
};

}
