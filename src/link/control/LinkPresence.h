#pragma once

#include <cstdint>

namespace Brennick
{

/** What the journal needs to know of the pair around it. The link's coordinator answers from its block and role.
    [any] Every function; each answers from single atomic loads and never blocks. */
class LinkPresence
{
public:
    virtual ~LinkPresence() = default;

    /** A block is attached and this instance holds role 1 or role 2. */
    virtual bool holdsRole() const noexcept = 0;

    /** This instance holds role 1. Ties of generations go to role 2's value, so only role 1 yields on them. */
    virtual bool isRoleOne() const noexcept = 0;

    /** `holdsRole` and the other role's token in the block is not 0. */
    virtual bool peerHoldsRole() const noexcept = 0;

    /** The write generation of this instance that the peer last echoed (its `lastPeerWriteGen`). */
    virtual std::uint32_t peerSeenWriteGeneration() const noexcept = 0;
};

}
