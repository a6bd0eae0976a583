#pragma once

#include "link/LinkRole.h"
#include "link/block/IpcSharedBlock.h"
#include "platform/ProcessLiveness.h"

#include <atomic>
#include <cstdint>

namespace Brennick
{

/** Who this process is, as the role words of a block name it. */
struct RoleHolderIdentity
{
    std::uint64_t processId = 0;
    std::uint32_t processWord = 0; ///< the id with bit 31 cleared, 1 when that gives 0

    static RoleHolderIdentity ofThisProcess() noexcept;
    static RoleHolderIdentity of (std::uint64_t processId) noexcept;
};

/** Asks the system whether a process runs; replaced in tests. */
using LivenessQuery = Platform::ProcessLiveness (*) (std::uint32_t processId);

/** A role's token as the block holds it: bits 0-31 the holder's process id, 32-62 a claim count, bit 63 set for
    `out`. Never 0, because the count skips 0. */
std::uint64_t makeRoleToken (LinkRole role, std::uint64_t processId, std::uint32_t claimCount) noexcept;

/** [any] The next value of the process-wide claim counter that every instance shares; never 0. */
std::uint32_t nextClaimCount() noexcept;

/** [any] Frees `role` when its token names a process that has certainly ended (not one that merely cannot be
    asked), and makes good what that holder may have left half-written: its own records' sequence words, and the
    main sequence word when it stays odd. Of several instances that reap at once exactly one frees the role and
    repairs. True when this call freed it. A process word without a token is cleared. Lock-free. */
bool reapDeadRoleHolder (IpcSharedBlock& block, LinkRole role, LivenessQuery liveness = Platform::processLiveness);

/** [any] Whether a role token's holder is still running (an unknown answer counts as running). */
bool isRoleHolderAlive (std::uint64_t token, LivenessQuery liveness = Platform::processLiveness) noexcept;

/** This instance's hold on one role of its group's block: claim, give back, and the claim retried while both
    roles are held by others.

    [message] claim, retry, release, forget (the link's control thread); [any] `role` and `token`. */
class RoleClaim
{
public:
    /** Both roles held by others for this many retries in a row: the group reads as full. */
    static constexpr std::uint32_t failuresBeforeGroupFull = 20;

    explicit RoleClaim (RoleHolderIdentity identity = RoleHolderIdentity::ofThisProcess(),
                        LivenessQuery liveness = Platform::processLiveness) noexcept;

    /** Reaps both roles, then tries the preferred role first (`in` unless `out` is preferred). Returns the role
        won, or none when both are held. */
    LinkRole claim (IpcSharedBlock& block, LinkRole preferred);

    /** The outcome of a retried claim. */
    enum class Retry
    {
        won,
        groupFull, ///< both roles stayed held for `failuresBeforeGroupFull` retries (and every one after)
        stillHeld, ///< both roles held by others, not yet long enough
        lostRace,  ///< a role was free but somebody else took it first
    };

    /** While a role is held: frees the peer's role when its holder is known to be gone, repairing the words it
        left odd. */
    void reapPeer (IpcSharedBlock& block);
    /** The claim of a tick while no role is held: reaps, then tries `first` and then the other role. */
    Retry retry (IpcSharedBlock& block, LinkRole first = LinkRole::in);

    /** Gives the role back when the block still names this instance's token. Forgets it either way. */
    void release (IpcSharedBlock* block) noexcept;

    /** Forgets the role and the retry count without touching any block. */
    void forget() noexcept;

    /** [any] */
    LinkRole role() const noexcept { return held.load (std::memory_order_acquire); }
    std::uint64_t token() const noexcept { return heldToken.load (std::memory_order_acquire); }

    const RoleHolderIdentity& identity() const noexcept { return self; }

    /** Whether the block holds a token for the other role. */
    bool isPeerPresent (const IpcSharedBlock& block) const noexcept;

private:
    bool tryRole (IpcSharedBlock& block, LinkRole role);
    void reapBoth (IpcSharedBlock& block);

    RoleHolderIdentity self;
    LivenessQuery liveness;
    std::atomic<LinkRole> held{LinkRole::unassigned};
    std::atomic<std::uint64_t> heldToken{0};
    std::uint32_t failures = 0;
};

}
