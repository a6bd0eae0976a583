/*
 * Settles which instance holds which of a block's two roles, by compare-and-swap on one 64-bit
 * token per role. A claim first reaps tokens whose process has ended, then tries to swap 0 for a
 * fresh token on one role and, failing that, on the other. The token joins process id and claim
 * count, so release and reaping can act on exactly the claim they read. The winner keeps role and
 * token in its own atomics, and a retry counts how long both roles stay taken.
 */
#include "link/control/RoleClaim.h"

#include "platform/Process.h"

namespace Brennick
{
namespace
{
constexpr std::uint64_t outRoleBit = std::uint64_t{1} << 63;
constexpr std::uint64_t processIdMask = 0xffffffffu;

/** A writer inside the main word stores a few dozen fields; one still inside after this many looks has died. */
constexpr int stuckMainWordLoads = 100000;

std::atomic<std::uint32_t> claimCounter{0};

// An odd word means that a writer entered and has not left; one step makes it even, so that
// readers no longer wait for it. A live writer's word is odd too while it writes, so this may run
// only for a holder known to be gone. If the word moves after the load, the swap fails and changes
// nothing.
void repairOdd (std::atomic<std::uint32_t>& word) noexcept
{
    auto seen = word.load (std::memory_order_acquire);
    if ((seen & 1u) != 0)
        word.compare_exchange_strong (seen, seen + 1, std::memory_order_acq_rel);
}

/** A dead writer's main word never moves again; a live one's does within microseconds. Only the unchanged odd
    value is moved on, so a live writer's word is left alone. */
void repairStuckMainWord (std::atomic<std::uint32_t>& word) noexcept
{
    auto seen = word.load (std::memory_order_acquire);
    if ((seen & 1u) == 0)
        return;
    for (int load = 0; load < stuckMainWordLoads; ++load)
        if (word.load (std::memory_order_acquire) != seen)
            return;
    // A word that stays at 7 for all the looks becomes 8. If it moves between the last look and
    // this line, the swap fails and the new value stands.
    word.compare_exchange_strong (seen, seen + 1, std::memory_order_acq_rel);
}

/** The words only `role` writes, each odd while it is inside. */
void repairRoleWords (IpcSharedBlock& block, LinkRole role) noexcept
{
    const auto index = static_cast<std::size_t> (roleIndex (role));
    repairOdd (block.blockExchange[index].status.sequence);
    repairOdd (block.blockExchange[index].params.sequence);
    repairOdd (block.roleStatus[index].peerMeterSequence);
    repairOdd (block.meterHold[index].sequence);
    repairOdd (block.meterEpochRecord[index].sequence);
}
}

RoleHolderIdentity RoleHolderIdentity::ofThisProcess() noexcept
{
    return of (Platform::currentProcessId());
}

RoleHolderIdentity RoleHolderIdentity::of (std::uint64_t processId) noexcept
{
    // An id of 0x80000000 would give 0, the value that marks a role without a holder, so it
    // becomes 1.
    const auto word = static_cast<std::uint32_t> (processId) & 0x7fffffffu;
    return {processId, word != 0 ? word : 1u};
}

std::uint64_t makeRoleToken (LinkRole role, std::uint64_t processId, std::uint32_t claimCount) noexcept
{
    // Process id 0x1234 with claim count 5 gives 0x0000000500001234 for `in` and
    // 0x8000000500001234 for `out`. Bit 31 of the count would land on the role bit, so `in` masks
    // it off, while for `out` that bit is set anyway.
    const auto id = processId & processIdMask;
    if (role == LinkRole::out)
        return (std::uint64_t{claimCount} << 32) | id | outRoleBit;
    return (std::uint64_t{claimCount & 0x7fffffffu} << 32) | id;
}

std::uint32_t nextClaimCount() noexcept
{
    // `fetch_add` returns the old value, hence the + 1. After 0xffffffff the sum wraps to 0, and
    // the second step gives 1.
    auto count = claimCounter.fetch_add (1, std::memory_order_acq_rel) + 1;
    if (count == 0)
        count = claimCounter.fetch_add (1, std::memory_order_acq_rel) + 1;
    return count;
}

bool isRoleHolderAlive (std::uint64_t token, LivenessQuery liveness) noexcept
{
    const auto processId = static_cast<std::uint32_t> (token & processIdMask);
    return token != 0 && processId != 0 && liveness (processId) != Platform::ProcessLiveness::gone;
}

bool reapDeadRoleHolder (IpcSharedBlock& block, LinkRole role, LivenessQuery liveness)
{
    const auto index = static_cast<std::size_t> (roleIndex (role));
    auto& tokenWord = block.header.roleToken[index];
    auto& processWord = block.header.processWord[index];

    auto token = tokenWord.load (std::memory_order_acquire);
    if (token == 0 && processWord.load (std::memory_order_acquire) == 0)
        return false;

    const auto processId = static_cast<std::uint32_t> (token & processIdMask);
    if (processId != 0 && liveness (processId) != Platform::ProcessLiveness::gone)
        return false;

    // The compare-and-swap picks the one reaper; a token that changed meanwhile belongs to somebody new.
    if (! tokenWord.compare_exchange_strong (token, 0, std::memory_order_acq_rel))
        return false;
    processWord.store (0, std::memory_order_release);
    // With a token of 0 there was only a leftover process word to clear: no role was freed, and no
    // holder left words to repair.
    if (token == 0)
        return false;

    repairRoleWords (block, role);
    repairStuckMainWord (block.header.mainSequence);
    return true;
}

RoleClaim::RoleClaim (RoleHolderIdentity identity, LivenessQuery query) noexcept
    : self (identity)
    , liveness (query)
{
}

LinkRole RoleClaim::claim (IpcSharedBlock& block, LinkRole preferred)
{
    forget();
    if (self.processWord == 0)
        return LinkRole::unassigned;

    reapBoth (block);
    // Anything but `out`, `unassigned` included, becomes `in`, so that `peerOf` is asked about a
    // real role.
    const auto first = preferred == LinkRole::out ? LinkRole::out : LinkRole::in;
    if (tryRole (block, first) || tryRole (block, peerOf (first)))
        return role();
    return LinkRole::unassigned;
}

// Unlike `claim`, this does not call `forget` first, so the failure count lives on from one tick
// to the next.
RoleClaim::Retry RoleClaim::retry (IpcSharedBlock& block, LinkRole first)
{
    reapBoth (block);
    first = first == LinkRole::out ? LinkRole::out : LinkRole::in;
    if (tryRole (block, first) || tryRole (block, peerOf (first)))
    {
        failures = 0;
        return Retry::won;
    }

    // The tokens are read again after both tries have failed. If one is 0 by now, a role has come
    // free in the meantime, so the run of failures ends and the count starts over.
    const bool bothHeld = block.header.roleToken[0].load (std::memory_order_acquire) != 0 &&
                          block.header.roleToken[1].load (std::memory_order_acquire) != 0;
    if (! bothHeld)
    {
        failures = 0;
        return Retry::lostRace;
    }
    // The count stops at the limit and so cannot overflow: failures 1 to 19 in a row give
    // `stillHeld`, the 20th and later ones `groupFull`.
    if (failures < failuresBeforeGroupFull)
        ++failures;
    return failures >= failuresBeforeGroupFull ? Retry::groupFull : Retry::stillHeld;
}

void RoleClaim::release (IpcSharedBlock* block) noexcept
{
    const auto current = role();
    auto token = heldToken.load (std::memory_order_relaxed);
    if (block != nullptr && current != LinkRole::unassigned && token != 0)
    {
        const auto index = static_cast<std::size_t> (roleIndex (current));
        auto& tokenWord = block->header.roleToken[index];
        // If this claim was reaped and the role taken again, the token differs and the new
        // holder's words are left alone.
        if (tokenWord.load (std::memory_order_acquire) == token)
        {
            // The process word goes first: once the token is 0 another instance may claim the role
            // and store its own process word, which a later clear would wipe out.
            block->header.processWord[index].store (0, std::memory_order_release);
            tokenWord.compare_exchange_strong (token, 0, std::memory_order_acq_rel);
        }
    }
    forget();
}

void RoleClaim::forget() noexcept
{
    held.store (LinkRole::unassigned, std::memory_order_release);
    heldToken.store (0, std::memory_order_release);
    failures = 0;
}

bool RoleClaim::isPeerPresent (const IpcSharedBlock& block) const noexcept
{
    const auto current = role();
    if (current == LinkRole::unassigned)
        return false;
    const auto peer = static_cast<std::size_t> (roleIndex (peerOf (current)));
    return block.header.roleToken[peer].load (std::memory_order_acquire) != 0;
}

bool RoleClaim::tryRole (IpcSharedBlock& block, LinkRole role)
{
    const auto index = static_cast<std::size_t> (roleIndex (role));
    const auto token = makeRoleToken (role, self.processId, nextClaimCount());
    std::uint64_t expected = 0;
    // The swap expects 0, so a role that is held stays with its holder.
    if (! block.header.roleToken[index].compare_exchange_strong (expected, token, std::memory_order_acq_rel))
        return false;
    block.header.processWord[index].store (self.processWord, std::memory_order_release);
    // The token is stored before the role, so a thread that sees the new role through `role()`
    // finds its token in place as well.
    heldToken.store (token, std::memory_order_release);
    held.store (role, std::memory_order_release);
    return true;
}

void RoleClaim::reapPeer (IpcSharedBlock& block)
{
    if (const auto current = role(); current != LinkRole::unassigned)
        reapDeadRoleHolder (block, peerOf (current), liveness);
}

void RoleClaim::reapBoth (IpcSharedBlock& block)
{
    reapDeadRoleHolder (block, LinkRole::in, liveness);
    reapDeadRoleHolder (block, LinkRole::out, liveness);
}

}
