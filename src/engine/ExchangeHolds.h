#pragma once

#include <cstdint>

/** The block path's two bounded silences around the pair exchange.
    [audio] Plain values. */
namespace Brennick
{

/** Once a block has been paired (or held, kept waiting or rejected by the exchange), losing the exchange mutes the
    following blocks until 16 have been counted or 120 ms have passed since the first: at most 15 muted blocks, never
    longer than 120 ms. */
class LingerMute
{
public:
    static constexpr std::int32_t blockLimit = 16;
    static constexpr double durationMs = 120.0;

    void arm() noexcept { armed = true; }
    bool isArmed() const noexcept { return armed; }

    /** The exchange went away: true while this block is to be muted. */
    bool muteWithoutExchange (double nowMs) noexcept
    {
        if (! armed)
            return false;
        if (count == 0)
            deadlineMs = nowMs + durationMs;
        ++count;
        if (count >= blockLimit || nowMs >= deadlineMs)
        {
            clear();
            return false;
        }
        return true;
    }

    /** The exchange answered without a hold: the count starts again, the arming stays. */
    void restartCount() noexcept
    {
        count = 0;
        deadlineMs = 0.0;
    }

    void clear() noexcept
    {
        armed = false;
        restartCount();
    }

private:
    bool armed = false;
    std::int32_t count = 0;
    double deadlineMs = 0.0;
};

/** An end that was paired (or is armed) and is linked with a role but not paired waits for its peer: for at most
    63 blocks and 250 ms, the ramp targets stand still. */
class WaitWindow
{
public:
    static constexpr std::uint32_t blockLimit = 64;
    static constexpr double durationMs = 250.0;

    /** Counts one block; true while the block is inside the window. */
    bool inWindow (bool applies, double nowMs) noexcept
    {
        if (! applies)
        {
            count = 0;
            deadlineMs = 0.0;
            return false;
        }
        if (count == 0)
            deadlineMs = nowMs + durationMs;
        if (count >= blockLimit)
            return false;
        ++count;
        return count < blockLimit && nowMs < deadlineMs;
    }

private:
    std::uint32_t count = 0;
    double deadlineMs = 0.0;
};
}
