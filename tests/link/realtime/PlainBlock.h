#pragma once

#include "link/LinkRole.h"
#include "link/block/IpcSharedBlock.h"
#include "link/block/SharedBlockLayout.h"

#include <cstddef>
#include <cstring>
#include <memory>

namespace Brennick::Test
{

/** A shared block in ordinary memory, laid out as its creator lays it out, with both roles held. Both ends of a
    pair see the same bytes, as two mappings of one group would. */
class PlainBlock
{
public:
    static constexpr std::uint64_t inToken = 0x0000000100001234ull;
    static constexpr std::uint64_t outToken = 0x8000000200005678ull;

    PlainBlock()
        : storage (new std::byte[sizeof (IpcSharedBlock) + alignof (IpcSharedBlock)]())
    {
        block().header.layoutVersion.store (SharedBlock::layoutVersion);
        initSharedBlock (block(), 1);
        setToken (LinkRole::in, inToken);
        setToken (LinkRole::out, outToken);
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

private:
    std::unique_ptr<std::byte[]> storage;
};

}
