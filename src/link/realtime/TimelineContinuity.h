#pragma once

#include "link/realtime/BlockRecords.h"

#include <optional>

/** Whether an agreed block may run paired: role 1 leads the shared timeline and may run at most two blocks ahead
    of what role 2 has finished; role 2 follows role 1's finished blocks and adopts role 1's position once.
    [audio] Pure decisions over plain copies; the exchange keeps the state they read. */
namespace Brennick::TimelineContinuity
{

/** What the exchange does with the block. */
enum class Verdict
{
    pair,
    notPaired,
    resetExchange, ///< close the block and restart the handshake
};

/** The block being exchanged, this end's view of it. */
struct Block
{
    std::int64_t position = 0;
    std::int64_t length = 0;
    std::uint32_t blockSize = 0;
    std::uint32_t timingMode = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t layoutSignature = 0;
    std::uint32_t pairingId = 0;
    std::uint64_t group = 0;
    std::uint64_t peerToken = 0;

    std::int64_t end() const noexcept;
    bool hostTimeline() const noexcept { return (timingMode & TimingMode::noHostTimeline) == 0; }
};

/** Role 1's memory of the pairing since the last reset. */
struct LeaderTrack
{
    std::uint32_t blockCounter = 0;     ///< of the last paired block, 0 before the first
    std::int64_t expectedNext = 0;      ///< where the next block should start
    std::int64_t furthestFinished = 0;  ///< the end of role 2's furthest finished block
    std::uint32_t followerSequence = 0; ///< role 2's status word last seen
    bool followerSeen = false;
    std::optional<BlockStatusFields> lastPublished;
};

struct LeaderDecision
{
    Verdict verdict = Verdict::notPaired;
    std::uint32_t detail = 0;
};

/** Role 1: `follower` is role 2's status as read (none when it did not read). Updates the follower marks. */
LeaderDecision decideAsLeader (const Block& block, LeaderTrack& track, bool firstBlock,
                               const std::optional<StatusRead>& follower) noexcept;

/** Role 2's memory of the pairing since the last reset. */
struct FollowerTrack
{
    std::uint32_t leaderCounterSeen = 0; ///< 0: none since the reset
    std::int64_t expectedNext = 0;
};

struct FollowerDecision
{
    Verdict verdict = Verdict::notPaired;
    std::uint32_t detail = 0;
    std::int64_t sharedPosition = -1; ///< role 1's position, adopted on the first block after a reset
    bool foreign = false;             ///< role 1's status is not role 1's at all
};

/** Role 2: `block.position` is replaced by the adopted one when the decision adopts. */
FollowerDecision decideAsFollower (Block& block, const FollowerTrack& track, bool firstBlock,
                                   const std::optional<StatusRead>& leader) noexcept;

/** The status is a block-done status of `role` in this pairing, format and group. */
bool isDoneStatusOf (const BlockStatusFields& status, std::uint32_t role, const Block& block) noexcept;
}
