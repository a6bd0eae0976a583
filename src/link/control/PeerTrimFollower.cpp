/*
 * Reads both trims with the peer's generations as one consistent set, and records those that
 * neither a newer local edit nor a gesture overrules. The same two checks run again when a record
 * is asked for, since an edit or gesture can begin after it was made.
 */
#include "link/control/PeerTrimFollower.h"

#include "link/control/PeerValues.h"

namespace Brennick
{

void PeerTrimFollower::readPeerTrim (const IpcSharedBlock& block, std::size_t peerIndex) noexcept
{
    const auto& word = block.header.mainSequence;
    const auto& status = block.roleStatus[peerIndex];
    for (int attempt = 0; attempt < readAttempts; ++attempt)
    {
        auto before = word.load (std::memory_order_acquire);
        for (int load = 1; (before & 1u) != 0 && load < evenWordLoads; ++load)
            before = word.load (std::memory_order_acquire);
        // An odd word means a write is under way; if it stays odd, the records remain as they were
        // until the next call.
        if ((before & 1u) != 0)
            return;

        const auto trim = block.header.trim.load (std::memory_order_relaxed);
        const auto remTrim = block.header.remTrim.load (std::memory_order_relaxed);
        const auto trimGeneration = status.trimGeneration.load (std::memory_order_relaxed);
        const auto remTrimGeneration = status.remTrimGeneration.load (std::memory_order_relaxed);
        // Keeps the four loads above ahead of the second look at the word; otherwise a torn set
        // could pass the comparison.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (word.load (std::memory_order_relaxed) == before)
        {
            offer (Param::trim, trim, trimGeneration);
            offer (Param::remTrim, remTrim, remTrimGeneration);
            return;
        }
    }
}

bool PeerTrimFollower::localWins (Param trim, Generation::Value peerGeneration) const noexcept
{
    const auto local = journal.slotGeneration (info (trim).journalSlot);
    // A tie goes to the local side: local 7 beats peer 7 but yields to peer 8.
    return local != Generation::none && local >= peerGeneration;
}

void PeerTrimFollower::offer (Param trim, float peerValueDb, Generation::Value peerGeneration) noexcept
{
    const auto value = peerGainDb (peerValueDb);
    auto& record = records[indexOf (trim)];
    if (peerGeneration == Generation::none || ! value)
        return;
    // A new value under an unchanged generation still goes on to the checks.
    if (peerGeneration == record.generation && ! differs (*value, record.valueDb))
        return;
    if (localWins (trim, peerGeneration))
    {
        record.generation = peerGeneration;
        return;
    }
    // Nothing is recorded here, so the same offer is weighed afresh on a later read, once the
    // gesture and its grace are over.
    if (journal.isGestureProtected (trim, gestureGraceMs))
        return;
    record = {peerGeneration, *value};
}

std::optional<float> PeerTrimFollower::peerTrimDb (Param trim) const noexcept
{
    const auto& record = records[indexOf (trim)];
    // A local edit after the peer's takes a generation above it, and a held knob always wins.
    if (record.generation == Generation::none || localWins (trim, record.generation) ||
        journal.isGestureProtected (trim, gestureGraceMs))
        return std::nullopt;
    return record.valueDb;
}

}
