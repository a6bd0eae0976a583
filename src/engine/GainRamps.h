#pragma once

#include "engine/GainRamp.h"
#include "engine/Stages.h"

#include <array>

/** The ten smoothed gains of one instance: its own left/right and mid/side stages, the other end's stages (which a
    stand-alone instance applies itself), the input and output trims, and the four mirrors of the peer's published
    trajectories.
    [audio] Not thread-safe; `prepareToPlay` also resets them while the host is not processing. */
namespace Brennick
{

struct GainRamps
{
    static constexpr float normalSlewDbPerSecond = 1200.0f;
    static constexpr float recallSlewDbPerSecond = 9600.0f;

    StereoGainRamp ownLeftRight;
    StereoGainRamp ownMidSide;
    StereoGainRamp partnerLeftRight;
    StereoGainRamp partnerMidSide;
    GainRamp trim;
    GainRamp remTrim;
    std::array<GainRamp, 4> mirror;

    /** The six ramps that follow this instance's sample rate. */
    void setSampleRate (double sampleRate) noexcept;
    /** Stage ramps at `stageDbPerSecond`, trims at the normal rate; landing ramps survive targets when asked. */
    void setSlewRates (float stageDbPerSecond, bool sharedRamp) noexcept;

    void setOwnTargets (const StageGains& gains) noexcept;
    void setPartnerTargets (const StageGains& gains) noexcept;
    /** Every ramp stops at its target. */
    void jumpToTargets() noexcept;

    /** A scheduled ramp in any of the ten ramps. A mirror advances only while its lane follows the peer, so one left
        scheduled when the following stopped does not count. */
    bool anyScheduled() const noexcept;
    /** Nothing moves: the block's gains are constant. */
    bool allSteady() const noexcept;
    /** Outputs and targets within `tolerance` of 1 (the partner stages only when asked). */
    bool nearUnity (bool includePartner, float tolerance) const noexcept;

    StageGains ownOutputs() const noexcept;
    StageGains partnerOutputs() const noexcept;
};

}
