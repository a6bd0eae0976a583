#include "link/realtime/PeerRecordReaders.h"

#include "link/realtime/PeerValueBounds.h"

#include <cmath>

namespace Brennick::PeerRecords
{
namespace
{
constexpr std::size_t stageOrderEntry = 6;

bool on (float value) noexcept
{
    return value >= 0.5f;
}
}

std::optional<BlockParamsFields> readPeerParams (const IpcSharedBlock& block, LinkRole own) noexcept
{
    if (own == LinkRole::unassigned)
        return std::nullopt;
    const auto peerRole = peerOf (own);
    auto peer = readBlockParams (block.blockExchange[static_cast<std::size_t> (roleIndex (peerRole))].params);
    if (! peer || peer->role != static_cast<std::uint32_t> (peerRole) || peer->resetGeneration == 0)
        return std::nullopt;
    return peer;
}

std::optional<SwapState> readPeerSwapState (const IpcSharedBlock& block, LinkRole own, float value) noexcept
{
    const auto peer = readPeerParams (block, own);
    if (! peer)
        return std::nullopt;
    return SwapState{on (peer->setB[stageOrderEntry]) == on (value), peer->swapLanding > 0 ? peer->swapLanding : -1};
}

std::optional<bool> readPeerSwapEntry (const IpcSharedBlock& block, LinkRole own, float value) noexcept
{
    const auto peer = readPeerParams (block, own);
    if (! peer)
        return std::nullopt;
    return on (peer->setA[stageOrderEntry]) == on (value);
}

namespace
{
std::optional<float> usableGain (float gain) noexcept
{
    if (! std::isfinite (gain) || gain <= 0.0f)
        return std::nullopt;
    // The other process's word: no more than a stage can apply, whatever it says.
    return PeerValueBounds::stageGain (gain);
}
}

std::optional<float> readPeerReciprocalGain (const IpcSharedBlock& block, LinkRole own, int index) noexcept
{
    if (index < 0 || index >= static_cast<int> (SharedBlock::gainChannels))
        return std::nullopt;
    const auto peer = readPeerParams (block, own);
    if (! peer)
        return std::nullopt;
    return usableGain (peer->appliedGains[static_cast<std::size_t> (index)]);
}

std::array<std::optional<float>, SharedBlock::gainChannels> readPeerReciprocalGains (const IpcSharedBlock& block,
                                                                                     LinkRole own) noexcept
{
    std::array<std::optional<float>, SharedBlock::gainChannels> gains{};
    if (const auto peer = readPeerParams (block, own))
        for (std::size_t i = 0; i < gains.size(); ++i)
            gains[i] = usableGain (peer->appliedGains[i]);
    return gains;
}

std::optional<std::uint32_t> readPeerBlockField (const IpcSharedBlock& block, LinkRole own) noexcept
{
    const auto peer = readPeerParams (block, own);
    if (! peer)
        return std::nullopt;
    return peer->abCoalescingWord;
}

Ownership readPeerOwnershipWord (const IpcSharedBlock& block, LinkRole own) noexcept
{
    const auto peer = readPeerParams (block, own);
    if (! peer || peer->ownershipWord == 0)
        return {};
    return {true, peer->ownershipWord == 2};
}
}
