#pragma once

#include "link/LinkRole.h"
#include "link/block/IpcSharedBlock.h"
#include "link/block/SharedBlockLayout.h"
#include "link/realtime/LaneLink.h"

#include <cstddef>
#include <cstring>
#include <memory>

namespace Brennick::Testing
{

/** A shared block in ordinary memory, for the records to live in: zeroed with only the layout version set, laid
    out whole as its creator lays it out, or laid out with both roles held. Both ends of a pair see the same bytes,
    as two mappings of one group would. */
class PlainBlock
{
public:
    enum class Layout
    {
        zeroed,
        asCreated,
        heldByBothRoles,
    };

    static constexpr std::uint64_t inToken = 0x0000000100001234ull;
    static constexpr std::uint64_t outToken = 0x8000000200005678ull;

    explicit PlainBlock (Layout layout = Layout::zeroed)
        : storage (new std::byte[sizeof (IpcSharedBlock) + alignof (IpcSharedBlock)]())
    {
        block().header.layoutVersion.store (SharedBlock::layoutVersion);
        if (layout == Layout::zeroed)
            return;
        initSharedBlock (block(), 1);
        if (layout == Layout::heldByBothRoles)
        {
            setToken (LinkRole::in, inToken);
            setToken (LinkRole::out, outToken);
        }
    }

    IpcSharedBlock& block() const { return *sharedBlockAt (bytes()); }

    std::byte* bytes() const
    {
        const auto address = reinterpret_cast<std::uintptr_t> (storage.get());
        const auto aligned = (address + alignof (IpcSharedBlock) - 1) & ~(alignof (IpcSharedBlock) - 1);
        return storage.get() + (aligned - address);
    }

    void setToken (LinkRole role, std::uint64_t token) const
    {
        block().header.roleToken[roleIndex (role)].store (token);
    }

    template <typename T> T at (std::size_t offset) const
    {
        T value;
        std::memcpy (&value, bytes() + offset, sizeof (T));
        return value;
    }

    template <typename T> void put (std::size_t offset, T value) const
    {
        std::memcpy (bytes() + offset, &value, sizeof (T));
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
