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

    A record that read and checked well is kept for the blocks after: a later block whose first look finds the same
    part under the same sequence and checksum words answers from it without reading and checking the record again,
    so the record is read once per change, not once per block. A failed read is never kept.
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
        readThisBlock = false;
    }
    void close() noexcept { isOpen = false; }

    /** While closed, any thread may ask: nothing of the view is touched then. */
    Read read (const BlockParams& part) const noexcept { return isOpen ? blockCopy (part) : readAfresh (part); }

    /** `question (const Read&)` answered from the block's copy while open, from a fresh read while closed; the
        record is not copied out of the view. */
    template <typename Question> auto ask (const BlockParams& part, Question&& question) const noexcept
    {
        if (isOpen)
            return question (blockCopy (part));
        return question (readAfresh (part));
    }

private:
    const Read& blockCopy (const BlockParams& part) const noexcept
    {
        if (readThisBlock && &part == readPart)
            return copy;
        const auto sequence = part.sequence.load (std::memory_order_acquire);
        const auto checksum = part.partChecksum.load (std::memory_order_relaxed);
        const bool unchanged =
            &part == readPart && copy.params.has_value() && sequence == copy.sequence && checksum == copyChecksum;
        if (! unchanged)
        {
            copy = readAfresh (part);
            copyChecksum = checksum;
            readPart = &part;
        }
        readThisBlock = true;
        return copy;
    }

    static Read readAfresh (const BlockParams& part) noexcept
    {
        Read fresh;
        fresh.sequence = part.sequence.load (std::memory_order_acquire);
        fresh.params = readBlockParams (part);
        return fresh;
    }

    bool isOpen = false;
    mutable bool readThisBlock = false;
    mutable const BlockParams* readPart = nullptr;
    mutable Read copy;
    mutable std::uint32_t copyChecksum = 0;
};

}
