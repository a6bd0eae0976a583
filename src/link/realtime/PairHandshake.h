#pragma once

#include "link/realtime/BlockRecords.h"

#include <optional>

/** How the two ends decide that they speak of the same pairing: whether the peer's published parameter part
    belongs to this pair and agrees with this end's sets, the pairing id both ends derive from their epochs, and the
    reset announcement each end makes before its first paired block.
    [audio] Pure functions of plain copies. */
namespace Brennick::PairHandshake
{

/** This end as the exchange sees it in one block. */
struct OwnEnd
{
    const BlockParamsFields& params; ///< the local copy, with role, token, group and signature of this block
    std::uint32_t role = 0;          ///< 1 or 2
    std::uint64_t peerToken = 0;     ///< the peer role's token in the block header
    bool offline = false;
    std::uint32_t timingMode = 0;
    std::uint32_t sampleRate = 0;
};

/** The peer's part was read, is the other role's, carries the header's peer token and this group. */
bool belongs (const OwnEnd& own, const BlockParamsFields& peer) noexcept;

/** Offline: the rendered sets match; real time: the desired sets match, or differ only in the stage order while
    the live sets are equal. */
bool setsAgree (const OwnEnd& own, const BlockParamsFields& peer) noexcept;

/** The peer belongs, shares the signature, has a pairing epoch and a reset generation, finite sets, and agrees. */
bool agrees (const OwnEnd& own, const BlockParamsFields& peer) noexcept;
/** `agrees`, with `peer.setsFinite()` already known: a block that asks several questions of one peer record tests
    its sets once. */
bool agrees (const OwnEnd& own, const BlockParamsFields& peer, bool peerSetsFinite) noexcept;

/** What the pairing id is derived from, role 1's fields first. Equal sources give equal ids. */
struct PairingIdSource
{
    std::uint64_t group = 0;
    std::uint64_t tokenOne = 0, tokenTwo = 0;
    std::uint32_t resetOne = 0, epochOne = 0, resetTwo = 0, epochTwo = 0;
    std::uint32_t layoutSignature = 0;

    bool operator== (const PairingIdSource&) const = default;
};
PairingIdSource pairingIdSourceOf (const OwnEnd& own, const BlockParamsFields& peer) noexcept;
/** Never 0. */
std::uint32_t pairingIdOf (const PairingIdSource& source) noexcept;

/** The id both ends compute alike from the roles' tokens, reset generations and pairing epochs; 0 when the peer
    does not agree. */
std::uint32_t candidatePairingId (const OwnEnd& own, const BlockParamsFields& peer) noexcept;

/** The peer's status is the reset announcement it made for the pairing this end would join. */
bool isAnnouncement (const OwnEnd& own, const BlockParamsFields& peer, const BlockStatusFields& status) noexcept;

/** The agreement of the first block after a reset. `announced` tells whether `isAnnouncement` held. */
bool agreesOnFirstBlock (const OwnEnd& own, const BlockParamsFields& peer, std::uint32_t candidate,
                         bool announced) noexcept;

/** A running pairing stays agreed. `roleTwoSeen` is role 1's mark that role 2 has finished a block. */
bool keepsRunningPairing (const OwnEnd& own, const BlockParamsFields& peer, std::uint32_t candidate,
                          bool roleTwoSeen) noexcept;
/** `keepsRunningPairing` of a peer already known to agree. */
bool keepsAgreedPairing (const OwnEnd& own, const BlockParamsFields& peer, std::uint32_t candidate,
                         bool roleTwoSeen) noexcept;

/** The peer is at the same point after a soft reset (the re-pair hold may be spent on it). */
bool viewMatches (const OwnEnd& own, const BlockParamsFields& peer) noexcept;

/** The diagnosis bits of a peer that does not agree, or 0x10080 when its part could not be read. */
std::uint32_t disagreementDetail (const OwnEnd& own, const std::optional<BlockParamsFields>& peer) noexcept;

/** Role 2 takes role 1's desired set (set B, its checksums and the topology epoch) when the two differ. True when
    it took it. */
bool adoptDesiredSetOfRoleOne (BlockParamsFields& own, const BlockParamsFields& roleOne) noexcept;

namespace Detail
{
inline constexpr std::uint32_t notAgreed = 0x80;
inline constexpr std::uint32_t notRead = 0x10080;
inline constexpr std::uint32_t wrongRole = 0x20000;
inline constexpr std::uint32_t tokenMismatch = 0x40000;
inline constexpr std::uint32_t groupMismatch = 0x80000;
inline constexpr std::uint32_t signatureMismatch = 0x100000;
inline constexpr std::uint32_t noPairingEpoch = 0x200000;
inline constexpr std::uint32_t noResetGeneration = 0x400000;
inline constexpr std::uint32_t setsDisagree = 0x800000;
inline constexpr std::uint32_t topologyDiffers = 0x1000000;
inline constexpr std::uint32_t notFinite = 0x2000000;
/** Bits that make a lost pairing abandon rather than reset: the peer is someone else. */
inline constexpr std::uint32_t foreignPeer = wrongRole | tokenMismatch | groupMismatch | signatureMismatch | notFinite;
}
}
