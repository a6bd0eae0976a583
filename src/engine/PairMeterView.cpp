/*
 * Converts meter values between two layouts: a block's levels flattened into the array the link
 * publishes, and a reading of both ends of a pair spread over the fields the page reads. Both
 * directions rely on the same position order, so a change to one has to be made in the other.
 * Nothing is kept between calls, and whether both sides are present is the caller's check.
 */
#include "engine/PairMeterView.h"

namespace Brennick
{
namespace
{
MeterSnapshot::Side sideOf (const PairMeterReading::Side& side) noexcept
{
    const auto& v = side.values;
    // Filled by position: the array order has to equal the declaration order of the snapshot's
    // fields, as the types would not reveal a swap.
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

MeterSnapshot::Readout readoutOf (const PairMeterReading::Readout& readout) noexcept
{
    const auto& v = readout.values;
    return {v[0], v[1], v[2], v[3]};
}

MeterSnapshot::Maxima maximaOf (const PairMeterReading::Maxima& maxima) noexcept
{
    const auto& v = maxima.values;
    return {v[0], v[1], v[2], v[3], v[4]};
}
}

MeterValueArray publishedValuesOf (const MeterValues& values) noexcept
{
    const auto& in = values.input;
    const auto& out = values.output;
    // Six values a side, so the output's left peak sits at index 6.
    return {in.peakLeft,  in.peakRight,  in.rmsLeft,  in.rmsRight,  0.0f, 0.0f,
            out.peakLeft, out.peakRight, out.rmsLeft, out.rmsRight, 0.0f, 0.0f};
}

MeterSnapshot pairSnapshotOf (const PairMeterReading& reading) noexcept
{
    constexpr std::size_t input = 0, output = 1;
    MeterSnapshot snapshot;
    snapshot.input = sideOf (reading.sides[input]);
    snapshot.output = sideOf (reading.sides[output]);
    snapshot.inputReadout = readoutOf (reading.readouts[input]);
    snapshot.outputReadout = readoutOf (reading.readouts[output]);
    snapshot.inputCounter = reading.sides[input].sequence;
    snapshot.outputCounter = reading.sides[output].sequence;
    // The sum moves when either side's sequence does: 7 and 5 give 12, and one more output block
    // gives 13.
    snapshot.counter = snapshot.inputCounter + snapshot.outputCounter;
    snapshot.inputReadoutCounter = reading.readouts[input].sequence;
    snapshot.outputReadoutCounter = reading.readouts[output].sequence;
    snapshot.paired = 1;
    snapshot.inputMax = maximaOf (reading.maxima[input]);
    snapshot.outputMax = maximaOf (reading.maxima[output]);
    snapshot.inputMaxGeneration = reading.maxima[input].publishCount;
    snapshot.outputMaxGeneration = reading.maxima[output].publishCount;
    snapshot.inputMaxAcknowledged = reading.maxima[input].acknowledged ? 1 : 0;
    snapshot.outputMaxAcknowledged = reading.maxima[output].acknowledged ? 1 : 0;
    snapshot.meterFullEpoch = reading.meterEpoch;
    snapshot.inputMaxEpoch = reading.resetCounters[input];
    snapshot.outputMaxEpoch = reading.resetCounters[output];
    snapshot.meterEpochsValid = reading.epochsValid ? 1 : 0;
    return snapshot;
}

}
