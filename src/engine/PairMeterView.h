#pragma once

#include "engine/Meters.h"
#include "link/realtime/PairMeterReader.h"
#include "link/realtime/PairMeterValues.h"

namespace Brennick
{

/** [any] A block's meter values in the order the shared block takes them; the loudness values are 0. */
MeterValueArray publishedValuesOf (const MeterValues& values) noexcept;

/** [any] The page's view of a linked pair: the input side as the in instance publishes it, the output side as the
    out instance does, marked paired. */
MeterSnapshot pairSnapshotOf (const PairMeterReading& reading) noexcept;

}
