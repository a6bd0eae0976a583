#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

/** What the exchange's two translation units share: the roles' slots, the stage codes kept for inspection, and
    the end of a stretch of the timeline that cannot overflow. [any] */
namespace Brennick::ExchangeSlots
{
/** Where the last exchange ended: 0 ran through; the others name the check that ended it. */
enum Stage : std::uint32_t
{
    stageStart = 0,
    stagePreviousOpen = 1,
    stageWaiting = 2,
    stageNoBlock = 3,
    stageInvalid = 4,
    stageRoleLost = 5,
    stageNoPeer = 6,
    stageNotFinite = 7,
    stageChanged = 8,
    stageDiagnosis = 9,
};

/** Per-role arrays of the block hold role 1 at 0 and role 2 at 1. */
constexpr std::size_t slotOf (std::uint32_t role) noexcept
{
    return role == 2 ? 1u : 0u;
}

constexpr std::uint32_t peerRoleOf (std::uint32_t role) noexcept
{
    return role == 1 ? 2u : 1u;
}

/** position + length, held at the end of the timeline: a peer's word may say anything. */
constexpr std::int64_t endOf (std::int64_t position, std::int64_t length) noexcept
{
    constexpr auto farthest = std::numeric_limits<std::int64_t>::max();
    return position > farthest - length ? farthest : position + length;
}
}
