#pragma once

#include <cstdint>
#include <optional>

namespace Brennick
{

/** The sample position each block starts at: the host's, moved onto the pair's shared timeline, when the host gives
    one; else a running count of the samples processed.
    [audio] Plain fields, for the audio thread and a prepare (which the host never runs beside a block). */
class BlockTimeline
{
public:
    /** The count starts from 0 again: a prepare, or a change of sample rate. */
    void restart() noexcept { counter = 0; }

    /** A prepare also forgets the shift onto the shared timeline and where the host last stood. */
    void forgetHost() noexcept;

    /** The position of a block of `numSamples`, with the host's position in samples when its play head gave one. */
    std::int64_t advance (std::optional<std::int64_t> hostSamples, int numSamples) noexcept;

    /** Moves the block at `blockPosition` onto `sharedPosition`, the timeline the peer leads; the host's own count
        stays as it is. False, and nothing moves, when the shift would overflow. */
    bool moveOnto (std::int64_t blockPosition, std::int64_t sharedPosition, int numSamples) noexcept;

private:
    std::int64_t followHostOrRunOn (std::int64_t hostSamples) noexcept;

    std::int64_t counter = 0;
    /** Added to the host's position: the shift onto the shared timeline. */
    std::int64_t hostTimeOffset = 0;
    /** The host's position as the last block saw it, and how far the timeline ran on while it stood still. */
    std::optional<std::int64_t> lastHostSamples;
    std::int64_t standStillSamples = 0;
    int lastBlockSamples = 0;
};

}
