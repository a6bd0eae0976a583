/*
 * Turns both roles' meter records in the shared block into one PairMeterReading. The shared sides
 * are read first and decide whether the read succeeds; readouts and maxima are extras that stay
 * empty when they cannot be confirmed. Fields are copied under the record's sequence number and
 * checked against the role's token, and levels pass trustedLevel on the way out. The object
 * remembers, per role, the last token and the sequence a former owner left, so keep one instance
 * across calls and use it from one thread at a time.
 */
#include "link/realtime/PairMeterReader.h"

#include "link/realtime/PairMeterPublisher.h"
#include "link/realtime/SingleWriterSequence.h"

namespace Brennick
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

std::uint64_t tokenOf (const IpcSharedBlock& block, std::size_t slot) noexcept
{
    return block.header.roleToken[slot].load (std::memory_order_acquire);
}

// The owner is stored as two 32-bit halves: low 2 and high 1 give 0x100000002. Halves of two
// different owners could be mixed here, so call it only inside a sequence-checked copy.
std::uint64_t ownerOf (const PeerMeterHoldRecord& record) noexcept
{
    return static_cast<std::uint64_t> (record.ownerTokenLow.load (relaxed)) |
           (static_cast<std::uint64_t> (record.ownerTokenHigh.load (relaxed)) << 32);
}
}

bool PairMeterReader::read (const IpcSharedBlock& block, PairMeterReading& reading) noexcept
{
    reading = {};
    for (std::size_t slot = 0; slot < SharedBlock::roleCount; ++slot)
        if (! readSide (block, slot, reading.sides[slot]))
            return false;
    // A readout that fails keeps sequence 0 and does not fail the whole read.
    for (std::size_t slot = 0; slot < SharedBlock::roleCount; ++slot)
        readReadout (block, slot, reading.readouts[slot]);
    if (hasMeterEpochWords (block))
        readEpochs (block, reading);
    return true;
}

bool PairMeterReader::readSide (const IpcSharedBlock& block, std::size_t slot, PairMeterReading::Side& side) noexcept
{
    const auto& status = block.roleStatus[slot];
    const auto token = tokenOf (block, slot);
    // Zero means no owner is known, so the next token is adopted directly. After a role was
    // vacated this adopts the successor too, while staleSequence still holds the number noted when
    // the token went to 0.
    if (seenToken[slot] == 0)
        seenToken[slot] = token;
    if (token != seenToken[slot])
    {
        // A new owner: what the record holds is its predecessor's until the new one publishes.
        seenToken[slot] = token;
        // Example: the token goes from 7 to 9 while the sequence is 40. This call, and later ones
        // that still find 40, succeed with side.sequence 0; the first to find another number
        // delivers the levels.
        staleSequence[slot] = status.peerMeterSequence.load (std::memory_order_acquire);
        return true;
    }

    SideMeterValues values{};
    // Checking the token with the copy refuses levels taken while the role changed hands or while
    // nobody holds it.
    const auto sequence = SingleWriterSequence::read (
        status.peerMeterSequence, readAttempts,
        [&]
        {
            const auto& record = status.peerMeter;
            values = {record.peakL.load (relaxed), record.peakR.load (relaxed),     record.rmsL.load (relaxed),
                      record.rmsR.load (relaxed),  record.loudnessL.load (relaxed), record.loudnessR.load (relaxed)};
        },
        [&] { return token != 0 && tokenOf (block, slot) == token; });
    if (sequence == 0)
        return false;
    if (staleSequence[slot] != 0 && staleSequence[slot] == sequence)
        return true;
    for (std::size_t i = 0; i < values.size(); ++i)
        side.values[i] = trustedLevel (values[i]);
    side.sequence = sequence;
    // The current owner has published. Were the old number kept, it could hide a valid record once
    // the counter wraps round to it.
    staleSequence[slot] = 0;
    return true;
}

void PairMeterReader::readReadout (const IpcSharedBlock& block, std::size_t slot,
                                   PairMeterReading::Readout& readout) noexcept
{
    const auto& record = block.meterHold[slot];
    const auto token = tokenOf (block, slot);
    MeterReadoutValues values{};
    std::uint64_t owner = 0;
    // This record names its owner, so a predecessor's readout is recognised without remembering
    // former tokens.
    const auto sequence = SingleWriterSequence::read (
        record.sequence, readAttempts,
        [&]
        {
            owner = ownerOf (record);
            values = {record.readoutPeakL.load (relaxed), record.readoutPeakR.load (relaxed),
                      record.readoutRmsL.load (relaxed), record.readoutRmsR.load (relaxed)};
        },
        [&] { return token != 0 && tokenOf (block, slot) == token && owner == token; });
    if (sequence == 0)
        return;
    for (std::size_t i = 0; i < values.size(); ++i)
        readout.values[i] = trustedLevel (values[i]);
    readout.sequence = sequence;
}

void PairMeterReader::readEpochs (const IpcSharedBlock& block, PairMeterReading& reading) noexcept
{
    for (int attempt = 0; attempt < readAttempts; ++attempt)
    {
        // Both roles' maxima are judged against this one set of counters, which is loaded again
        // afterwards. A reset that lands in between discards the attempt; when all 8 attempts are
        // lost, epochsValid stays false and the maxima stay empty.
        const auto epoch = block.meterEpoch.load (std::memory_order_acquire);
        const std::array<std::uint32_t, 2> resets{block.meterResetCounter[0].load (std::memory_order_acquire),
                                                  block.meterResetCounter[1].load (std::memory_order_acquire)};
        std::array<PairMeterReading::Maxima, 2> maxima;
        for (std::size_t slot = 0; slot < maxima.size(); ++slot)
            maxima[slot] = readMaxima (block, slot, epoch, resets[slot]);
        if (block.meterEpoch.load (std::memory_order_acquire) != epoch ||
            block.meterResetCounter[0].load (std::memory_order_acquire) != resets[0] ||
            block.meterResetCounter[1].load (std::memory_order_acquire) != resets[1])
            continue;
        reading.maxima = maxima;
        reading.meterEpoch = epoch;
        reading.resetCounters = resets;
        reading.epochsValid = true;
        return;
    }
}

/** A role's maxima count only when they belong to its current owner, the current epoch and its reset count. */
PairMeterReading::Maxima PairMeterReader::readMaxima (const IpcSharedBlock& block, std::size_t slot,
                                                      std::uint32_t epoch, std::uint32_t resetCount) noexcept
{
    const auto& record = block.meterEpochRecord[slot];
    const auto token = tokenOf (block, slot);
    struct Copy
    {
        std::uint32_t layoutVersion = 0, recordSize = 0, epoch = 0, resetCount = 0, publishCount = 0;
        std::uint64_t owner = 0;
        MeterMaximaValues values{};
    } copy;
    const auto sequence = SingleWriterSequence::read (
        record.sequence, readAttempts,
        [&]
        {
            copy = {record.layoutVersion.load (relaxed),
                    record.recordSize.load (relaxed),
                    record.meterEpoch.load (relaxed),
                    record.resetCount.load (relaxed),
                    record.publishCount.load (relaxed),
                    record.ownerToken.load (relaxed),
                    {record.maxPeakL.load (relaxed), record.maxPeakR.load (relaxed), record.maxRmsL.load (relaxed),
                     record.maxRmsR.load (relaxed), record.maxRmsSum.load (relaxed)}};
        },
        [&] { return tokenOf (block, slot) == token; });

    PairMeterReading::Maxima maxima;
    // A mismatch is an ordinary state, not an error: when the reset counter goes from 4 to 5, a
    // record that still says 4 yields zeros and acknowledged false until its writer publishes with
    // 5.
    if (sequence == 0 || copy.layoutVersion != SharedBlock::layoutVersion ||
        copy.recordSize != PeerMeterEpochRecord::recordBytes || token == 0 || copy.owner != token ||
        copy.epoch != epoch || copy.resetCount != resetCount)
        return maxima;
    for (std::size_t i = 0; i < copy.values.size(); ++i)
        maxima.values[i] = trustedLevel (copy.values[i]);
    maxima.publishCount = copy.publishCount;
    maxima.acknowledged = true;
    return maxima;
}

}
