#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

/** The waits and holds of the exchange, each with its bound.
    [audio] `PairingWait`, `RePairHold`; [message] `PairingKick`. Plain values. */
namespace Brennick
{

/** After a loss, an end waits for its peer before it restarts the handshake: 32 << k blocks or 150 << k ms,
    whichever ends first, and at once when the peer's audio heartbeat moves. */
class PairingWait
{
public:
    static constexpr std::uint32_t baseBlocks = 32;
    static constexpr std::uint32_t maxBlocks = 128;
    static constexpr std::int64_t baseMs = 150;
    static constexpr std::uint32_t maxStep = 2;

    /** Counts one waited block. True while the wait goes on; false when it is over (and cleared). `heartbeat` is
        the peer's audio heartbeat, none without a block or a role. */
    bool keepWaiting (std::optional<std::uint32_t> heartbeat, std::int64_t nowMs) noexcept
    {
        bool moved = false;
        if (heartbeat)
        {
            if (! heartbeatAtStart)
                heartbeatAtStart = *heartbeat;
            moved = *heartbeat != *heartbeatAtStart;
        }
        if (blocks == 0)
            deadlineMs = nowMs + (baseMs << step);
        ++blocks;
        if (! moved && blocks < std::min (baseBlocks << step, maxBlocks) && nowMs < deadlineMs)
            return true;
        clearCount();
        if (! moved && step < maxStep)
            ++step;
        return false;
    }

    /** An exchange that does not start waiting forgets the wait, its step included. */
    void clear() noexcept
    {
        clearCount();
        step = 0;
    }

    std::uint32_t waitStep() const noexcept { return step; }

private:
    void clearCount() noexcept
    {
        blocks = 0;
        deadlineMs = 0;
        heartbeatAtStart.reset();
    }

    std::uint32_t step = 0;
    std::uint32_t blocks = 0;
    std::int64_t deadlineMs = 0;
    std::optional<std::uint32_t> heartbeatAtStart;
};

/** Right after a soft reset of a running pairing, at most two blocks within 250 ms keep the pair active although
    they do not pair, so that the gains do not jump while the handshake is redone. */
class RePairHold
{
public:
    static constexpr std::uint32_t blocks = 2;
    static constexpr std::int64_t windowMs = 250;

    void arm (std::int64_t nowMs) noexcept
    {
        left = blocks;
        deadlineMs = nowMs + windowMs;
    }
    void clear() noexcept
    {
        left = 0;
        deadlineMs = 0;
    }
    /** Spends one block of the hold; false when none is left or the window has passed. */
    bool spend (std::int64_t nowMs) noexcept
    {
        if (left == 0 || nowMs >= deadlineMs)
            return false;
        --left;
        return true;
    }

private:
    std::uint32_t left = 0;
    std::int64_t deadlineMs = 0;
};

/** The message thread's watch over two idle ends: after a handshake has ever succeeded, a kick once neither
    status word has moved for 2000 ms; before, and whenever this end publishes no pairing epoch, at once. After 8
    kicks, a new one needs the audio heartbeat to have moved by more than 63 and 500 ms. */
class PairingKick
{
public:
    static constexpr std::int64_t idleMs = 2000;
    static constexpr std::uint32_t freeKicks = 8;
    static constexpr std::uint32_t heartbeatStride = 63;
    static constexpr std::int64_t slowKickMs = 500;

    /** Whether a kick may go out now at audio heartbeat `heartbeat`. */
    bool mayKick (std::uint32_t heartbeat, std::int64_t nowMs) const noexcept
    {
        if (kicks > 0 && heartbeat == heartbeatAtKick)
            return false;
        if (kicks >= freeKicks)
            return heartbeat - heartbeatAtKick > heartbeatStride && nowMs - lastKickMs >= slowKickMs;
        return true;
    }

    /** The status words of both roles: true once they have stood still for `idleMs`. */
    bool idleFor (std::uint32_t ownSequence, std::uint32_t peerSequence, std::int64_t nowMs) noexcept
    {
        if (! idleSinceMs || ownSequence != seenOwn || peerSequence != seenPeer)
        {
            seenOwn = ownSequence;
            seenPeer = peerSequence;
            idleSinceMs = nowMs;
            return false;
        }
        if (nowMs - *idleSinceMs < idleMs)
            return false;
        idleSinceMs.reset();
        return true;
    }

    void pairingSeen() noexcept
    {
        kicks = 0;
        idleSinceMs.reset();
    }

    void kicked (std::uint32_t heartbeat, std::int64_t nowMs) noexcept
    {
        ++kicks;
        heartbeatAtKick = heartbeat;
        lastKickMs = nowMs;
    }

    void clear() noexcept { *this = {}; }

private:
    std::uint32_t kicks = 0;
    std::uint32_t heartbeatAtKick = 0;
    std::int64_t lastKickMs = 0;
    std::optional<std::int64_t> idleSinceMs;
    std::uint32_t seenOwn = 0, seenPeer = 0;
};
}
