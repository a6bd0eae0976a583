/*
 * Guards the live set with a sequence word, odd while owned and even while free, and an open id
 * that names the transaction. Opening takes the id, then the sequence, and keeps a copy of the
 * values; committing takes the commit flag, settles the recall and closes. A barrier commit leaves
 * a request instead, which is applied once the sequence stands at the value written at closing. A
 * full commit can own the same sequence word without an id, through a claim and its release.
 */
#include "engine/RecallTransactions.h"

namespace Brennick
{
namespace
{
constexpr std::uint32_t lastSequenceBeforeWrap = 0xFFFFFFFCu;

std::uint32_t nextOdd (std::uint32_t even) noexcept
{
    // Wrapping early keeps the release value, odd + 1, from reaching 0: 0xFFFFFFFA gives
    // 0xFFFFFFFB, released as 0xFFFFFFFC, and the next odd value is 1.
    return even >= lastSequenceBeforeWrap ? 1u : even + 1u;
}
}

RecallTransactions::Token RecallTransactions::begin (const ParameterSnapshot& current) noexcept
{
    if (commitFlag.load (std::memory_order_acquire) != 0)
        return 0;
    std::uint32_t id = idCounter.fetch_add (1, std::memory_order_acq_rel) + 1;
    if (id == 0)
        id = idCounter.fetch_add (1, std::memory_order_acq_rel) + 1;

    std::uint32_t vacant = 0;
    if (! openId.compare_exchange_strong (vacant, id, std::memory_order_acq_rel))
        return 0;

    std::uint32_t even = sequence.load (std::memory_order_acquire);
    const std::uint32_t odd = nextOdd (even);
    if ((even & 1u) != 0 || ! sequence.compare_exchange_strong (even, odd, std::memory_order_acq_rel))
    {
        // `claimLiveSet` can own the sequence while the open id is vacant. The id must then be
        // given back, or every later `begin` would fail.
        std::uint32_t mine = id;
        openId.compare_exchange_strong (mine, 0, std::memory_order_acq_rel);
        return 0;
    }

    snapshot = current;
    snapshotOwner.store (id, std::memory_order_release);
    pendingCommitId.store (id, std::memory_order_release);
    parameterSets.markRecall (RecallKind::presetOrTransaction);
    return static_cast<Token> (id) | (static_cast<Token> (odd) << 32);
}

/** The token names the open transaction and the live-set word it took. */
bool RecallTransactions::holds (Token token) const noexcept
{
    const auto id = idOf (token);
    const auto odd = sequenceOf (token);
    return id != 0 && odd != 0 && (odd & 1u) != 0 && id == openId.load (std::memory_order_acquire) &&
           odd == sequence.load (std::memory_order_acquire);
}

bool RecallTransactions::takeCommitFlag (Token token) noexcept
{
    if (! holds (token))
        return false;
    std::uint32_t free = 0;
    if (! commitFlag.compare_exchange_strong (free, 1, std::memory_order_acq_rel))
        return false;
    // Another committer may have closed this transaction between the first check and the swap, so
    // the token is checked again under the flag. On true the flag stays set until
    // `closeTransaction` clears it.
    if (holds (token))
        return true;
    commitFlag.store (0, std::memory_order_release);
    return false;
}

void RecallTransactions::holdRecall (double nowMs) noexcept
{
    // The deadline goes first, so that a reader who sees the flag raised here also sees its
    // deadline.
    holdDeadlineMs.store (nowMs + holdMs, std::memory_order_release);
    holdFlag.store (true, std::memory_order_release);
    parameterSets.markRecall (RecallKind::presetOrTransaction);
}

void RecallTransactions::clearHold() noexcept
{
    holdFlag.store (false, std::memory_order_release);
    holdDeadlineMs.store (0.0, std::memory_order_release);
}

/** Releases the live set and the open id; a lost race on the id leaves the recall held. */
bool RecallTransactions::closeTransaction (Token token, double nowMs) noexcept
{
    sequence.store (sequenceOf (token) + 1u, std::memory_order_release);
    snapshotOwner.store (0, std::memory_order_release);
    std::uint32_t mine = idOf (token);
    const bool closed = openId.compare_exchange_strong (mine, 0, std::memory_order_acq_rel);
    if (! closed)
        holdRecall (nowMs);
    // Cleared last, because `begin` refuses while it is set and so cannot start in the middle of a
    // closing.
    commitFlag.store (0, std::memory_order_release);
    return closed;
}

bool RecallTransactions::commit (Token token, bool verify, const ParameterSnapshot& current, double nowMs) noexcept
{
    if (! takeCommitFlag (token))
        return false;

    const auto id = idOf (token);
    bool confirmed = ! verify;
    if (! verify)
        holdRecall (nowMs);
    else if (snapshotOwner.load (std::memory_order_acquire) == id && current.sameWords (snapshot))
    {
        clearHold();
        parameterSets.clearRecall();
        std::uint32_t mine = id;
        confirmed = pendingCommitId.compare_exchange_strong (mine, 0, std::memory_order_acq_rel);
        if (! confirmed)
            holdRecall (nowMs);
    }
    else
        holdRecall (nowMs);

    // The closing stands first in the expression so that it runs even when the check failed.
    // Changed values therefore answer false, yet the transaction has ended and the recall is held.
    return closeTransaction (token, nowMs) && confirmed;
}

bool RecallTransactions::commitAtBarrier (Token token, double nowMs) noexcept
{
    if (! takeCommitFlag (token))
        return false;
    // Id 3 opened at sequence 5 requests {3, 6}. `closeTransaction` stores that 6, so
    // `applyBarrierCommit` finds nothing due before the release.
    barrierRequest.store (static_cast<std::uint64_t> (idOf (token)) |
                              (static_cast<std::uint64_t> (sequenceOf (token) + 1u) << 32),
                          std::memory_order_release);
    clearHold();
    // The transaction is still open here, so this post leaves the recall mark as it is.
    postPendingChange (0, 0, nowMs);
    return closeTransaction (token, nowMs);
}

PendingChange::Token RecallTransactions::postPendingChange (std::uint32_t id, std::uint32_t flags,
                                                            double nowMs) noexcept
{
    if (flags != 0)
    {
        if (! transactionOpen() && ! holdActive (nowMs))
            parameterSets.clearRecall();
    }
    else if (parameterSets.recallKind() == RecallKind::hostRestore && ! transactionOpen())
        clearHold();
    return pendingChange.post (id, flags);
}

void RecallTransactions::noteRecallWrite (RecallWriteSource source) noexcept
{
    if (source == RecallWriteSource::other)
        return;
    auto kind = parameterSets.recallKind();
    // An A/B write inside a transaction keeps the current kind: `applyBarrierCommit` acts only on
    // `presetOrTransaction`, and `abLoad` would keep it from completing.
    if (kind != RecallKind::hostRestore)
    {
        if (source == RecallWriteSource::presetLoad)
            kind = RecallKind::presetOrTransaction;
        else if (! transactionOpen())
            kind = RecallKind::abLoad;
    }
    parameterSets.markRecall (kind);
}

bool RecallTransactions::holdActive (double nowMs) noexcept
{
    if (! holdFlag.load (std::memory_order_acquire))
        return false;
    // A hold raised at 1000 ms is active at 2999 ms and ends at 3000 ms, on the first call that
    // looks.
    if (nowMs < holdDeadlineMs.load (std::memory_order_acquire))
        return true;
    clearHold();
    return false;
}

bool RecallTransactions::liveSetFrozen (std::uint32_t before, double nowMs) noexcept
{
    const auto after = sequence.load (std::memory_order_acquire);
    // Evaluated before the return, so that an expired hold is cleared even when an earlier term
    // decides. Sequence 2 before and 4 after still counts as frozen: a transaction came and went
    // during the read.
    const bool hold = holdActive (nowMs);
    return after != before || (after & 1u) != 0 || transactionOpen() || hold;
}

void RecallTransactions::applyBarrierCommit() noexcept
{
    const auto request = barrierRequest.load (std::memory_order_acquire);
    const auto requestId = static_cast<std::uint32_t> (request);
    const auto releasedAt = static_cast<std::uint32_t> (request >> 32);
    const bool due = request != 0 && request != lastAppliedBarrierRequest && ! transactionOpen() &&
                     releasedAt == sequence.load (std::memory_order_acquire) && parameterSets.recallPending() &&
                     parameterSets.recallKind() == RecallKind::presetOrTransaction;
    if (! due)
        return;

    parameterSets.clearRecall();
    std::uint32_t expected = requestId;
    const bool cleared = pendingCommitId.compare_exchange_strong (expected, 0, std::memory_order_acq_rel);
    // A failed swap leaves the id it found in `expected`. A different id means this request is
    // superseded: it is not tried again, and the recall mark is raised once more below.
    if (cleared || expected != requestId)
        lastAppliedBarrierRequest = request;
    if (! cleared)
        parameterSets.markRecall (RecallKind::presetOrTransaction);
}

// Call `releaseLiveSet` only after a true answer, since it stores the sequence without checking
// who owns it.
bool RecallTransactions::claimLiveSet() noexcept
{
    std::uint32_t even = sequence.load (std::memory_order_acquire);
    if ((even & 1u) != 0 || transactionOpen())
        return false;
    claimedSequence = nextOdd (even);
    return sequence.compare_exchange_strong (even, claimedSequence, std::memory_order_acq_rel);
}

void RecallTransactions::releaseLiveSet() noexcept
{
    sequence.store (claimedSequence + 1u, std::memory_order_release);
}

void RecallTransactions::clearHoldUnlessOpen() noexcept
{
    if (! transactionOpen())
        clearHold();
}

void RecallTransactions::clearPendingCommit (std::uint32_t id) noexcept
{
    // A failed swap writes only to the local `id`, so the pending id of a newer transaction
    // survives.
    pendingCommitId.compare_exchange_strong (id, 0, std::memory_order_acq_rel);
}

}
