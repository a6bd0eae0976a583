#pragma once

#include "engine/GainRamps.h"

#include <array>
#include <cstdint>

/** The target of each of the instance's six own gain lanes (its L, R, M, S stages, the input trim and the output
    trim), and the rule that hands the targets to the ramps with the bypass routes applied.
    A stand-alone instance's targets follow the parameters at once; a remote change that landed holds its lane
    until the parameter catches up with it.
    [audio] Not thread-safe; `prepare` also runs from `prepareToPlay`. */
namespace Brennick
{

enum class LaneSlot : int
{
    left,
    right,
    mid,
    side,
    trim,
    remTrim,
};

inline constexpr int numLaneSlots = 6;

/** The bypass routes in force this block. */
struct BypassRoutes
{
    bool all = false;
    bool stereoChain = false;
    bool midSideChain = false;

    bool leftRightAtUnity() const noexcept { return all || stereoChain; }
    bool midSideAtUnity() const noexcept { return all || midSideChain; }
};

/** What a block asks of the lanes: the new value of each slot (its gain from the parameter image, 1 where its trim
    does not apply), and which trims apply. */
struct LaneInputs
{
    std::array<float, numLaneSlots> newValues{1, 1, 1, 1, 1, 1};
    bool trimApplies = true;
    bool remTrimApplies = true;
};

class LaneTargets
{
public:
    void prepare (const std::array<float, numLaneSlots>& targets) noexcept;
    void clearPendingEventFlags() noexcept { held.fill (0); }

    /** Once per block, before the sample loop. */
    void update (const LaneInputs& inputs) noexcept;
    /** The ramp targets: own stages from the lanes, the partner stages from `partner`, with the bypass routes. */
    void applyLaneTargets (GainRamps& ramps, const StageGains& partner, const BypassRoutes& routes) const noexcept;

    float target (LaneSlot slot) const noexcept { return targets[static_cast<std::size_t> (slot)]; }
    bool isHeld (LaneSlot slot) const noexcept { return held[static_cast<std::size_t> (slot)] != 0; }

private:
    void updateLaneTarget (int slot, float newValue) noexcept;

    std::array<float, numLaneSlots> targets{1, 1, 1, 1, 1, 1};
    std::array<std::uint8_t, numLaneSlots> held{};
};

}
