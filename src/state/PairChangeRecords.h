#pragma once

#include "parameters/ChangeContext.h"
#include "state/PairedParameters.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <optional>

namespace Brennick::State
{

/** The newest local change of each gain pair, in words that any thread may advance, so that work posted to the
    message thread can tell whether it is stale and, if it is, find the change that replaced it.

    Per pair: a revision counter, the change word (reset flag, side, source, revision), the generation word
    (revision, link generation); per gain: its change record (revision, value). A word only ever moves forward.
    [any] Lock-free; any number of writers and readers. */
class PairChangeRecords
{
public:
    /** What a pair's words say of its newest change, when they agree on its revision. */
    struct NewestChange
    {
        std::uint64_t revision;
        Param gain;
        float valueDb;
        std::uint32_t generation;
        ChangeSource source;
        bool reset;
    };

    std::uint64_t revision (int pair) const noexcept { return revisions[index (pair)].load(); }
    /** Advances the pair's revision and answers the new one. */
    std::uint64_t nextRevision (int pair) noexcept { return revisions[index (pair)].fetch_add (1) + 1; }

    void recordGeneration (int pair, std::uint64_t revision, std::uint32_t generation) noexcept;
    void recordGainValue (int gainIndex, std::uint64_t revision, float valueDb) noexcept;
    void recordChange (int pair, std::uint64_t revision, bool outGain, ChangeSource source, bool reset) noexcept;

    /** The newest change of the pair at its current revision, or nothing when a word still lags behind it. */
    std::optional<NewestChange> newestChange (int pair) const noexcept;

    /** Marks a deferred change of the pair as posted; false when one was already. */
    bool claimDeferred (int pair) noexcept { return deferredPosted[index (pair)].exchange (1) == 0; }
    void releaseDeferred (int pair) noexcept { deferredPosted[index (pair)].store (0); }
    bool isDeferred (int pair) const noexcept { return deferredPosted[index (pair)].load() != 0; }

    static constexpr std::uint64_t resetBit = 1;
    static constexpr std::uint64_t outGainBit = 2;
    static constexpr int sourceShift = 2;
    static constexpr int revisionShift = 5;

private:
    static std::size_t index (int pair) noexcept { return static_cast<std::size_t> (pair); }

    static std::uint32_t low32 (std::uint64_t value) noexcept { return static_cast<std::uint32_t> (value); }
    static std::uint32_t high32 (std::uint64_t word) noexcept { return static_cast<std::uint32_t> (word >> 32); }
    static bool isNewer (std::uint32_t candidate, std::uint32_t stored) noexcept
    {
        return static_cast<std::int32_t> (candidate - stored) > 0;
    }
    static void advanceRevisionWord (std::atomic<std::uint64_t>& word, std::uint64_t replacement) noexcept;

    std::array<std::atomic<std::uint64_t>, numPairs> revisions{};
    std::array<std::atomic<std::uint64_t>, numPairs> changeWords{};
    std::array<std::atomic<std::uint64_t>, numPairs> generationWords{};
    std::array<std::atomic<std::uint64_t>, numGains> gainRecords{};
    std::array<std::atomic<std::uint8_t>, numPairs> deferredPosted{};
};

}
