#pragma once

#include <atomic>
#include <cstdint>

namespace Brennick
{

/** The users of the main sequence word that give up after a bounded number of attempts. */
enum class SeqlockUser : std::uint8_t
{
    writeLocalState,
    readRemoteSnapshot,
    publishPresetState,
    applyRemotePresetState,
    publishTrimStateImmediate,
    writeAbState,
    readAbState,
    count,
};

/** The support-log tag of a user: "writeLocalState.writer", "readRemoteSnapshot", ... */
const char* seqlockTag (SeqlockUser user) noexcept;

/** Says once per episode that a user of the main sequence word gave up.

    A word that stays busy makes its users fail on every tick; one line per failure would write to disk every 5 ms.
    The first failure after a success (or since construction) is reported; later ones are not, until the user has
    succeeded again. A failure on a thread other than the control thread is only marked, and the control thread
    writes it at its next `flush`, so that no audio-side caller ever logs or allocates.

    [any] `exhausted` and `succeeded`: wait-free. [message] `flush`. */
class SeqlockExhaustionLog
{
public:
    /** `onControlThread` tells whether the failure may be logged at once. */
    void exhausted (SeqlockUser user, bool onControlThread);
    void succeeded (SeqlockUser user) noexcept;

    /** Writes the failures marked elsewhere. */
    void flush();

    /** Starts every user afresh: a new connect. */
    void reset() noexcept;

private:
    static std::uint32_t bitOf (SeqlockUser user) noexcept { return 1u << static_cast<unsigned> (user); }
    static void write (SeqlockUser user);

    std::atomic<std::uint32_t> failing{0};
    std::atomic<std::uint32_t> unwritten{0};
};

}
