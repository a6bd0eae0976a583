#pragma once

#include "link/block/IpcSharedBlock.h"
#include "link/realtime/PairMeterValues.h"

#include <array>
#include <cstdint>

namespace Brennick
{

/** The pair's meters as the shared block holds them: per role its shared side, its readout and its maxima.
    Index 0 is role 1 (the input side), index 1 role 2 (the output side). Every level is finite and not negative. */
struct PairMeterReading
{
    struct Side
    {
        SideMeterValues values{};
        std::uint32_t sequence = 0; ///< 0: nothing of the current owner yet
    };
    struct Readout
    {
        MeterReadoutValues values{};
        std::uint32_t sequence = 0;
    };
    struct Maxima
    {
        MeterMaximaValues values{};
        std::uint32_t publishCount = 0;
        bool acknowledged = false; ///< the maxima belong to the current epoch and reset count
    };

    std::array<Side, 2> sides;
    std::array<Readout, 2> readouts;
    std::array<Maxima, 2> maxima;
    std::uint32_t meterEpoch = 0;
    std::array<std::uint32_t, 2> resetCounters{};
    bool epochsValid = false;

    /** Both roles have published since their owners took them. */
    bool hasBothSides() const noexcept { return sides[0].sequence != 0 && sides[1].sequence != 0; }
};

/** Reads both roles' meter records, refusing what a departed owner left behind: after a role's token changes, its
    record shows nothing until the new owner has published.
    [message] Lock-free: every record is read in a bounded number of attempts. */
class PairMeterReader
{
public:
    static constexpr int readAttempts = 8;

    /** False when a role's meter record could not be read consistently (or the role is not held). */
    bool read (const IpcSharedBlock& block, PairMeterReading& reading) noexcept;

private:
    bool readSide (const IpcSharedBlock& block, std::size_t slot, PairMeterReading::Side& side) noexcept;
    static void readReadout (const IpcSharedBlock& block, std::size_t slot,
                             PairMeterReading::Readout& readout) noexcept;
    static void readEpochs (const IpcSharedBlock& block, PairMeterReading& reading) noexcept;
    static PairMeterReading::Maxima readMaxima (const IpcSharedBlock& block, std::size_t slot, std::uint32_t epoch,
                                                std::uint32_t resetCount) noexcept;

    std::array<std::uint64_t, 2> seenToken{};
    std::array<std::uint32_t, 2> staleSequence{};
};

}
