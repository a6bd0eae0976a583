#pragma once

#include <cstdint>

namespace Brennick::Enums
{

/** What this instance knows about its peer, as the audio path, the link and the page see it.

    The first four values are the liveness of the peer's heartbeats; the last three override them while the pair
    cannot be used whatever the heartbeats say. The values are exchanged with the page and must not change. */
enum class ConnectionState : std::uint8_t
{
    Disconnected = 0,       ///< no peer, or its heartbeats have stopped
    Connected = 1,          ///< the peer's audio heartbeat moves
    Recovering = 2,         ///< a peer seen before came back and has not yet proved itself
    Dormant = 3,            ///< the peer's audio stopped while its process still runs
    GroupFull = 4,          ///< both roles of the group are held by other live instances
    SampleRateMismatch = 5, ///< the peer runs at another sample rate
    BlockSizeMismatch = 6,  ///< the peer uses another block size
};

/** True while a peer holds the other role, whether or not its audio runs: the pair counts as linked. */
constexpr bool isLinked (ConnectionState state) noexcept
{
    return state == ConnectionState::Connected || state == ConnectionState::Recovering ||
           state == ConnectionState::Dormant;
}

/** True while the peer is usable: its changes may be applied and its gains followed. */
constexpr bool isPaired (ConnectionState state) noexcept
{
    return state == ConnectionState::Connected || state == ConnectionState::Recovering;
}

}
