/*
 * Decides for each end whether a block may run paired, by comparing the other end's status with
 * the track kept since the last reset. Both deciders first filter that status through
 * `isDoneStatusOf`, then test order and distance on the timeline, and name the failed test in
 * `detail`. Neither advances `expectedNext`, the block counters or `lastPublished`; the caller
 * must do so between blocks, or the next continuity test compares against stale values.
 */
#include "link/realtime/TimelineContinuity.h"

#include <limits>

namespace Brennick::TimelineContinuity
{
namespace
{
constexpr std::int64_t farthest = std::numeric_limits<std::int64_t>::max();

/** position + length that cannot overflow: a peer's word may say anything. */
std::int64_t endOf (std::int64_t position, std::int64_t length) noexcept
{
    return position > farthest - length ? farthest : position + length;
}

BlockStatusKind doneKindOf (std::uint32_t role) noexcept
{
    return role == 1 ? BlockStatusKind::inBlockDone : BlockStatusKind::outBlockDone;
}

/** Role 2's status repeats role 1's last published block exactly: role 2 is stuck a block behind. */
bool followerRepeatsLastBlock (const BlockStatusFields& follower, const LeaderTrack& track, const Block& block) noexcept
{
    const auto& last = track.lastPublished;
    // If the last published block is number 5 at 2048, this holds for a follower status numbered 4
    // that covers 1536 to 2048.
    return last && isDoneStatusOf (follower, 2, block) && follower.blockCounter + 1 == last->blockCounter &&
           endOf (follower.position, follower.blockLength) == last->position;
}
}

std::int64_t Block::end() const noexcept
{
    return endOf (position, length);
}

bool isDoneStatusOf (const BlockStatusFields& s, std::uint32_t role, const Block& block) noexcept
{
    // Timing modes are compared only in their timeline bits, so the ends may differ in the others.
    return s.kind == doneKindOf (role) && s.role == role && s.pairingId == block.pairingId &&
           s.layoutSignature == block.layoutSignature && s.sampleRate == block.sampleRate &&
           (s.timingMode & TimingMode::timelineBits) == (block.timingMode & TimingMode::timelineBits) &&
           s.token == block.peerToken && s.group == block.group;
}

LeaderDecision decideAsLeader (const Block& block, LeaderTrack& track, bool firstBlock,
                               const std::optional<StatusRead>& follower) noexcept
{
    if (track.blockCounter == 0)
    {
        if (! firstBlock)
            return {Verdict::notPaired, 0};
        track.furthestFinished = block.position;
        return {Verdict::pair, 0};
    }

    bool followerMoved = false;
    if (follower && isDoneStatusOf (follower->fields, 2, block))
    {
        // The maximum keeps a replayed, earlier follower block from pulling the mark back.
        track.furthestFinished =
            std::max (track.furthestFinished, endOf (follower->fields.position, follower->fields.blockLength));
        // Must be compared before the next line overwrites the remembered sequence, or a replay
        // would never be recognised.
        followerMoved = follower->sequence != track.followerSequence;
        track.followerSequence = follower->sequence;
        track.followerSeen = true;
    }

    // With 512-sample blocks and role 2 finished up to 1024, a block ending at 2048 is in reach
    // and one ending at 2560 is not.
    const bool inReach =
        track.followerSeen && 2 * std::int64_t{block.blockSize} >= block.end() - track.furthestFinished;
    const bool continuous = block.position == track.expectedNext;
    const auto& last = track.lastPublished;
    // A host that repeats the last block may pair again once role 2 has published anew and
    // finished everything up to `expectedNext`.
    const bool replay = block.hostTimeline() && last && block.position == last->position &&
                        block.length == last->blockLength && followerMoved &&
                        track.expectedNext == track.furthestFinished;
    if ((continuous && inReach) || replay)
        return {Verdict::pair, 0};

    // A continuous block that gets here is out of reach, since the pair case has returned.
    if (continuous && ! block.hostTimeline() && track.followerSeen)
        return {Verdict::resetExchange, 0};
    if (! continuous && block.hostTimeline() && ! (last && block.position == last->position))
        return {Verdict::resetExchange, 0};
    if (! follower)
        return {Verdict::notPaired, 0x100};
    if (continuous && followerRepeatsLastBlock (follower->fields, track, block))
        return {Verdict::resetExchange, 0x200};
    return {Verdict::notPaired, continuous ? 0x200u : 0x4000u};
}

FollowerDecision decideAsFollower (Block& block, const FollowerTrack& track, bool firstBlock,
                                   const std::optional<StatusRead>& leader) noexcept
{
    FollowerDecision decision;
    if (! leader)
        return decision;
    const auto& r1 = leader->fields;
    const bool sawLeader = track.leaderCounterSeen != 0;
    if (! block.hostTimeline() && sawLeader)
        block.position = track.expectedNext;
    // Adoption must precede the tests below, which use `block.position`. Negative positions are
    // refused because -1 means nothing was adopted.
    if (firstBlock && ! sawLeader && r1.blockCounter == 1 && r1.pairingId == block.pairingId && r1.position >= 0)
    {
        decision.sharedPosition = r1.position;
        block.position = r1.position;
    }

    const bool match = isDoneStatusOf (r1, 1, block);
    // The signed difference survives counter wrap: 2 after 0xFFFFFFFF gives 3. Equality passes
    // too, so one leader block of 1024 can cover two follower blocks of 512.
    const bool newer =
        r1.blockCounter != 0 && static_cast<std::int32_t> (r1.blockCounter - track.leaderCounterSeen) >= 0;
    const bool continuous = sawLeader ? block.position == track.expectedNext : r1.position == block.position;
    const auto leaderEnd = endOf (r1.position, r1.blockLength);
    const bool covers = leaderEnd >= block.end();
    // A repeated block fails `continuous`, as it starts before `expectedNext`, so it is matched by
    // its start and end instead.
    const bool repeat = block.hostTimeline() && r1.position == block.position && leaderEnd == track.expectedNext &&
                        block.end() == track.expectedNext &&
                        Generation::isNewer (r1.blockCounter, track.leaderCounterSeen);
    if (match && ((newer && continuous && covers) || repeat))
    {
        decision.verdict = Verdict::pair;
        return decision;
    }

    // Reports the first failed test, in the order match, newer, continuous, covers.
    decision.detail = ! match ? 0x2000u : ! newer ? 0x400u : ! continuous ? 0x800u : 0x1000u;
    decision.sharedPosition = -1;
    // The leader's block was already followed and ends where this one starts, so it has nothing
    // for this block.
    const bool alreadyFollowed = isDoneStatusOf (r1, 1, block) && r1.blockCounter == track.leaderCounterSeen &&
                                 sawLeader && leaderEnd == block.position;
    if (alreadyFollowed)
        decision.verdict = Verdict::resetExchange;
    decision.foreign = ! match && ! (r1.role == 1 && r1.token == block.peerToken && r1.group == block.group);
    return decision;
}
}
