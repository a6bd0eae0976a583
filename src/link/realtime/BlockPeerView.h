#pragma once

#include "link/realtime/BlockRecords.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

/** The peer's parameter part as one audio block sees it. Between `open` and `close` the part is read once, at the
    block's first question, and every later question of the block is answered from that copy: the block acts on one
    consistent record, and a read that failed (torn, scribbled or never written) fails for the whole block. A
    question about a different part (the block was mapped anew) reads that part instead. While closed, every
    question reads the part afresh.

    A record that read and checked well is kept for the blocks after: a later block whose first look finds the same
    part under the same sequence and checksum words answers from it without reading and checking the record again,
    so the record is read once per change, not once per block. A failed read is never kept.
    [audio] Only the audio thread opens and closes it, and only its questions use the copy: a question from any
    other thread, open or not, reads the part afresh and touches nothing of the view. Wait-free. */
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
        readThisBlock = false;
        openOn.store (std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void close() noexcept { openOn.store (std::thread::id{}, std::memory_order_relaxed); }

    Read read (const BlockParams& part) const noexcept { return isOpenHere() ? blockCopy (part) : readAfresh (part); }

    /** `question (const Read&)` answered from the block's copy while open, from a fresh read while closed; the
        record is not copied out of the view. */
    template <typename Question> auto ask (const BlockParams& part, Question&& question) const noexcept
    {
        if (isOpenHere())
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

    /** Open for the thread that asks: the block's own thread between its open and close. */
    bool isOpenHere() const noexcept { return openOn.load (std::memory_order_relaxed) == std::this_thread::get_id(); }

    std::atomic<std::thread::id> openOn{};
    mutable bool readThisBlock = false;
    mutable const BlockParams* readPart = nullptr;
    mutable Read copy;
    mutable std::uint32_t copyChecksum = 0;
};

}
