/*
 * Answers narrow questions about the peer's parameter part: stage order, applied gains, ownership
 * and the coalescing word. The readPeer functions fetch the part, drop it unless fromPeerRole
 * accepts it, and mostly hand it to a matching "Of" function that only interprets an optional
 * already read. A caller with several questions should read once and use the "Of" functions,
 * because separate readPeer calls may see different records.
 */
#include "link/realtime/PeerRecordReaders.h"

#include "link/realtime/PeerValueBounds.h"

#include <cmath>

namespace Brennick::PeerRecords
{
namespace
{
constexpr std::size_t stageOrderEntry = 6;

// A NaN compares false and so counts as off.
bool on (float value) noexcept
{
    return value >= 0.5f;
}
}

namespace
{
std::optional<BlockParamsFields> peerRoleOnly (std::optional<BlockParamsFields> peer, LinkRole peerRole) noexcept
{
    if (! fromPeerRole (peer, peerRole))
        return std::nullopt;
    return peer;
}
}

// The role becomes an array index unchecked, so callers rule out `unassigned` first, as
// readPeerParams and askPeer do.
const BlockParams& peerPartOf (const IpcSharedBlock& block, LinkRole peerRole) noexcept
{
    return block.blockExchange[static_cast<std::size_t> (roleIndex (peerRole))].params;
}

bool fromPeerRole (const std::optional<BlockParamsFields>& peer, LinkRole peerRole) noexcept
{
    return peer && peer->role == static_cast<std::uint32_t> (peerRole) && peer->resetGeneration != 0;
}

std::optional<BlockParamsFields> readPeerParams (const IpcSharedBlock& block, LinkRole own) noexcept
{
    if (own == LinkRole::unassigned)
        return std::nullopt;
    const auto peerRole = peerOf (own);
    return peerRoleOnly (readBlockParams (peerPartOf (block, peerRole)), peerRole);
}

std::optional<BlockParamsFields> readPeerParams (const IpcSharedBlock& block, LinkRole own,
                                                 const BlockPeerView& view) noexcept
{
    // The question returns its argument by value, so the caller gets a copy that does not depend
    // on the view.
    return askPeer (block, own, view, [] (const std::optional<BlockParamsFields>& peer) { return peer; });
}

std::optional<SwapState> swapStateOf (const std::optional<BlockParamsFields>& peer, float value) noexcept
{
    if (! peer)
        return std::nullopt;
    // Stage orders are compared as switches, not as numbers: 0.7 and 1.0 are equal, 0.4 and 0.6
    // are not. A landing of 0 or below is reported as -1.
    return SwapState{on (peer->setB[stageOrderEntry]) == on (value), peer->swapLanding > 0 ? peer->swapLanding : -1};
}

std::optional<SetsGlance> setsGlanceOf (const std::optional<BlockParamsFields>& peer) noexcept
{
    if (! peer)
        return std::nullopt;
    // The landing is passed on as it stands here, so a 0 stays 0, unlike in swapStateOf.
    return SetsGlance{peer->role, on (peer->setA[stageOrderEntry]), on (peer->setB[stageOrderEntry]), peer->swapLanding,
                      peer->offlineBit != 0};
}

std::optional<SwapState> readPeerSwapState (const IpcSharedBlock& block, LinkRole own, float value) noexcept
{
    return swapStateOf (readPeerParams (block, own), value);
}

std::optional<bool> readPeerSwapEntry (const IpcSharedBlock& block, LinkRole own, float value) noexcept
{
    const auto peer = readPeerParams (block, own);
    if (! peer)
        return std::nullopt;
    // This compares the live set's entry (setA), whereas swapStateOf compares the desired one
    // (setB).
    return on (peer->setA[stageOrderEntry]) == on (value);
}

namespace
{
std::optional<float> usableGain (float gain) noexcept
{
    // Zero and negative gains give none instead of being lifted to the lower limit, while 100.0
    // comes back as about 15.85 (+24 dB).
    if (! std::isfinite (gain) || gain <= 0.0f)
        return std::nullopt;
    // The other process's word: no more than a stage can apply, whatever it says.
    return PeerValueBounds::stageGain (gain);
}
}

std::optional<float> reciprocalGainOf (const std::optional<BlockParamsFields>& peer, int index) noexcept
{
    if (index < 0 || index >= static_cast<int> (SharedBlock::gainChannels) || ! peer)
        return std::nullopt;
    return usableGain (peer->appliedGains[static_cast<std::size_t> (index)]);
}

std::array<std::optional<float>, SharedBlock::gainChannels>
reciprocalGainsOf (const std::optional<BlockParamsFields>& peer) noexcept
{
    std::array<std::optional<float>, SharedBlock::gainChannels> gains{};
    // Channels are judged one by one, so an unusable gain leaves only its own entry empty.
    if (peer)
        for (std::size_t i = 0; i < gains.size(); ++i)
            gains[i] = usableGain (peer->appliedGains[i]);
    return gains;
}

std::optional<float> readPeerReciprocalGain (const IpcSharedBlock& block, LinkRole own, int index) noexcept
{
    // A bad index is refused before the record is read at all.
    if (index < 0 || index >= static_cast<int> (SharedBlock::gainChannels))
        return std::nullopt;
    return reciprocalGainOf (readPeerParams (block, own), index);
}

std::array<std::optional<float>, SharedBlock::gainChannels> readPeerReciprocalGains (const IpcSharedBlock& block,
                                                                                     LinkRole own) noexcept
{
    return reciprocalGainsOf (readPeerParams (block, own));
}

std::optional<std::uint32_t> readPeerBlockField (const IpcSharedBlock& block, LinkRole own) noexcept
{
    const auto peer = readPeerParams (block, own);
    if (! peer)
        return std::nullopt;
    return peer->abCoalescingWord;
}

Ownership ownershipOf (const std::optional<BlockParamsFields>& peer) noexcept
{
    if (! peer || peer->ownershipWord == 0)
        return {};
    // Word 1 gives valid without ownsPair, 2 gives both, and other nonzero words read like 1.
    return {true, peer->ownershipWord == 2};
}

Ownership readPeerOwnershipWord (const IpcSharedBlock& block, LinkRole own) noexcept
{
    return ownershipOf (readPeerParams (block, own));
}
}
