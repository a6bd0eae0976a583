#include "link/IpcCoordinator.h"

#include "link/realtime/RecallGeneration.h"
#include "support/EnvToggles.h"

#include <algorithm>

using namespace Brennick;

namespace
{
/** The bypass flags land this far ahead at least. */
constexpr std::int64_t flagLeadMinimum = 512;

bool holdsRole (LinkRole role) noexcept
{
    return role == LinkRole::in || role == LinkRole::out;
}

/** The extra lead some hosts need: a few blocks, at most a few milliseconds. 0 unless switched on. */
std::int64_t extraLeadSamples (std::int64_t blockSize, std::int64_t sampleRate) noexcept
{
    if (! EnvToggles::t248Lead() || sampleRate == 0)
        return 0;
    return std::min (blockSize * EnvToggles::t255Leadblocks(), sampleRate * EnvToggles::t255Leadus() / 1000000);
}
}

std::int64_t IpcCoordinator::leadSamples (std::int64_t minimum) const noexcept
{
    const auto blockSize = static_cast<std::int64_t> (blockSizeSamples.load (std::memory_order_relaxed));
    const auto sampleRate = static_cast<std::int64_t> (sampleRateHz.load (std::memory_order_relaxed));
    return std::max ({minimum, 2 * blockSize, extraLeadSamples (blockSize, sampleRate)});
}

void IpcCoordinator::publishBypassChange (BypassFlagKind kind, bool value, std::int64_t position) noexcept
{
    if (position < 0)
        position = timelinePosition();
    // Linked: connected, a block attached and a role held.
    const BlockLease lease (blocks);
    if (lease && connectionState() == Enums::ConnectionState::Connected && holdsRole (role()))
        bypassFlags.publishShared (*lease, kind, value, position + leadSamples (flagLeadMinimum));
    else
        bypassFlags.publishLocal (kind, value, position);
}

std::optional<DueBypassChange> IpcCoordinator::readBypassFlagChange (BypassFlagKind kind, std::int64_t position,
                                                                     int numSamples, std::uint32_t expected) noexcept
{
    const BlockLease lease (blocks);
    return bypassFlags.readChange (lease.get(), kind, position, numSamples, expected);
}

bool IpcCoordinator::hasPendingBypassChange (BypassFlagKind kind, std::uint32_t generation) noexcept
{
    const BlockLease lease (blocks);
    BypassFlags::PendingWindow window;
    window.currentPosition = timelinePosition();
    window.flagLead = leadSamples (flagLeadMinimum);
    window.acceptOlder = EnvToggles::t297Acceptolder();
    return bypassFlags.hasPending (lease.get(), kind, generation, window);
}

void IpcCoordinator::flushPendingBypassChanges (std::uint32_t expected, std::int64_t position, int numSamples) noexcept
{
    const BlockLease lease (blocks);
    if (! lease || ! holdsRole (role()) || numSamples < 1 ||
        lease->header.layoutVersion.load (std::memory_order_acquire) != SharedBlock::layoutVersion)
        return;
    const auto recall = readRecallGeneration (*lease);
    if (! recall)
        return;
    refreshRecallLanding (*recall);
    const bool landed = isRecallLanded (*recall, *recall, expected, position);
    bypassFlags.flushPending (*lease, *recall, position + numSamples + leadSamples (flagLeadMinimum), landed);
}

void IpcCoordinator::clearLaneOwnership() noexcept
{
    bypassFlags.emptyPending (pendingEpoch.begin());
    bypassFlags.armedRecallGeneration.store (0, std::memory_order_release);
    bypassFlags.localRecallGeneration.store (0, std::memory_order_release);
    const BlockLease lease (blocks);
    bypassFlags.clearSlots (lease.get());
}

std::uint32_t IpcCoordinator::currentRecallGeneration (std::uint32_t generation) noexcept
{
    const BlockLease lease (blocks);
    if (! lease || ! holdsRole (role()) ||
        lease->header.layoutVersion.load (std::memory_order_acquire) != SharedBlock::layoutVersion)
        return generation;
    const auto recall = readRecallGeneration (*lease);
    if (! recall || *recall == 0)
        return generation;
    return generation == 0 || isNewerGeneration (*recall, generation) ? *recall : generation;
}

SwitchExchangeResult IpcCoordinator::exchangeSyncedSwitches (const SwitchValues& local, std::int64_t position,
                                                             int numSamples, int blockSize,
                                                             const SwitchPairing& pairing) noexcept
{
    SwitchPairing block = pairing;
    block.role = static_cast<int> (role());
    block.nowMs = clock.nowMs();
    return switches.exchange (local, position, numSamples, blockSize, block);
}
