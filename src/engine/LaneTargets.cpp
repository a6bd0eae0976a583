#include "engine/LaneTargets.h"

namespace Brennick
{

void LaneTargets::prepare (const std::array<float, numLaneSlots>& initial) noexcept
{
    targets = initial;
    held.fill (0);
}

void LaneTargets::update (const LaneInputs& inputs) noexcept
{
    for (int slot = 0; slot < 4; ++slot)
        updateLaneTarget (slot, inputs.newValues[static_cast<std::size_t> (slot)]);

    const auto trimSlot = [this, &inputs] (LaneSlot slot, bool applies)
    {
        const auto k = static_cast<std::size_t> (slot);
        if (applies)
            updateLaneTarget (static_cast<int> (slot), inputs.newValues[k]);
        else
        {
            targets[k] = 1.0f;
            held[k] = 0;
        }
    };
    trimSlot (LaneSlot::trim, inputs.trimApplies);
    trimSlot (LaneSlot::remTrim, inputs.remTrimApplies);
}

void LaneTargets::updateLaneTarget (int slot, float newValue) noexcept
{
    // Alone, nothing is on its way from a peer: a landed value stops holding and the parameter wins at once.
    const auto k = static_cast<std::size_t> (slot);
    held[k] = 0;
    targets[k] = newValue;
}

void LaneTargets::applyLaneTargets (GainRamps& ramps, const StageGains& partner,
                                    const BypassRoutes& routes) const noexcept
{
    const bool leftRightUnity = routes.leftRightAtUnity();
    const bool midSideUnity = routes.midSideAtUnity();
    ramps.ownLeftRight.setTargets (leftRightUnity ? 1.0f : targets[0], leftRightUnity ? 1.0f : targets[1]);
    ramps.ownMidSide.setTargets (midSideUnity ? 1.0f : targets[2], midSideUnity ? 1.0f : targets[3]);
    ramps.partnerLeftRight.setTargets (leftRightUnity ? 1.0f : partner.left, leftRightUnity ? 1.0f : partner.right);
    ramps.partnerMidSide.setTargets (midSideUnity ? 1.0f : partner.mid, midSideUnity ? 1.0f : partner.side);
    ramps.trim.setTarget (routes.all ? 1.0f : targets[4]);
    ramps.remTrim.setTarget (routes.all ? 1.0f : targets[5]);
}

}
