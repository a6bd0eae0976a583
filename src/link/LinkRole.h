#pragma once

#include <cstdint>

namespace Brennick
{

/** The end of the pair an instance plays. The values are stored in saved states ("ipcRole") and must not change. */
enum class LinkRole : std::uint8_t
{
    unassigned = 0,
    in = 1,  ///< before the chain: adds the gain
    out = 2, ///< after the chain: takes it away
};

/** The index of a role's entries in the block's per-role arrays; only for `in` and `out`. */
constexpr int roleIndex (LinkRole role) noexcept
{
    return role == LinkRole::out ? 1 : 0;
}

constexpr LinkRole peerOf (LinkRole role) noexcept
{
    switch (role)
    {
    case LinkRole::in:
        return LinkRole::out;
    case LinkRole::out:
        return LinkRole::in;
    case LinkRole::unassigned:
        break;
    }
    return LinkRole::unassigned;
}

/** A stored role byte; anything but 1 and 2 reads as unassigned. */
constexpr LinkRole linkRoleFrom (int value) noexcept
{
    return value == 1 ? LinkRole::in : value == 2 ? LinkRole::out : LinkRole::unassigned;
}

}
