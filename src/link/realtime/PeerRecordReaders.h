#pragma once

#include "link/LinkRole.h"
#include "link/block/IpcSharedBlock.h"
#include "link/realtime/BlockPeerView.h"
#include "link/realtime/BlockRecords.h"

#include <array>
#include <optional>

/** What other parts of the plug-in read of the peer's parameter part. Each fails (none) when the part does not
    read, is not the peer role's, or the peer has never reset.
    [any] Lock-free, bounded. */
namespace Brennick::PeerRecords
{

struct SwapState
{
    bool equal = false;        ///< the peer's desired stage order is `value`'s
    std::int64_t landing = -1; ///< the peer's stage-order landing, when > 0
};

/** What the peer's parameter part says of its sets and rendering, without the sets themselves. */
struct SetsGlance
{
    std::uint32_t role = 0;
    bool liveStageOrder = false;    ///< the stage-order entry of the live set is on
    bool desiredStageOrder = false; ///< the stage-order entry of the desired set is on
    std::int64_t swapLanding = -1;
    bool offline = false;
};

struct Ownership
{
    bool valid = false;
    bool ownsPair = false; ///< the peer runs its pair-active path: this end does not own the pair
};

std::optional<BlockParamsFields> readPeerParams (const IpcSharedBlock& block, LinkRole own) noexcept;
/** The peer role's part as `view` reads it for the block, with the same checks as `readPeerParams`. */
std::optional<BlockParamsFields> readPeerParams (const IpcSharedBlock& block, LinkRole own,
                                                 const BlockPeerView& view) noexcept;

const BlockParams& peerPartOf (const IpcSharedBlock& block, LinkRole peerRole) noexcept;
/** The part read, is the peer role's and the peer has reset. */
bool fromPeerRole (const std::optional<BlockParamsFields>& peer, LinkRole peerRole) noexcept;

/** `question (const std::optional<BlockParamsFields>&)` about the peer role's part as `view` reads it, with the
    checks of `readPeerParams`, without copying the record out of the view. */
template <typename Question>
auto askPeer (const IpcSharedBlock& block, LinkRole own, const BlockPeerView& view, Question&& question) noexcept
{
    // One empty answer for every question: a local one would be cleared byte by byte on each call.
    static constexpr std::optional<BlockParamsFields> none{};
    if (own == LinkRole::unassigned)
        return question (none);
    const auto peerRole = peerOf (own);
    return view.ask (peerPartOf (block, peerRole), [&] (const BlockPeerView::Read& read)
                     { return question (fromPeerRole (read.params, peerRole) ? read.params : none); });
}

// The questions below, answered from one read of the peer's part (none when that read failed).
std::optional<SwapState> swapStateOf (const std::optional<BlockParamsFields>& peer, float value) noexcept;
std::optional<float> reciprocalGainOf (const std::optional<BlockParamsFields>& peer, int index) noexcept;
std::array<std::optional<float>, SharedBlock::gainChannels>
reciprocalGainsOf (const std::optional<BlockParamsFields>& peer) noexcept;
Ownership ownershipOf (const std::optional<BlockParamsFields>& peer) noexcept;
std::optional<SetsGlance> setsGlanceOf (const std::optional<BlockParamsFields>& peer) noexcept;

std::optional<SwapState> readPeerSwapState (const IpcSharedBlock& block, LinkRole own, float value) noexcept;
std::optional<bool> readPeerSwapEntry (const IpcSharedBlock& block, LinkRole own, float value) noexcept;
/** Finite and above 0 only, and bounded to the gains a stage can apply. `index` 0-3 (L, R, M, S). */
std::optional<float> readPeerReciprocalGain (const IpcSharedBlock& block, LinkRole own, int index) noexcept;
/** All four of `readPeerReciprocalGain` from one read of the peer's record. */
std::array<std::optional<float>, SharedBlock::gainChannels> readPeerReciprocalGains (const IpcSharedBlock& block,
                                                                                     LinkRole own) noexcept;
std::optional<std::uint32_t> readPeerBlockField (const IpcSharedBlock& block, LinkRole own) noexcept;
Ownership readPeerOwnershipWord (const IpcSharedBlock& block, LinkRole own) noexcept;
}
