#pragma once

#include "link/block/BlockExchangeRecord.h"

#include <cstdint>

namespace Brennick
{

/** A change of one bypass switch that the two instances of a paired block agree to land at `start`: made by one
    instance in its `BlockParams`, acknowledged by the other in its own, committed by both. A plain copy of the
    schedule fields; an empty schedule has generation 0 and positions -1. */
struct SwitchSchedule
{
    static constexpr std::uint32_t windowBlocks = 8; ///< between `start` and `end`: 6 blocks, 2 lead
    static constexpr std::uint32_t leadBlocks = 2;   ///< `start` lies this many blocks after the block
    static constexpr std::uint32_t minimumWindowBlocks = 2;

    std::uint32_t generation = 0; ///< 0 none; compared by signed difference
    std::uint32_t index = 0;      ///< 0 `bypass`, 1 `bypassStereoChain`, 2 `bypassMidSideChain`
    std::uint32_t value = 0;
    std::uint32_t acknowledgedGeneration = 0;
    std::uint32_t committedGeneration = 0;
    std::uint32_t window = 0; ///< in blocks
    std::int64_t start = -1;  ///< the landing
    std::int64_t committedLanding = -1;
    std::int64_t end = -1;
    std::uint32_t checksum = 0;
    std::uint32_t acknowledgedChecksum = 0;
    std::uint32_t schedulingRole = 0; ///< 1 or 2; 0 none

    bool isCommitted() const noexcept
    {
        return generation != 0 && committedGeneration == generation && committedLanding == start;
    }

    /** Generation, index, value, start, end, checksum and role agree. */
    bool isSameAs (const SwitchSchedule& other) const noexcept
    {
        return generation == other.generation && index == other.index && value == other.value && start == other.start &&
               end == other.end && checksum == other.checksum && schedulingRole == other.schedulingRole;
    }
};

/** What names the pairing a schedule belongs to: the checksum binds a schedule to it. */
struct SchedulePairing
{
    std::uint32_t pairingId = 0;
    std::uint32_t topologyEpoch = 0;
    std::uint32_t layoutSignature = 0;

    bool operator== (const SchedulePairing&) const = default;
};

/** The checksum of `schedule`'s role, generation, index, value and start under `pairing`. [any] */
std::uint32_t scheduleChecksum (const SwitchSchedule& schedule, const SchedulePairing& pairing) noexcept;

/** The schedule fields of a role's parameter part. The part's own sequence word guards them: these copy only
    the fields. [any] */
SwitchSchedule loadSwitchSchedule (const BlockParams& params) noexcept;
void storeSwitchSchedule (BlockParams& params, const SwitchSchedule& schedule) noexcept;

}
