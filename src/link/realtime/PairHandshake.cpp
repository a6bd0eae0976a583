/*
 * Decides from copies of both ends' parameter fields whether they describe the same pairing.
 * belongs checks identity, setsAgree compares the sets, and agrees joins both with validity checks
 * before candidatePairingId hashes the fields in role order. The first block is judged by
 * agreesOnFirstBlock, which takes the result of isAnnouncement as an argument, and later blocks by
 * keepsRunningPairing. disagreementDetail breaks a refusal into bits; adoptDesiredSetOfRoleOne is
 * the one function here that changes its argument.
 */
#include "link/realtime/PairHandshake.h"

#include "support/Checksum.h"

#include <cmath>

namespace Brennick::PairHandshake
{
namespace
{
constexpr int stageOrderEntry = 6;

// Compares bit patterns, not float values: 0.0 and -0.0 count as different, while identical NaNs
// count as equal. A skipped index of -1 leaves no entry out.
bool sameWordsExcept (const ParameterWords& a, const ParameterWords& b, int skipped) noexcept
{
    for (int i = 0; i < static_cast<int> (a.size()); ++i)
        if (i != skipped && std::bit_cast<std::uint32_t> (a[static_cast<std::size_t> (i)]) !=
                                std::bit_cast<std::uint32_t> (b[static_cast<std::size_t> (i)]))
            return false;
    return true;
}

bool sameWords (const ParameterWords& a, const ParameterWords& b) noexcept
{
    return sameWordsExcept (a, b, -1);
}

std::uint32_t otherRole (std::uint32_t role) noexcept
{
    return role == 1 ? 2u : 1u;
}
}

bool belongs (const OwnEnd& own, const BlockParamsFields& peer) noexcept
{
    return peer.role == otherRole (own.role) && peer.token == own.peerToken && peer.group == own.params.group;
}

bool setsAgree (const OwnEnd& own, const BlockParamsFields& peer) noexcept
{
    const auto& mine = own.params;
    // The rendered sets count only when both ends are offline; if just one is, the real-time
    // comparison below decides.
    if (own.offline && peer.offlineBit != 0)
        return peer.renderedChecksum == mine.renderedChecksum &&
               peer.renderedChecksumCopy == mine.renderedChecksumCopy && peer.setCChecksum == mine.setCChecksum;
    // Equal checksums settle it. Otherwise set B may differ in entry 6 alone, and only while set A
    // is equal bit for bit; a further difference, say in entry 5, refuses the peer.
    return peer.setBChecksum == mine.setBChecksum ||
           (sameWordsExcept (peer.setB, mine.setB, stageOrderEntry) && sameWords (peer.setA, mine.setA));
}

bool agrees (const OwnEnd& own, const BlockParamsFields& peer) noexcept
{
    return agrees (own, peer, peer.setsFinite());
}

bool agrees (const OwnEnd& own, const BlockParamsFields& peer, bool peerSetsFinite) noexcept
{
    // The finite test is separate because setsAgree works on checksums and bit patterns, which
    // would let identical NaNs through on both ends.
    return belongs (own, peer) && peer.layoutSignature == own.params.layoutSignature && peer.pairingEpoch != 0 &&
           peer.resetGeneration != 0 && peerSetsFinite && setsAgree (own, peer);
}

PairingIdSource pairingIdSourceOf (const OwnEnd& own, const BlockParamsFields& peer) noexcept
{
    // Role 1 puts its own fields first and role 2 puts the peer's first, so both ends build the
    // same sequence. Group and signature come from this end, which gives equal ids only once
    // agrees has matched them with the peer's.
    const auto& one = own.role == 1 ? own.params : peer;
    const auto& two = own.role == 1 ? peer : own.params;
    return {own.params.group, one.token,           two.token,        one.resetGeneration,
            one.pairingEpoch, two.resetGeneration, two.pairingEpoch, own.params.layoutSignature};
}

std::uint32_t pairingIdOf (const PairingIdSource& source) noexcept
{
    // The hash depends on the order of the fields, so both ends must add them in the same sequence
    // or their ids never meet.
    return Fnv1a{}
        .add (SharedBlock::layoutVersion)
        .add (source.group)
        .add (source.tokenOne)
        .add (source.tokenTwo)
        .add (source.resetOne)
        .add (source.epochOne)
        .add (source.resetTwo)
        .add (source.epochTwo)
        .add (source.layoutSignature)
        .stored();
}

std::uint32_t candidatePairingId (const OwnEnd& own, const BlockParamsFields& peer) noexcept
{
    return agrees (own, peer) ? pairingIdOf (pairingIdSourceOf (own, peer)) : 0u;
}

bool isAnnouncement (const OwnEnd& own, const BlockParamsFields& peer, const BlockStatusFields& s) noexcept
{
    const auto& mine = own.params;
    // The XOR flips the offline bit alone, so the announced mode may differ from this end's in
    // that bit and in no other.
    const bool modeMatches =
        s.timingMode == own.timingMode || s.timingMode == (own.timingMode ^ TimingMode::offlineBit);
    // The playback epoch is compared with the peer's own parameter copy, which ties the status to
    // that copy, while topology, signature and group must match this end. The fields required to
    // be zero rule out a status that carries a pairing id, block or position.
    return s.kind == BlockStatusKind::resetAnnouncement && s.role == otherRole (own.role) && s.pairingId == 0 &&
           s.topologyEpoch == mine.topologyEpoch && s.playbackEpoch == peer.playbackEpoch &&
           s.layoutSignature == mine.layoutSignature && s.blockCounter == 0 && s.blockLength == 0 &&
           s.sampleRate == own.sampleRate && modeMatches && s.token == own.peerToken && s.position == 0 &&
           s.group == mine.group && s.expectedPosition == 0;
}

bool agreesOnFirstBlock (const OwnEnd& own, const BlockParamsFields& peer, std::uint32_t candidate,
                         bool announced) noexcept
{
    // The pairing id is hashed from both epochs, so the peer must have taken in this end's current
    // one before the ids can match.
    const bool acked = peer.acknowledgedPeerEpoch == own.params.pairingEpoch;
    // Without the zero test, an own epoch of 0 would pass as acknowledged by a peer whose field is
    // still 0.
    const bool epochs = own.params.pairingEpoch != 0 && peer.pairingEpoch != 0;
    if (! epochs || ! acked || ! agrees (own, peer))
        return false;
    // The roles start in turn: role 1 goes ahead on an idle peer that has announced its reset, and
    // role 2 waits until role 1's record carries the candidate id.
    if (own.role == 1)
        return peer.state == BlockExchangeState::idle && announced;
    return (peer.state == BlockExchangeState::idle || peer.state == BlockExchangeState::paired) &&
           peer.pairingId == candidate;
}

bool keepsRunningPairing (const OwnEnd& own, const BlockParamsFields& peer, std::uint32_t candidate,
                          bool roleTwoSeen) noexcept
{
    return agrees (own, peer) && keepsAgreedPairing (own, peer, candidate, roleTwoSeen);
}

bool keepsAgreedPairing (const OwnEnd& own, const BlockParamsFields& peer, std::uint32_t candidate,
                         bool roleTwoSeen) noexcept
{
    const auto current = own.params.pairingId;
    if (peer.pairingId == current && current == candidate && peer.state == BlockExchangeState::paired)
        return true;
    // Role 1 alone tolerates an idle peer, and only until role 2 has finished a block; after that,
    // an idle role 2 ends the pairing.
    return own.role == 1 && ! roleTwoSeen && peer.state == BlockExchangeState::idle && candidate == current;
}

bool viewMatches (const OwnEnd& own, const BlockParamsFields& peer) noexcept
{
    const auto& mine = own.params;
    const bool idleOrPaired = peer.state == BlockExchangeState::idle || peer.state == BlockExchangeState::paired;
    if (! belongs (own, peer) || peer.resetGeneration == 0 || peer.pairingEpoch == 0 || ! idleOrPaired ||
        peer.topologyEpoch != mine.topologyEpoch || peer.layoutSignature != mine.layoutSignature)
        return false;
    // Offline, this end must be exactly one playback generation ahead of the peer; in real time
    // both must be at the same one.
    if (own.offline)
        return Generation::after (peer.playbackEpoch) == mine.playbackEpoch &&
               peer.renderedChecksum == mine.renderedChecksum && peer.setCChecksum == mine.setCChecksum;
    // Stricter than setsAgree: there is no word-by-word fallback, so a difference in the stage
    // order alone already fails.
    return peer.playbackEpoch == mine.playbackEpoch && peer.desiredChecksum == mine.desiredChecksum &&
           peer.setBChecksum == mine.setBChecksum;
}

std::uint32_t disagreementDetail (const OwnEnd& own, const std::optional<BlockParamsFields>& peer) noexcept
{
    if (! peer)
        return Detail::notRead;
    if (agrees (own, *peer))
        return 0;
    // The bits add up: a peer whose only fault is another group yields 0x80 | 0x80000 = 0x80080.
    std::uint32_t detail = Detail::notAgreed;
    const auto& p = *peer;
    const auto& mine = own.params;
    detail |= p.role != otherRole (own.role) ? Detail::wrongRole : 0u;
    detail |= p.token != own.peerToken ? Detail::tokenMismatch : 0u;
    detail |= p.group != mine.group ? Detail::groupMismatch : 0u;
    detail |= p.layoutSignature != mine.layoutSignature ? Detail::signatureMismatch : 0u;
    detail |= p.pairingEpoch == 0 ? Detail::noPairingEpoch : 0u;
    detail |= p.resetGeneration == 0 ? Detail::noResetGeneration : 0u;
    detail |= ! p.setsFinite() ? Detail::notFinite : 0u;
    detail |= ! setsAgree (own, p) ? Detail::setsDisagree : 0u;
    // agrees does not look at the topology epoch, so this bit only accompanies other reasons and a
    // differing topology alone reports 0.
    detail |= p.topologyEpoch != mine.topologyEpoch ? Detail::topologyDiffers : 0u;
    return detail;
}

bool adoptDesiredSetOfRoleOne (BlockParamsFields& own, const BlockParamsFields& roleOne) noexcept
{
    // The desired generations are checksums, not counters: which of two differing ones is "newer" says nothing, so
    // role 2 follows role 1 whenever they differ.
    if (own.role != 2 || roleOne.desiredChecksum == 0 || own.desiredChecksum == 0 ||
        roleOne.desiredChecksum == own.desiredChecksum)
        return false;
    // All values are tested before the first write, so a refused set leaves the own fields
    // untouched.
    for (const float value : roleOne.setB)
        if (! std::isfinite (value))
            return false;
    own.setB = roleOne.setB;
    // The set checksum is worked out from the words just copied. The desired checksum is taken
    // over as it is, which makes the next call find both equal and return false.
    own.setBChecksum = hashParameterWords (own.setB);
    own.desiredChecksum = roleOne.desiredChecksum;
    own.topologyEpoch = roleOne.topologyEpoch;
    return true;
}
}
