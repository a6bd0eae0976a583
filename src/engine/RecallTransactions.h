#pragma once

#include "engine/ParameterSets.h"
#include "engine/PendingChange.h"

#include <atomic>
#include <cstdint>

/** The brackets the message thread puts around a preset or A/B recall: a transaction freezes the live set while
    its writes land, and afterwards either holds it for 2000 ms (released, or the values moved) or asks the audio
    thread to commit it at its next block (`commitAtBarrier`). The recall marks of the parameter sets and the
    pending-change token tell the block path what is under way.

    [message] `begin`, `commit`, `commitAtBarrier`; [any] `postPendingChange`, `noteRecallWrite`;
    [audio] `liveSetFrozen`, `applyBarrierCommit`. Lock-free: the open id, the pending-commit id and the commit
    flag change only by compare-and-swap, and a second committer fails rather than waits. */
namespace Brennick
{

enum class RecallWriteSource : std::uint8_t
{
    other,
    presetLoad,
    abLoad,
};

class RecallTransactions
{
public:
    using Token = std::uint64_t;

    static constexpr double holdMs = 2000.0;

    RecallTransactions (ParameterSets& sets, PendingChange& pending) noexcept
        : parameterSets (sets)
        , pendingChange (pending)
    {
    }

    /** Opens a transaction over the values `current`; the token carries its id (bits 0-31) and the odd live-set
        sequence value (bits 32-63). 0 when another is open or a commit is running. */
    Token begin (const ParameterSnapshot& current) noexcept;
    /** Ends a transaction. Without `verify` the recall is held for 2000 ms; with it the hold is lifted when the
        parameters are still `current == begin's values`. False for a stale token or a lost race. */
    bool commit (Token token, bool verify, const ParameterSnapshot& current, double nowMs) noexcept;
    /** Ends a transaction by asking the audio thread to clear the recall at its next block. */
    bool commitAtBarrier (Token token, double nowMs) noexcept;

    /** A bulk change to land: with flags, a recall that no transaction or hold keeps ends; without, a host
        restore's hold ends. Answers the token posted. */
    PendingChange::Token postPendingChange (std::uint32_t id, std::uint32_t flags, double nowMs) noexcept;
    /** A parameter written by a preset or A/B load marks the recall, unless a host restore already owns it. */
    void noteRecallWrite (RecallWriteSource source) noexcept;

    /** The live-set sequence word, read before the block reads its values. */
    std::uint32_t liveSequence() const noexcept { return sequence.load (std::memory_order_acquire); }
    /** The live set must stay as it is: the word moved since `before` or is odd, a transaction is open, or the
        hold has not yet run out (an expired hold clears itself). */
    bool liveSetFrozen (std::uint32_t before, double nowMs) noexcept;
    /** Completes a `commitAtBarrier` once the live set is free again. */
    void applyBarrierCommit() noexcept;

    /** Takes the live set for a full commit, so that no transaction opens under it; false when one holds it.
        [audio, or `prepareToPlay`] */
    bool claimLiveSet() noexcept;
    void releaseLiveSet() noexcept;

    bool holdActive (double nowMs) noexcept;
    /** From `prepareToPlay`: the hold ends unless a transaction is still open. */
    void clearHoldUnlessOpen() noexcept;
    bool transactionOpen() const noexcept { return openId.load (std::memory_order_acquire) != 0; }
    /** Clears the pending-commit id when it is still `id` (the barrier re-landed that recall). */
    void clearPendingCommit (std::uint32_t id) noexcept;

private:
    bool holds (Token token) const noexcept;
    bool takeCommitFlag (Token token) noexcept;
    void holdRecall (double nowMs) noexcept;
    void clearHold() noexcept;
    bool closeTransaction (Token token, double nowMs) noexcept;

    static std::uint32_t idOf (Token token) noexcept { return static_cast<std::uint32_t> (token); }
    static std::uint32_t sequenceOf (Token token) noexcept { return static_cast<std::uint32_t> (token >> 32); }

    ParameterSets& parameterSets;
    PendingChange& pendingChange;

    std::atomic<std::uint32_t> sequence{0}; ///< odd while a transaction owns the live set
    std::atomic<std::uint32_t> idCounter{0};
    std::atomic<std::uint32_t> openId{0};
    std::atomic<std::uint32_t> commitFlag{0};
    std::atomic<std::uint32_t> snapshotOwner{0};
    std::atomic<std::uint32_t> pendingCommitId{0};
    ParameterSnapshot snapshot; ///< written by the opener, read by the committer of the same id
    /** {id, the sequence value that releases the live set}, as `id | value << 32`; 0 none. */
    std::atomic<std::uint64_t> barrierRequest{0};
    std::uint64_t lastAppliedBarrierRequest = 0; ///< [audio]
    std::uint32_t claimedSequence = 0;
    std::atomic<bool> holdFlag{false};
    std::atomic<double> holdDeadlineMs{0.0};
};

}
