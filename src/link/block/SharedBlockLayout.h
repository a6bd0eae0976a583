#pragma once

#include "link/block/IpcSharedBlock.h"

namespace Brennick
{
/** [message] Writes the fixed headers of a block this instance has just created and zeroed (after the layout
    version word): the record headers, the trailer, the meter epoch record headers, the empty mirror trajectory
    words and the group number (1-26). */
void initSharedBlock (IpcSharedBlock& block, std::uint64_t groupNumber);

/** [any] Whether a role's block exchange record carries this layout's fixed headers and zero reserved bytes. */
bool isBlockRecordHeaderValid (const BlockExchangeRecord& record);

/** [any] The test every instance makes before it uses a block: this layout version, both block exchange records
    valid and the trailer intact. A block its creator has not initialised yet fails it. */
bool hasSharedBlockLayout (const IpcSharedBlock& block);
}
