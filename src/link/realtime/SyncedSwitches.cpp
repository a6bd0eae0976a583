#include "link/realtime/SyncedSwitches.h"

#include "support/Generation.h"

namespace Brennick
{

struct SyncedSwitches::Block
{
    std::int64_t position;
    std::int64_t end; ///< the position after the block
    std::int64_t blockSize;
    const SwitchPairing& pairing;
    const PeerSwitchPart* peer; ///< the peer's part when it matches this pairing
};

namespace
{
std::uint32_t nextGeneration (std::uint32_t generation) noexcept
{
    const auto next = generation + 1;
    return next != 0 ? next : 1;
}

/** `a` comes before `b`: the newer generation, or role 1 between equal ones. */
bool precedes (const SwitchSchedule& a, const SwitchSchedule& b) noexcept
{
    if (a.generation != 0 && b.generation != 0 && Generation::isNewer (a.generation, b.generation))
        return true;
    return a.generation == b.generation && a.schedulingRole < b.schedulingRole;
}
}

void SyncedSwitches::reset (const SwitchValues& desired) noexcept
{
    agreedValues = desired;
    peerChanged = {};
    peerValues = {};
    clearSchedule();
    retries = 0;
    backingOff = false;
    backOffDeadlineMs = 0;
    peerSequenceAtCommit = 0;
    landed = {};
}

SwitchExchangeResult SyncedSwitches::exchange (const SwitchValues& local, std::int64_t position, int numSamples,
                                               int blockSize, const SwitchPairing& pairing) noexcept
{
    SwitchExchangeResult result;
    if (numSamples <= 0 || blockSize <= 0 || (pairing.role != 1 && pairing.role != 2))
    {
        result.values = local;
        return result;
    }
    if (! pairing.blockTaken || pairing.pairing.pairingId == 0)
    {
        result.values = agreedValues;
        return result;
    }

    const bool peerMatches = pairing.peer && pairing.peer->belongs && pairing.peer->pairing == pairing.pairing;
    const Block block{position, position + numSamples, blockSize, pairing, peerMatches ? &*pairing.peer : nullptr};
    changed = false;

    for (std::size_t i = 0; i < bypassFlagKinds; ++i)
        if (peerChanged[i] && local[i] == peerValues[i])
            peerChanged[i] = false;

    if (isIdle (local, block) || backOffHolds (local, block))
    {
        result.values = agreedValues;
        return result;
    }

    const bool ownValid = isValid (own, block);
    const bool peerUsable = peerIsUsable (block, ownValid);
    scheduleLocalChange (local, block, ownValid, peerUsable);
    adoptWinner (block, peerIsUsable (block, isValid (own, block)));
    commitWhenAgreed (block, peerIsUsable (block, isValid (own, block)));
    result.values = agreedValues;
    land (block, result);
    if (! result.lands() && expire (block))
        result.values = agreedValues;
    result.publish = changed;
    return result;
}

/** Nothing to schedule, adopt, commit, land or expire: no schedule of its own, no back-off, every switch as
    agreed, and no peer schedule that could be taken. The steps that follow would change nothing. */
bool SyncedSwitches::isIdle (const SwitchValues& local, const Block& block) const noexcept
{
    return own.generation == 0 && ! backingOff && local == agreedValues &&
           (block.peer == nullptr || block.peer->schedule.generation == 0);
}

/** A schedule that both instances would take: whole, in range, eight blocks wide and made for this pairing. */
bool SyncedSwitches::isValid (const SwitchSchedule& schedule, const Block& block) const noexcept
{
    if (schedule.generation == 0 || schedule.index >= bypassFlagKinds || schedule.value > 1 ||
        (schedule.schedulingRole != 1 && schedule.schedulingRole != 2) || schedule.start < 0 ||
        schedule.end < schedule.start)
        return false;
    if (schedule.window < SwitchSchedule::minimumWindowBlocks || schedule.window > SwitchSchedule::windowBlocks)
        return false;
    if (schedule.checksum != scheduleChecksum (schedule, block.pairing.pairing))
        return false;
    const auto span = static_cast<std::uint64_t> (schedule.end) - static_cast<std::uint64_t> (schedule.start);
    const auto expectedSpan =
        static_cast<std::uint64_t> (block.blockSize) * (SwitchSchedule::windowBlocks - SwitchSchedule::leadBlocks);
    return schedule.window == SwitchSchedule::windowBlocks && span == expectedSpan;
}

/** While backing off after two missed landings, a switch that still shows the missed value changes nothing. */
bool SyncedSwitches::backOffHolds (const SwitchValues& local, const Block& block) noexcept
{
    if (! backingOff)
        return false;
    const bool beforeDeadline = backOffDeadlineMs == 0 || block.pairing.nowMs < backOffDeadlineMs;
    if (beforeDeadline && own.index < bypassFlagKinds && local[own.index] == (own.value != 0))
        return true;
    backingOff = false;
    backOffDeadlineMs = 0;
    retries = 0;
    clearSchedule();
    changed = true;
    return false;
}

bool SyncedSwitches::peerIsUsable (const Block& block, bool ownValid) const noexcept
{
    if (block.peer == nullptr || ! isValid (block.peer->schedule, block))
        return false;
    const auto& theirs = block.peer->schedule;
    // A schedule that has landed here stays in the peer's part until its next block: it is not a new one.
    if (theirs.isSameAs (landed))
        return false;
    return ownValid || own.generation == 0 || Generation::isNewer (theirs.generation, own.generation);
}

void SyncedSwitches::scheduleLocalChange (const SwitchValues& local, const Block& block, bool ownValid,
                                          bool peerUsable) noexcept
{
    auto reference = agreedValues;
    if (ownValid)
    {
        if (own.isCommitted())
            return;
        reference[own.index] = own.value != 0;
    }
    for (std::uint32_t i = 0; i < bypassFlagKinds; ++i)
    {
        if (local[i] == reference[i] || (peerChanged[i] && local[i] != peerValues[i]))
            continue;
        auto base = own.generation != 0 ? own.generation : lastGeneration;
        if (peerUsable && base != 0 && Generation::isNewer (block.peer->schedule.generation, base))
            base = block.peer->schedule.generation;
        makeSchedule (i, local[i], nextGeneration (base), block);
        retries = 0;
        return;
    }
}

void SyncedSwitches::adoptWinner (const Block& block, bool peerUsable) noexcept
{
    const bool ownValid = isValid (own, block);
    const SwitchSchedule* winner = nullptr;
    if (peerUsable && (! ownValid || precedes (block.peer->schedule, own)))
        winner = &block.peer->schedule;
    else if (ownValid)
        winner = &own;
    if (winner == nullptr)
        return;

    if (winner != &own && ! winner->isSameAs (own))
    {
        const auto acknowledged = *winner;
        own = acknowledged;
        own.committedGeneration = 0;
        own.committedLanding = -1;
        lastGeneration = own.generation;
        if (static_cast<int> (own.schedulingRole) != block.pairing.role && own.index < bypassFlagKinds)
        {
            peerChanged[own.index] = true;
            peerValues[own.index] = own.value != 0;
        }
        changed = true;
    }
    if (own.acknowledgedGeneration != own.generation || own.acknowledgedChecksum != own.checksum)
    {
        own.acknowledgedGeneration = own.generation;
        own.acknowledgedChecksum = own.checksum;
        changed = true;
    }
}

/** Both have the same schedule and the peer has taken it: committed once the peer has committed it too, or while
    its landing is still ahead and the peer has written its part since the last commit. */
void SyncedSwitches::commitWhenAgreed (const Block& block, bool peerUsable) noexcept
{
    if (! peerUsable || own.isCommitted())
        return;
    const auto& theirs = block.peer->schedule;
    if (! theirs.isSameAs (own) || theirs.acknowledgedGeneration != own.generation ||
        theirs.acknowledgedChecksum != own.checksum)
        return;
    const bool peerCommitted = theirs.committedGeneration == own.generation && theirs.committedLanding == own.start;
    const bool peerRewrote = own.start >= block.end && block.peer->sequence != peerSequenceAtCommit;
    if (! (peerCommitted || peerRewrote) || own.start < block.position)
        return;

    own.committedGeneration = own.generation;
    own.committedLanding = own.start;
    retries = 0;
    backingOff = false;
    backOffDeadlineMs = 0;
    peerSequenceAtCommit = block.peer->sequence;
    changed = true;
}

/** A committed schedule lands at its start: behind the block at once, inside it at its offset. */
void SyncedSwitches::land (const Block& block, SwitchExchangeResult& result) noexcept
{
    if (! isValid (own, block) || ! own.isCommitted() || own.start >= block.end)
        return;
    const bool value = own.value != 0;
    landed = own;
    if (own.start < block.position)
    {
        agreedValues[own.index] = value;
        result.values[own.index] = value;
        clearSchedule();
        changed = true;
        return;
    }
    result.landingOffset = static_cast<std::int32_t> (own.start - block.position);
    result.index = static_cast<std::uint8_t> (own.index);
    result.value = value;
    agreedValues[own.index] = value;
}

/** An uncommitted schedule whose landing has come: made again once, then a second's back-off. True when the
    back-off began. */
bool SyncedSwitches::expire (const Block& block) noexcept
{
    if (! isValid (own, block) || own.isCommitted() || own.start >= block.end)
        return false;
    if (++retries >= 2)
    {
        backingOff = true;
        backOffDeadlineMs = block.pairing.nowMs + backOffMs;
        peerChanged = {};
        changed = true;
        return true;
    }
    makeSchedule (own.index, own.value != 0, nextGeneration (own.generation), block);
    return false;
}

void SyncedSwitches::makeSchedule (std::uint32_t index, bool value, std::uint32_t generation,
                                   const Block& block) noexcept
{
    own = {};
    own.generation = generation;
    own.index = index;
    own.value = value ? 1 : 0;
    own.acknowledgedGeneration = generation;
    own.window = SwitchSchedule::windowBlocks;
    own.start = block.end + SwitchSchedule::leadBlocks * block.blockSize;
    own.end = block.end + SwitchSchedule::windowBlocks * block.blockSize;
    own.schedulingRole = static_cast<std::uint32_t> (block.pairing.role);
    own.checksum = scheduleChecksum (own, block.pairing.pairing);
    own.acknowledgedChecksum = own.checksum;
    lastGeneration = generation;
    changed = true;
}

void SyncedSwitches::clearSchedule() noexcept
{
    own = {};
}

}
