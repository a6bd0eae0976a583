/*
 * Publishes one role's meter levels into the shared block as three records: current levels, maxima
 * held since the last epoch, reset or context change, and a readout renewed about every quarter
 * second. publish writes the levels, compares the context with the remembered one, lets syncEpoch
 * clear outdated maxima, then raises them and gathers the readout. The comparison has to come
 * before gatherReadout and restartReadout, since both overwrite the remembered context. Maxima and
 * readout are written only after the header's role token was found to be the publisher's own.
 */
#include "link/realtime/PairMeterPublisher.h"

#include "link/realtime/SingleWriterSequence.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Brennick
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

std::size_t slotOf (LinkRole role) noexcept
{
    return static_cast<std::size_t> (roleIndex (role));
}

void writeMeterRecord (RoleStatusBlock& status, const SideMeterValues& side) noexcept
{
    // The guard lives to the end of the function, so all the stores fall within its lifetime;
    // being relaxed, they set no order among themselves.
    const SingleWriterSequence write (status.peerMeterSequence);
    auto& record = status.peerMeter;
    record.peakL.store (side[0], relaxed);
    record.peakR.store (side[1], relaxed);
    record.rmsL.store (side[2], relaxed);
    record.rmsR.store (side[3], relaxed);
    record.loudnessL.store (side[4], relaxed);
    record.loudnessR.store (side[5], relaxed);
}

float rmsSumOf (float rmsL, float rmsR) noexcept
{
    // The root of the mean of both squares: two equal channels give their own level back, and 0.8
    // beside silence gives about 0.566.
    return std::sqrt ((rmsL * rmsL + rmsR * rmsR) * 0.5f);
}

/** The quarter second of the shared timeline that holds the block's last sample. */
std::int64_t readoutWindowIndex (std::int64_t position, std::int64_t quarterSecond) noexcept
{
    if (quarterSecond <= 0)
        return 0;
    // The position is the block's exclusive end, so the last sample lies one before it. With
    // windows of 12000, position 12000 still belongs to window 0 and 12001 to window 1. The test
    // avoids overflow at the lowest value.
    const auto last = position > std::numeric_limits<std::int64_t>::min() ? position - 1 : position;
    const auto quotient = last / quarterSecond;
    // Integer division truncates towards zero, so negative positions need a step down: sample -1
    // gives quotient 0 and belongs to window -1. Without it, the windows on both sides of zero
    // would merge.
    return (last % quarterSecond != 0 && last < 0) ? quotient - 1 : quotient;
}
}

bool hasMeterEpochWords (const IpcSharedBlock& block) noexcept
{
    return block.trailer.magic.load (relaxed) == SharedBlock::recordMagic &&
           block.trailer.layoutVersion.load (relaxed) == SharedBlock::layoutVersion &&
           block.trailer.size.load (relaxed) == SharedBlock::trailerSize;
}

bool holdsRole (const IpcSharedBlock& block, LinkRole role, std::uint64_t token) noexcept
{
    // The tests before the load keep an unassigned role from being used as an index, and keep a
    // token of 0 from matching an empty slot.
    return role != LinkRole::unassigned && token != 0 &&
           block.header.roleToken[slotOf (role)].load (std::memory_order_acquire) == token;
}

void PairMeterPublisher::publish (IpcSharedBlock& block, const MeterPublisher& who, const MeterValueArray& values,
                                  int numSamples, bool resetMaxima) noexcept
{
    const auto side = sharedSideOf (values, who.role);
    writeMeterRecord (block.roleStatus[slotOf (who.role)], side);

    // The peer's token is part of the context, so a different peer in the other slot restarts
    // maxima and readout just as a new block or sample rate does.
    const Context context{&block, who.role, who.ownToken,
                          block.header.roleToken[slotOf (peerOf (who.role))].load (std::memory_order_acquire),
                          who.sampleRateHz};
    const bool contextChanged = context != remembered;
    if (contextChanged)
    {
        maxima = {};
        // Forces syncEpoch to write a fresh record even if the new context happens to show the
        // same epoch and reset count.
        epochSynced = false;
    }

    const bool owned = holdsRole (block, who.role, who.ownToken);
    if (owned)
        syncEpoch (block, who);
    // A reset request restarts the readout and leaves this block's levels out of both maxima and
    // readout. The maxima themselves are cleared by syncEpoch or by a context change.
    if (resetMaxima)
        restartReadout (block, who, context, contextChanged);
    else if (owned && epochSynced && numSamples > 0)
    {
        // Raised before the record is written, so that the record already includes this block.
        raiseMaxima (side);
        writeEpochRecord (block, who);
        gatherReadout (block, who, side, numSamples, context, contextChanged);
    }
    else if (numSamples > 0)
        gatherReadout (block, who, side, numSamples, context, contextChanged);
}

void PairMeterPublisher::syncEpoch (IpcSharedBlock& block, const MeterPublisher& who) noexcept
{
    if (! hasMeterEpochWords (block))
        return;
    const auto epoch = block.meterEpoch.load (std::memory_order_acquire);
    const auto resets = block.meterResetCounter[slotOf (who.role)].load (std::memory_order_acquire);
    if (epochSynced && epoch == syncedEpoch && resets == syncedResetCount)
        return;
    syncedEpoch = epoch;
    syncedResetCount = resets;
    maxima = {};
    epochSynced = true;
    // Written at once with cleared maxima, so the new epoch and reset count appear in the record
    // even when the current block adds no levels.
    writeEpochRecord (block, who);
}

void PairMeterPublisher::raiseMaxima (const SideMeterValues& side) noexcept
{
    using namespace MeterSlots;
    // The combined level is taken from both channels of one block, not from their separate maxima:
    // 0.8 on the left and later 0.8 on the right hold about 0.566, not 0.8.
    const MeterMaximaValues levels{side[peakL], side[peakR], side[rmsL], side[rmsR], rmsSumOf (side[rmsL], side[rmsR])};
    for (std::size_t i = 0; i < maxima.size(); ++i)
        maxima[i] = std::max (maxima[i], levels[i]);
}

void PairMeterPublisher::restartReadout (IpcSharedBlock& block, const MeterPublisher& who, const Context& context,
                                         bool contextChanged) noexcept
{
    // Zeros replace a readout that is on display or may stem from another context; with neither,
    // the record is left alone.
    if (readout.holdActive || contextChanged)
        writeHoldRecord (block, who, {});
    remembered = context;
    readout = {};
}

/** A readout is written at every quarter second of the shared timeline, and at the latest after a quarter second of
    audio: the window's largest peaks with the last RMS. */
void PairMeterPublisher::gatherReadout (IpcSharedBlock& block, const MeterPublisher& who, const SideMeterValues& side,
                                        int numSamples, const Context& context, bool contextChanged) noexcept
{
    using namespace MeterSlots;
    if (contextChanged)
    {
        remembered = context;
        readout = {};
    }
    const std::uint64_t sampleRate = who.sampleRateHz;
    // 12000 samples at 48000. A rate below 4 gives 0, which readoutWindowIndex answers with window
    // 0.
    const auto quarterSecond = static_cast<std::int64_t> (sampleRate / 4);
    const auto index = sampleRate == 0 ? 0 : readoutWindowIndex (who.position, quarterSecond);

    if (readout.holdActive && sampleRate != 0)
    {
        readout.lastRmsL = side[rmsL];
        readout.lastRmsR = side[rmsR];
        readout.peakL = std::max (readout.peakL, side[peakL]);
        readout.peakR = std::max (readout.peakR, side[peakR]);
        // Counting four times the samples against the full rate avoids rounding the quarter
        // second. At 48000, blocks of 512 add 2048 each and reach the limit with the 24th block,
        // at 49152.
        readout.accumulated += 4u * static_cast<std::uint64_t> (numSamples);
        // Any change of window closes the readout, a jump backwards included. The block that
        // crosses the border has its peaks counted in the window being closed.
        if (quarterSecond != 0 && readout.windowValid && index != readout.windowIndex)
        {
            readout.windowIndex = index;
            writeHoldRecord (block, who, {readout.peakL, readout.peakR, side[rmsL], side[rmsR]});
            readout.accumulated = 0;
            readout.peakL = readout.peakR = 0.0f;
            return;
        }
        if (! readout.windowValid)
        {
            readout.windowValid = true;
            readout.windowIndex = index;
        }
        // Takes effect when the window index stays the same although audio keeps coming, as with a
        // position that stands still.
        if (readout.accumulated >= sampleRate)
        {
            writeHoldRecord (block, who, {readout.peakL, readout.peakR, side[rmsL], side[rmsR]});
            // The excess is carried over, 1152 in the example of 49152, so the interval does not
            // stretch by a part of a block each time.
            readout.accumulated %= sampleRate;
            readout.peakL = readout.peakR = 0.0f;
        }
        return;
    }

    // The first block of a readout is shown without waiting for a window to fill. If the write
    // fails, holdActive stays false and the next block tries again; with a sample rate of 0, each
    // block with samples comes through here.
    const bool written = writeHoldRecord (block, who, {side[peakL], side[peakR], side[rmsL], side[rmsR]});
    readout.holdActive = readout.windowValid = written;
    readout.lastRmsL = side[rmsL];
    readout.lastRmsR = side[rmsR];
    readout.windowIndex = index;
    readout.accumulated = 0;
    // The peaks just written start no new window; the next one gathers its own from zero.
    readout.peakL = readout.peakR = 0.0f;
}

/** The owner token of role 1's record is not 8-byte aligned, so it goes in as two words, low first. */
bool PairMeterPublisher::writeHoldRecord (IpcSharedBlock& block, const MeterPublisher& who,
                                          const MeterReadoutValues& values) noexcept
{
    if (! holdsRole (block, who.role, who.ownToken))
        return false;
    auto& record = block.meterHold[slotOf (who.role)];
    {
        const SingleWriterSequence write (record.sequence);
        // A token of 0x0000000500000007 is stored as low word 7 and high word 5.
        record.ownerTokenLow.store (static_cast<std::uint32_t> (who.ownToken), relaxed);
        record.ownerTokenHigh.store (static_cast<std::uint32_t> (who.ownToken >> 32), relaxed);
        record.readoutPeakL.store (values[0], relaxed);
        record.readoutPeakR.store (values[1], relaxed);
        record.readoutRmsL.store (values[2], relaxed);
        record.readoutRmsR.store (values[3], relaxed);
    }
    // Asked again once the guard's scope has closed: if the role changed hands during the write,
    // the result is false and gatherReadout does not treat a first readout as active.
    return holdsRole (block, who.role, who.ownToken);
}

void PairMeterPublisher::writeEpochRecord (IpcSharedBlock& block, const MeterPublisher& who) noexcept
{
    using namespace MeterSlots;
    auto& record = block.meterEpochRecord[slotOf (who.role)];
    const SingleWriterSequence write (record.sequence);
    record.layoutVersion.store (SharedBlock::layoutVersion, relaxed);
    record.recordSize.store (PeerMeterEpochRecord::recordBytes, relaxed);
    record.ownerToken.store (who.ownToken, relaxed);
    // The remembered epoch and count are written, not fresh loads from the block, because the
    // maxima were gathered under these.
    record.meterEpoch.store (syncedEpoch, relaxed);
    record.resetCount.store (syncedResetCount, relaxed);
    // Counts up with every record, so two records with equal maxima can still be told apart.
    record.publishCount.store (++publishCount, relaxed);
    record.position.store (who.position, relaxed);
    record.maxPeakL.store (maxima[peakL], relaxed);
    record.maxPeakR.store (maxima[peakR], relaxed);
    record.maxRmsL.store (maxima[rmsL], relaxed);
    record.maxRmsR.store (maxima[rmsR], relaxed);
    record.maxRmsSum.store (maxima[rmsSum], relaxed);
}

}
