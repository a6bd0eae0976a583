#pragma once

#include "engine/GainRamps.h"
#include "engine/Meters.h"
#include "engine/StageOrderMorph.h"

#include <cstdint>

/** The sample loop of one block: input trim, the gain stages in their order (or the stage-order crossfade), output
    trim and duck, in place on channels 0 and 1, stepping every ramp once per sample.
    A stretch whose gains do not move runs as plain loops over the block, which give the same samples as the
    per-sample rule and which the compiler vectorises.
    [audio] Wait-free; allocates nothing. */
namespace Brennick
{

/** Changes that land at a sample inside the block (lane changes and bypass flags of the pair). */
class LandingHook
{
public:
    virtual ~LandingHook() = default;
    /** [audio] Runs at the start of sample `index` (from 1), before that sample's gains are taken. */
    virtual void landAt (int index) noexcept = 0;
};

struct GainPathSetup
{
    std::int64_t position = 0; ///< timeline position of sample 0
    int numSamples = 0;
    bool stageOrder = false;    ///< the stage-order flag: mid/side first
    int role = 1;               ///< 1 in, 2 out: which ramps carry which half
    bool pairActive = false;    ///< only the own stages run
    bool ownsStageGains = true; ///< false: the own stages play at unity (the peer owns the pair)
    bool measureInput = true;   ///< push the trimmed input into the input meters
    LandingHook* landings = nullptr;
    /** Bit i: own lane i (L, R, M, S) plays its mirror ramp, and the own ramp follows it sample by sample. */
    std::uint8_t followingLanes = 0;
};

/** Runs the block and returns the input peaks (the input RMS windows have taken every trimmed sample). */
ChannelLevels renderGainPath (GainRamps& ramps, StageOrderMorph& morph, Meters& meters, float* left, float* right,
                              const GainPathSetup& setup) noexcept;

}
