/*
 * Checks how the two ends of a pair share meter levels through one block and how a reader puts
 * them together. An end moves its position on, takes over pending resets, then publishes its own
 * side under its token; the reader checks owners, sequences and reset counters before it shows
 * live levels, quarter-second readouts and maxima. Single-threaded tests cover resets, a change of
 * owner and the readout timing. The last two overwrite the records with bad values and run both
 * ends against a reader on separate threads.
 */
#include "link/realtime/PairMeterPublisher.h"
#include "link/realtime/PairMeterReader.h"
#include "link/realtime/PlainBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

using namespace Brennick;
using Brennick::Testing::PlainBlock;

namespace
{
constexpr std::uint32_t rate = 48000;
constexpr int blockSamples = 256;

/** One end of the pair over the plain block: its publisher, its role and token, and its place on the timeline. */
struct End
{
    LinkRole role;
    std::uint64_t token;
    PairMeterPublisher publisher;
    std::int64_t position = 0;

    /** One block whose shared side reads `peak` and `rms` on both channels. */
    void play (IpcSharedBlock& block, float peak, float rms, int samples = blockSamples)
    {
        MeterValueArray values{};
        // The out end's shared side starts at slot 6 and the in end's at 0, two peaks followed by
        // two RMS levels. The other side stays zero, so a reader that took it from the wrong end
        // would show silence.
        const std::size_t first = role == LinkRole::out ? 6 : 0;
        values[first + 0] = values[first + 1] = peak;
        values[first + 2] = values[first + 3] = rms;
        // The position moves first, so who() reports where this block ends. The readout test
        // counts its quarter-second boundary by that.
        position += samples;
        // Comes before publishing so that a reset asked since the last block takes effect first
        // and this block's levels already count towards the new maxima.
        publisher.syncEpoch (block, who());
        publisher.publish (block, who(), values, samples, false);
    }

    // Built anew at each call because the position changes with every block.
    MeterPublisher who() const { return {role, token, rate, position}; }
};

struct Pair
{
    // Both roles are held from the start, with the same tokens the two ends publish under.
    PlainBlock shared{PlainBlock::Layout::heldByBothRoles};
    End in{LinkRole::in, PlainBlock::inToken, {}};
    End out{LinkRole::out, PlainBlock::outToken, {}};
    PairMeterReader reader;

    IpcSharedBlock& block() { return shared.block(); }

    // The out end plays at half the level, so a mix-up of the two sides shows in the numbers.
    void play (float peak, float rms, int blocks = 1)
    {
        for (int i = 0; i < blocks; ++i)
        {
            in.play (block(), peak, rms);
            out.play (block(), peak * 0.5f, rms * 0.5f);
        }
    }

    PairMeterReading read()
    {
        PairMeterReading reading;
        EXPECT_TRUE (reader.read (block(), reading));
        return reading;
    }
};

// Goes over both roles' live levels, readouts and maxima, whatever the reader said about them.
// Zero is allowed, as it is what an empty record shows.
void expectTrusted (const PairMeterReading& reading)
{
    const auto check = [] (float level) { EXPECT_TRUE (std::isfinite (level) && level >= 0.0f) << level; };
    for (std::size_t role = 0; role < 2; ++role)
    {
        for (const float level : reading.sides[role].values)
            check (level);
        for (const float level : reading.readouts[role].values)
            check (level);
        for (const float level : reading.maxima[role].values)
            check (level);
    }
}
}

TEST (PairMeters, EachEndSharesItsOwnSideAndEitherReadsBoth)
{
    Pair pair;
    pair.play (0.8f, 0.5f);
    const auto reading = pair.read();
    ASSERT_TRUE (reading.hasBothSides());
    EXPECT_EQ (reading.sides[0].values[MeterSlots::peakL], 0.8f) << "the input side is the in end's";
    EXPECT_EQ (reading.sides[1].values[MeterSlots::rmsR], 0.25f) << "the output side is the out end's";
    EXPECT_EQ (reading.readouts[0].values[MeterSlots::peakR], 0.8f);
    // Both out channels are at 0.25 and so is rmsSum: it is not the total of the two, which would
    // be 0.5.
    EXPECT_EQ (reading.maxima[1].values[MeterSlots::rmsSum], 0.25f);
    EXPECT_TRUE (reading.epochsValid && reading.maxima[0].acknowledged && reading.maxima[1].acknowledged);

    // The in end's readout owner sits at an offset that is not 8-byte aligned; its bytes are the token's.
    EXPECT_EQ (pair.shared.at<std::uint64_t> (140104 + 4), PlainBlock::inToken);
    // The readout records are 28 bytes apart, so this owner falls on 140136, a multiple of 8,
    // while the in end's falls on 140108, which is not.
    EXPECT_EQ (pair.shared.at<std::uint64_t> (140132 + 4), PlainBlock::outToken);
    EXPECT_EQ (pair.shared.at<float> (8320 + 100), 0.8f);
    // An even sequence word means the publisher has left the record in a finished state.
    EXPECT_EQ (pair.shared.at<std::uint32_t> (8320 + 124) % 2, 0u);
}

TEST (PairMeters, AResetAskedAtEitherEndRestartsTheMaximaItConcerns)
{
    Pair pair;
    pair.play (0.9f, 0.6f, 4);
    // Quieter blocks follow the loud ones, so a maximum of 0.9 must have been held and cannot be
    // the latest level.
    pair.play (0.2f, 0.1f, 4);
    auto reading = pair.read();
    ASSERT_EQ (reading.maxima[0].values[MeterSlots::peakL], 0.9f);

    // As the out end's editor asks for the input side: role 1's reset counter moves.
    pair.block().meterResetCounter[0].fetch_add (1);
    reading = pair.read();
    EXPECT_FALSE (reading.maxima[0].acknowledged) << "the in end has not seen the reset yet";
    EXPECT_EQ (reading.maxima[0].values[MeterSlots::peakL], 0.0f);
    EXPECT_TRUE (reading.maxima[1].acknowledged);

    // The in end takes over the new counter in this block, and its maximum restarts from 0.2. The
    // out end keeps 0.45, half of the earlier 0.9.
    pair.play (0.2f, 0.1f);
    reading = pair.read();
    EXPECT_TRUE (reading.maxima[0].acknowledged);
    EXPECT_EQ (reading.resetCounters[0], 1u);
    EXPECT_EQ (reading.maxima[0].values[MeterSlots::peakL], 0.2f);
    EXPECT_EQ (reading.maxima[1].values[MeterSlots::peakL], 0.45f) << "the output side keeps its maxima";

    // A full reset from either end restarts both sides.
    pair.block().meterEpoch.fetch_add (1);
    pair.play (0.3f, 0.2f);
    reading = pair.read();
    EXPECT_EQ (reading.meterEpoch, 1u);
    EXPECT_EQ (reading.maxima[0].values[MeterSlots::peakL], 0.3f);
    EXPECT_EQ (reading.maxima[1].values[MeterSlots::peakL], 0.15f);
}

TEST (PairMeters, ShowNothingOfADepartedOwnerUntilTheNewOnePublishes)
{
    Pair pair;
    pair.play (0.7f, 0.4f);
    ASSERT_TRUE (pair.read().hasBothSides());

    constexpr std::uint64_t newcomer = 0x0000000300009999ull;
    // Only the role's token changes; the meter record keeps the levels and owner of the end that
    // left. Two reads in a row show that the reader does not start accepting them on a second
    // look.
    pair.shared.setToken (LinkRole::in, newcomer);
    EXPECT_FALSE (pair.read().hasBothSides());
    EXPECT_FALSE (pair.read().hasBothSides()) << "the record still holds the old owner's values";

    // A fresh publisher that starts at position 0, as a newly loaded end would. Its maximum is 0.1
    // and not the 0.7 left by the owner before it.
    End replacement{LinkRole::in, newcomer, {}};
    replacement.play (pair.block(), 0.1f, 0.05f);
    const auto reading = pair.read();
    ASSERT_TRUE (reading.hasBothSides());
    EXPECT_EQ (reading.sides[0].values[MeterSlots::peakL], 0.1f);
    EXPECT_EQ (reading.maxima[0].values[MeterSlots::peakL], 0.1f) << "a new owner's maxima start afresh";
}

TEST (PairMeters, ReadoutsHoldAQuarterSecondsLargestPeakOnTheSharedTimeline)
{
    Pair pair;
    constexpr int quarterSecond = rate / 4;
    // The boundary is at 12000 and the first block starts at 11232, so the three blocks end at
    // 11488, 11744 and 12000. The last one ends exactly on the boundary and still belongs to the
    // old quarter second, which is why the readout stays at 0.3.
    pair.in.position = quarterSecond - 3 * blockSamples; // three blocks before a quarter-second boundary
    for (const float peak : {0.3f, 0.9f, 0.4f})
        pair.in.play (pair.block(), peak, 0.1f);
    pair.out.play (pair.block(), 0.1f, 0.1f);
    EXPECT_EQ (pair.read().readouts[0].values[MeterSlots::peakL], 0.3f) << "the first block is shown at once";

    // Ends at 12256 and so closes the quarter second: the readout takes the held peak of 0.9, not
    // this block's 0.2, with the RMS level of 0.15 that this block brought.
    pair.in.play (pair.block(), 0.2f, 0.15f); // ends past the boundary
    auto readout = pair.read().readouts[0];
    EXPECT_EQ (readout.values[MeterSlots::peakL], 0.9f);
    EXPECT_EQ (readout.values[MeterSlots::rmsL], 0.15f);

    const auto sequence = readout.sequence;
    // 12000 / 256 is 46 in whole blocks, so 45 are played here and end at 23776. The one after the
    // loop ends at 24032, past the next boundary at 24000, and brings a new readout.
    for (int block = 0; block < quarterSecond / blockSamples - 1; ++block)
        pair.in.play (pair.block(), 0.2f, 0.15f);
    EXPECT_EQ (pair.read().readouts[0].sequence, sequence) << "nothing new inside the quarter second";
    pair.in.play (pair.block(), 0.2f, 0.15f);
    EXPECT_NE (pair.read().readouts[0].sequence, sequence);
}

TEST (PairMeters, ScribbledRecordsNeverShowANaNOrANegativeLevel)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    Pair pair;
    pair.play (0.5f, 0.3f);
    auto& block = pair.block();
    // The stores go straight to the fields and leave the sequence words and owners as they were.
    // The records still look complete, so the reader has to check the levels themselves.
    for (auto& status : block.roleStatus)
    {
        status.peerMeter.peakL.store (nan);
        status.peerMeter.peakR.store (-infinity);
        status.peerMeter.rmsL.store (infinity);
        status.peerMeter.rmsR.store (-0.5f);
    }
    for (auto& hold : block.meterHold)
    {
        hold.readoutPeakL.store (nan);
        hold.readoutRmsR.store (-1.0f);
    }
    for (auto& record : block.meterEpochRecord)
    {
        record.maxPeakL.store (nan);
        record.maxRmsSum.store (-infinity);
    }
    expectTrusted (pair.read());

    // Random bytes over every meter record, with the tokens and sequence words they happen to make.
    std::mt19937 random (7);
    std::uniform_int_distribution<int> byte (0, 255);
    // Offset and size of each area. The first two are the roles' live records, from the first peak
    // to the end of the sequence word at 124; the 56 bytes at 140104 are the two readout records.
    const std::pair<std::size_t, std::size_t> areas[] = {
        {8320 + 100, 28}, {8448 + 100, 28}, {140104, 56}, {141452, 12}, {141568, 256}};
    for (int round = 0; round < 2000; ++round)
    {
        // About a quarter of the bytes change in a round and the rest stay, so damage builds up
        // over the rounds and some words keep earlier values.
        for (const auto& [offset, size] : areas)
            for (std::size_t i = 0; i < size; ++i)
                if (random() % 4 == 0)
                    pair.shared.put (offset + i, static_cast<std::uint8_t> (byte (random)));
        PairMeterReading reading;
        // The result is not looked at: even when the reader refuses, the levels it leaves in the
        // reading must be finite and not negative.
        pair.reader.read (block, reading);
        expectTrusted (reading);
    }
}

TEST (PairMeters, AReaderNeverSeesAHalfWrittenRecordWhileBothEndsPlay)
{
    Pair pair;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // Each block's four levels are one value, so a copy that mixes two blocks shows. An end plays a block for each
    // read, as an audio thread plays one for every few looks of the editor, and the two overlap freely.
    const auto playEnd = [&] (End& end)
    {
        for (int block = 1; ! stop.load (std::memory_order_relaxed); ++block)
        {
            const float level = static_cast<float> (block % 1000) * 0.001f;
            end.play (pair.block(), level, level);
            // Waits until the reader has looked once more. The stop flag is checked here as well,
            // because after the last read the count no longer moves and the thread could not be
            // joined.
            for (const int seen = reads.load(); reads.load() == seen && ! stop.load (std::memory_order_relaxed);)
                std::this_thread::yield();
        }
    };
    // Gives both records a finished block before the threads start, so the reader has something to
    // find from its first look.
    pair.play (0.5f, 0.5f);
    std::thread in ([&] { playEnd (pair.in); });
    std::thread out ([&] { playEnd (pair.out); });

    int consistent = 0;
    for (int attempt = 0; attempt < 20000; ++attempt)
    {
        PairMeterReading reading;
        const bool read = pair.reader.read (pair.block(), reading);
        // Counts refused reads too, since the ends wait for this number before they play on.
        reads.fetch_add (1);
        if (! read)
            continue;
        for (const auto& side : reading.sides)
        {
            // Sequence 0 marks a side for which this read has no record to show, so there is
            // nothing to compare.
            if (side.sequence == 0)
                continue;
            // The first and the last of the four levels are compared, so a copy that changed
            // blocks anywhere in between would differ.
            ASSERT_EQ (side.values[MeterSlots::peakL], side.values[MeterSlots::rmsR]);
            ++consistent;
        }
        for (const auto& readout : reading.readouts)
        {
            if (readout.sequence != 0)
            {
                // Compares the two RMS levels and leaves the peak out: it is the largest of a
                // quarter second and may rightly come from another block.
                ASSERT_EQ (readout.values[MeterSlots::rmsL], readout.values[MeterSlots::rmsR]);
            }
        }
    }
    stop.store (true);
    in.join();
    out.join();
    // Without one accepted side the comparisons above would have passed without testing anything.
    EXPECT_GT (consistent, 0);
}
