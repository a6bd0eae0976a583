/*
 * Packs each record together with its revision into one 64-bit atomic word, so a reader never sees
 * a value paired with the wrong revision. Writers take a revision first and then advance the words
 * separately. newestChange therefore accepts them only when all agree with the counter.
 */
#include "state/PairChangeRecords.h"

namespace Brennick::State
{

// A failed exchange reloads the stored word and compares again, so a late writer with an older or
// equal revision drops its record.
void PairChangeRecords::advanceRevisionWord (std::atomic<std::uint64_t>& word, std::uint64_t replacement) noexcept
{
    auto seen = word.load();
    while (isNewer (high32 (replacement), high32 (seen)))
        if (word.compare_exchange_weak (seen, replacement))
            return;
}

void PairChangeRecords::recordGeneration (int pair, std::uint64_t revision, std::uint32_t generation) noexcept
{
    advanceRevisionWord (generationWords[index (pair)], (std::uint64_t{low32 (revision)} << 32) | generation);
}

void PairChangeRecords::recordGainValue (int gainIndex, std::uint64_t revision, float valueDb) noexcept
{
    advanceRevisionWord (gainRecords[static_cast<std::size_t> (gainIndex)],
                         (std::uint64_t{low32 (revision)} << 32) | std::bit_cast<std::uint32_t> (valueDb));
}

void PairChangeRecords::recordChange (int pair, std::uint64_t revision, bool outGain, ChangeSource source,
                                      bool reset) noexcept
{
    // Revision 3 with source value 2 on the out gain packs to 96 + 8 + 2 = 106.
    const auto replacement = (revision << revisionShift) |
                             (static_cast<std::uint64_t> (static_cast<std::uint8_t> (source) & 7) << sourceShift) |
                             (outGain ? outGainBit : 0) | (reset ? resetBit : 0);
    auto& word = changeWords[index (pair)];
    auto seen = word.load();
    while ((seen >> revisionShift) < (replacement >> revisionShift))
        if (word.compare_exchange_weak (seen, replacement))
            return;
}

std::optional<PairChangeRecords::NewestChange> PairChangeRecords::newestChange (int pair) const noexcept
{
    const auto current = revision (pair);
    const auto change = changeWords[index (pair)].load();
    // The shift costs the revision its top five bits, so the counter is masked to match.
    if ((change >> revisionShift) != (current & (~std::uint64_t{0} >> revisionShift)))
        return std::nullopt;

    const auto gainIndex = pair + ((change & outGainBit) != 0 ? numPairs : 0);
    const auto gain = gainRecords[static_cast<std::size_t> (gainIndex)].load();
    const auto generation = generationWords[index (pair)].load();
    // Before a pair's first change all words are zero and agree, which answers revision 0 rather
    // than nothing.
    if (high32 (gain) != low32 (current) || high32 (generation) != low32 (current))
        return std::nullopt;

    return NewestChange{current,
                        gainOrder[static_cast<std::size_t> (gainIndex)],
                        std::bit_cast<float> (low32 (gain)),
                        low32 (generation),
                        static_cast<ChangeSource> ((change >> sourceShift) & 7),
                        (change & resetBit) != 0};
}

}
