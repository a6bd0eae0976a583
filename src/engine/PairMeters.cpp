/*
 * Does each meter operation on this instance's own meters first and then, when a link is attached,
 * passes it on to the link. Reading goes the other way: a linked pair is shown from the peer
 * reading alone.
 */
#include "engine/PairMeters.h"

#include "engine/PairMeterView.h"
#include "link/IpcCoordinator.h"

#include <algorithm>

namespace Brennick
{

void PairMeters::publish (const MeterValues& values, int numSamples) noexcept
{
    meters.publish (values, numSamples);
    if (link != nullptr)
        link->publishMeterValues (publishedValuesOf (values), std::max (numSamples, 0), false);
}

void PairMeters::reset (bool resetMaxima) noexcept
{
    meters.reset();
    if (link != nullptr)
        link->publishMeterValues ({}, 0, resetMaxima);
}

void PairMeters::applyResets() noexcept
{
    meters.applyResets();
    if (link != nullptr)
        link->syncMeterEpoch();
}

void PairMeters::requestReset() noexcept
{
    meters.requestFullReset();
    if (link != nullptr)
        link->requestPeerMeterReset (0);
}

void PairMeters::requestMaxHoldReset (int side) noexcept
{
    meters.requestMaxHoldReset (side == 1 ? MeterSide::output : MeterSide::input);
    // The peer's codes are one above the side numbers, because 0 asks for both sides.
    if (link != nullptr)
        link->requestPeerMeterReset (side == 1 ? 2 : 1);
}

MeterSnapshot PairMeters::snapshot() const noexcept
{
    if (! linked.isActive() || link == nullptr)
        return meters.ownSnapshot();
    PairMeterReading reading;
    // While linked, a failed or one-sided reading shows zeros rather than this instance's own
    // levels.
    if (! link->readPeerMeters (reading) || ! reading.hasBothSides())
        return MeterSnapshot::emptyPaired();
    return pairSnapshotOf (reading);
}

}
