#pragma once

#include "link/block/IpcSharedBlock.h"
#include "link/control/LocalChangeJournal.h"

#include <array>
#include <cstddef>
#include <optional>

namespace Brennick
{

/** Lets a trim moved on the peer take effect in the very next block, before the tick writes the parameter.

    Once per block the audio thread reads the two shared trims and the peer's generations from the block and keeps
    them apart from the tick's memory. It only decides which value the block uses: it writes no parameter, notifies
    no listener and logs nothing; the tick's applier writes the parameter and the log.
    [audio] Every function; wait-free but for the bounded spin on the main word. One audio thread. */
class PeerTrimFollower
{
public:
    static constexpr int readAttempts = 4;
    static constexpr int evenWordLoads = 64;
    static constexpr std::int64_t gestureGraceMs = 100;

    explicit PeerTrimFollower (const LocalChangeJournal& journalToRead) noexcept
        : journal (journalToRead)
    {
    }

    /** Reads the peer's trims under the main word and offers them; after `readAttempts` unstable reads the block
        goes on with what it had. `peerIndex` is the peer's entry in the per-role arrays. */
    void readPeerTrim (const IpcSharedBlock& block, std::size_t peerIndex) noexcept;

    /** Takes a peer trim into account: a new generation newer than the local one, with no local gesture. */
    void offer (Param trim, float peerValueDb, Generation::Value peerGeneration) noexcept;

    /** The trim this block uses in place of the parameter's, or none while the local value stands. */
    std::optional<float> peerTrimDb (Param trim) const noexcept;

    /** Forgets everything: a connection starts clean. */
    void reset() noexcept { records = {}; }

private:
    struct Record
    {
        Generation::Value generation = Generation::none;
        float valueDb = 0.0f;
    };

    static std::size_t indexOf (Param trim) noexcept { return trim == Param::remTrim ? 1 : 0; }
    bool localWins (Param trim, Generation::Value peerGeneration) const noexcept;

    const LocalChangeJournal& journal;
    std::array<Record, 2> records{};
};

}
