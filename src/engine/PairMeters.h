#pragma once

#include "engine/LinkHysteresis.h"
#include "engine/Meters.h"

class IpcCoordinator;

namespace Brennick
{

/** This instance's meters and its side of the pair's meters in the shared block, kept in step: what one measures,
    resets or is asked to reset, the other is told.
    [audio] unless marked otherwise; the meters' own atomics carry the requests across. The link is attached before
    the first block and detached after the last. */
class PairMeters
{
public:
    PairMeters (Meters& ownMeters, const LinkHysteresis& pairLinked) noexcept
        : meters (ownMeters)
        , linked (pairLinked)
    {
    }

    /** [message] The link the pair's side is published through; null detaches it. */
    void attach (IpcCoordinator* coordinator) noexcept { link = coordinator; }

    void setSampleRate (double sampleRate) noexcept { meters.setSampleRate (sampleRate); }
    /** One block's values, here and in the shared block. */
    void publish (const MeterValues& values, int numSamples) noexcept;
    /** The levels restart here and in the shared block; `resetMaxima` restarts the shared readout too. */
    void reset (bool resetMaxima) noexcept;
    /** Once per block: the resets asked for here and at the peer's end. */
    void applyResets() noexcept;

    /** [message] Both sides' maxima restart, at both ends of a pair. */
    void requestReset() noexcept;
    /** [message] One side's maxima (0 input, 1 output) restart, at both ends of a pair. */
    void requestMaxHoldReset (int side) noexcept;

    /** [message] This instance's own meters, or, while linked, the input side as the in instance sees it and the
        output side as the out instance does. */
    MeterSnapshot snapshot() const noexcept;

private:
    Meters& meters;
    const LinkHysteresis& linked;
    IpcCoordinator* link = nullptr;
};

}
