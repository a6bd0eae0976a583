#pragma once

#include "link/realtime/BlockRecords.h"

#include <atomic>
#include <cstdint>
#include <optional>

/** The peer's parameter part as one audio block sees it. Between `open` and `close` the part is read once, at the
    block's first question, and every later question of the block is answered from that copy: the block acts on one
    consistent record, and a read that failed (torn, scribbled or never written) fails for the whole block. A
    question about a different part (the block was mapped anew) reads that part instead. While closed, every
    question reads the part afresh.
    [audio] Not thread-safe while open: only the audio thread opens, asks and closes it. Wait-free. */
namespace Brennick
{

class BlockPeerView
{
public:
    /** A part as read, with the sequence word found just before the read. */
    struct Read
    {
        std::optional<BlockParamsFields> params;
        std::uint32_t sequence = 0;
    };

    void open() noexcept
    {
        isOpen = true;
        readPart = nullptr;
    }
    void close() noexcept
    {
        isOpen = false;
        readPart = nullptr;
    }

    /** While closed, any thread may ask: nothing of the view is touched then. */
    Read read (const BlockParams& part) const noexcept
    {
        if (! isOpen)
            return readAfresh (part);
        if (&part != readPart)
        {
            copy = readAfresh (part);
            readPart = &part;
        }
        return copy;
    }

private:
    static Read readAfresh (const BlockParams& part) noexcept
    {
        Read fresh;
        fresh.sequence = part.sequence.load (std::memory_order_acquire);
        fresh.params = readBlockParams (part);
        return fresh;
    }

    bool isOpen = false;
    mutable const BlockParams* readPart = nullptr;
    mutable Read copy;
};

}
