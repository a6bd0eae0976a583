/*
 * Carries bypass flag changes and synced switch values between the coordinator and its helpers,
 * using the shared block when one is leased and local state otherwise. Publishing stamps a change
 * with a timeline position, and reading asks for what falls due within a run of samples. Flushing
 * first settles whether the block's recall has landed, then passes that answer on with the waiting
 * changes. Clearing ownership starts a new epoch, which also outdates the recall landings cached
 * under the old one.
 */
#include "link/IpcCoordinator.h"

#include "link/realtime/LaneRecord.h"
#include "support/EnvToggles.h"

#include <algorithm>

using namespace Brennick;

namespace
{
bool holdsRole (LinkRole role) noexcept
{
    return role == LinkRole::in || role == LinkRole::out;
}

}

void IpcCoordinator::publishBypassChange (BypassFlagKind kind, bool value, std::int64_t position) noexcept
{
    // A negative position stands for the current timeline position.
    if (position < 0)
        position = timelinePosition();
    // Linked: connected, a block attached and a role held.
    const BlockLease lease (blocks);
    if (lease && connectionState() == Enums::ConnectionState::Connected && holdsRole (role()))
        bypassFlags.publishShared (*lease, kind, value, position + leadSamples (LaneLead::bypassFlagMinimum));
    else
        bypassFlags.publishLocal (kind, value, position);
}

DueBypassChanges IpcCoordinator::readBypassFlagChanges (std::int64_t position, int numSamples,
                                                        std::uint32_t expected) noexcept
{
    const BlockLease lease (blocks);
    DueBypassChanges changes;
    // A kind with no change to report yields a default DueBypassChange, so the result has a
    // defined entry for each kind.
    for (std::size_t kind = 0; kind < bypassFlagKinds; ++kind)
        changes[kind] =
            bypassFlags.readChange (lease.get(), static_cast<BypassFlagKind> (kind), position, numSamples, expected)
                .value_or (DueBypassChange{});
    return changes;
}

bool IpcCoordinator::hasPendingBypassChange (BypassFlagKind kind, std::uint32_t generation) noexcept
{
    const BlockLease lease (blocks);
    BypassFlags::PendingWindow window;
    window.currentPosition = timelinePosition();
    window.flagLead = leadSamples (LaneLead::bypassFlagMinimum);
    window.acceptOlder = EnvToggles::t297Acceptolder();
    return bypassFlags.hasPending (lease.get(), kind, generation, window);
}

void IpcCoordinator::flushPendingBypassChanges (std::uint32_t expected, std::int64_t position, int numSamples) noexcept
{
    const BlockLease lease (blocks);
    if (! lease || ! holdsRole (role()) || numSamples < 1 ||
        lease->header.layoutVersion.load (std::memory_order_acquire) != SharedBlock::layoutVersion)
        return;
    const auto read = readRecallGeneration (*lease);
    if (! read)
        return;
    const auto recall = static_cast<std::uint32_t> (*read);
    // The landing is refreshed before isRecallLanded consults the cache. Both calls come before
    // the test for pending records, so the landing state keeps up even in blocks with nothing to
    // flush.
    refreshRecallLanding (recall);
    const bool landed = isRecallLanded (recall, recall, expected, position);
    if (! bypassFlags.hasPendingRecords())
        return;
    bypassFlags.flushPending (*lease, recall, position + numSamples + leadSamples (LaneLead::bypassFlagMinimum),
                              landed);
}

void IpcCoordinator::clearLaneOwnership() noexcept
{
    // The new epoch is begun first because its value is what the pending records are emptied with.
    // The generations are then zeroed, and 0 means no recall to the landing checks.
    bypassFlags.emptyPending (laneTable.pendingCounters().beginEpoch());
    bypassFlags.armedRecallGeneration.store (0, std::memory_order_release);
    bypassFlags.localRecallGeneration.store (0, std::memory_order_release);
    const BlockLease lease (blocks);
    bypassFlags.clearSlots (lease.get());
}

SwitchExchangeResult IpcCoordinator::exchangeSyncedSwitches (const SwitchValues& local, std::int64_t position,
                                                             int numSamples, int blockSize) noexcept
{
    // A changed reset generation reloads the switches from the desired values before this block's
    // exchange, once per change. Later calls see the same number and leave the switches alone.
    if (const auto reset = pairExchange.resetGeneration(); reset != switchesResetGeneration)
    {
        switchesResetGeneration = reset;
        switches.reset (pairExchange.desiredSwitches());
    }
    SwitchPairing block;
    block.pairing = pairExchange.heldPairing();
    // A pairing id of 0 means that no block is taken.
    block.blockTaken = block.pairing.pairingId != 0;
    block.role = static_cast<int> (role());
    block.peer = pairExchange.readPeerSwitchPart();
    block.nowMs = clock.nowMs();
    const auto result = switches.exchange (local, position, numSamples, blockSize, block);
    if (result.publish)
        pairExchange.publishSwitchSchedule (switches.schedule());
    return result;
}

bool IpcCoordinator::FlagRecallLandings::isRecallLanded (std::int32_t generation, std::int32_t blockRecall,
                                                         std::int32_t lastLanded, std::int64_t blockStart) noexcept
{
    return coordinator.isRecallLanded (static_cast<std::uint32_t> (generation),
                                       static_cast<std::uint32_t> (blockRecall),
                                       static_cast<std::uint32_t> (lastLanded), blockStart);
}
