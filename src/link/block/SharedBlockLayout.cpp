/*
 * Stamps a new shared block with its fixed headers and tests whether a mapped block carries them.
 * Both sides use the same constants: initSharedBlock writes the magic, layout version and sizes
 * into the exchange records and trailer, and hasSharedBlockLayout compares them field by field. A
 * header field changed on one side must change on the other, or a newly created block fails the
 * test.
 */
#include "link/block/SharedBlockLayout.h"

#include <algorithm>

namespace Brennick
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// Reserved bytes are not written here, yet isBlockRecordHeaderValid requires them to be zero, so
// the record must already be zeroed.
void initRecordHeaders (BlockExchangeRecord& record)
{
    record.status.sequence.store (0);
    record.status.magic.store (SharedBlock::recordMagic);
    record.status.layoutVersion.store (SharedBlock::layoutVersion);
    record.status.partSize.store (BlockStatus::partBytes);
    record.status.kind.store (0);
    record.params.sequence.store (0);
    record.params.magic.store (SharedBlock::recordMagic);
    record.params.layoutVersion.store (SharedBlock::layoutVersion);
    record.params.partSize.store (BlockParams::partBytes);
    record.params.exchangeState.store (static_cast<std::uint32_t> (BlockExchangeState::emptyCopy));
    // The entry count is 24 even while the state is emptyCopy, because the validity test compares
    // it with that constant.
    record.params.entryCount.store (SharedBlock::parameterSetEntries);
}

template <std::size_t size> bool isZero (const std::uint8_t (&bytes)[size])
{
    return std::all_of (std::begin (bytes), std::end (bytes), [] (std::uint8_t byte) { return byte == 0; });
}
}

void initSharedBlock (IpcSharedBlock& block, std::uint64_t groupNumber)
{
    for (auto& record : block.blockExchange)
        initRecordHeaders (record);

    block.trailer.magic.store (SharedBlock::recordMagic);
    block.trailer.layoutVersion.store (SharedBlock::layoutVersion);
    block.trailer.size.store (SharedBlock::trailerSize);

    // hasSharedBlockLayout does not look at these meter headers, so its success says nothing about
    // them.
    for (auto& record : block.meterEpochRecord)
    {
        record.layoutVersion.store (SharedBlock::layoutVersion);
        record.recordSize.store (PeerMeterEpochRecord::recordBytes);
    }
    block.mirrorTrajectory.flags.store (0);
    block.mirrorTrajectory.checksum.store (0);
    block.groupNumber.store (groupNumber);
}

// Leaves out the sequence words, kind and exchangeState, so their values never affect the result.
// A single non-zero reserved byte is enough to reject the record.
bool isBlockRecordHeaderValid (const BlockExchangeRecord& record)
{
    const auto& status = record.status;
    const auto& params = record.params;
    return status.magic.load (relaxed) == SharedBlock::recordMagic &&
           status.layoutVersion.load (relaxed) == SharedBlock::layoutVersion &&
           status.partSize.load (relaxed) == BlockStatus::partBytes &&
           params.magic.load (relaxed) == SharedBlock::recordMagic &&
           params.layoutVersion.load (relaxed) == SharedBlock::layoutVersion &&
           params.partSize.load (relaxed) == BlockParams::partBytes &&
           params.entryCount.load (relaxed) == SharedBlock::parameterSetEntries && isZero (status.reserved) &&
           isZero (params.reserved);
}

bool hasSharedBlockLayout (const IpcSharedBlock& block)
{
    // The version is tested first and && stops at a mismatch, so a block of another version is
    // rejected before its records and trailer are read at this layout's offsets.
    return block.header.layoutVersion.load (std::memory_order_acquire) == SharedBlock::layoutVersion &&
           std::all_of (std::begin (block.blockExchange), std::end (block.blockExchange),
                        [] (const BlockExchangeRecord& record) { return isBlockRecordHeaderValid (record); }) &&
           block.trailer.magic.load (relaxed) == SharedBlock::recordMagic &&
           block.trailer.layoutVersion.load (relaxed) == SharedBlock::layoutVersion &&
           block.trailer.size.load (relaxed) == SharedBlock::trailerSize;
}
}
