/*
 * Hands one call on to a whole set of smoothed gains: rates, targets, jumps, and the questions of
 * whether anything moves or differs from 1. It adds no state of its own; every answer is put
 * together from the four stage pairs and the two trims. The mirrors are left out of every function
 * here, so code that uses them has to set them up and advance them itself.
 */
#include "engine/GainRamps.h"

#include <algorithm>

#include <cmath>

namespace Brennick
{
namespace
{
bool near (const GainRamp& ramp, float tolerance) noexcept
{
    // The output alone is not enough: a gain passing through 1 on its way from 0.5 to 2 has an
    // output near 1 but a target of 2, so it fails.
    return std::abs (ramp.output() - 1.0f) <= tolerance && std::abs (ramp.target() - 1.0f) <= tolerance;
}

bool near (const StereoGainRamp& pair, float tolerance) noexcept
{
    return near (pair.channel (0), tolerance) && near (pair.channel (1), tolerance);
}

StageGains outputsOf (const StereoGainRamp& leftRight, const StereoGainRamp& midSide) noexcept
{
    return {leftRight.output (0), leftRight.output (1), midSide.output (0), midSide.output (1)};
}
}

void GainRamps::setSampleRate (double sampleRate) noexcept
{
    for (auto* stage : {&ownLeftRight, &ownMidSide, &partnerLeftRight, &partnerMidSide})
        stage->setSampleRate (sampleRate);
    trim.setSampleRate (sampleRate);
    remTrim.setSampleRate (sampleRate);
}

void GainRamps::setSlewRates (float stageDbPerSecond, bool sharedRamp) noexcept
{
    for (auto* stage : {&ownLeftRight, &ownMidSide, &partnerLeftRight, &partnerMidSide})
    {
        stage->setSlewRate (stageDbPerSecond);
        stage->setSharedRamp (sharedRamp);
    }
    for (auto* single : {&trim, &remTrim})
    {
        // The trims keep 1200 dB per second even when the stages are given another rate, such as
        // the 9600 of a recall.
        single->setSlewRate (normalSlewDbPerSecond);
        single->setSharedRamp (sharedRamp);
    }
}

void GainRamps::setOwnTargets (const StageGains& gains) noexcept
{
    ownLeftRight.setTargets (gains.left, gains.right);
    ownMidSide.setTargets (gains.mid, gains.side);
}

void GainRamps::setPartnerTargets (const StageGains& gains) noexcept
{
    partnerLeftRight.setTargets (gains.left, gains.right);
    partnerMidSide.setTargets (gains.mid, gains.side);
}

void GainRamps::jumpToTargets() noexcept
{
    for (auto* stage : {&ownLeftRight, &ownMidSide, &partnerLeftRight, &partnerMidSide})
        stage->jumpToTargets();
    trim.jumpTo (trim.target());
    remTrim.jumpTo (remTrim.target());
}

bool GainRamps::anyScheduled() const noexcept
{
    return ownLeftRight.hasScheduledRamp() || ownMidSide.hasScheduledRamp() || partnerLeftRight.hasScheduledRamp() ||
           partnerMidSide.hasScheduledRamp() || trim.hasScheduledRamp() || remTrim.hasScheduledRamp();
}

bool GainRamps::allSteady() const noexcept
{
    return ownLeftRight.isSteady() && ownMidSide.isSteady() && partnerLeftRight.isSteady() &&
           partnerMidSide.isSteady() && trim.isSteady() && remTrim.isSteady();
}

bool GainRamps::nearUnity (bool includePartner, float tolerance) const noexcept
{
    const bool own = near (ownLeftRight, tolerance) && near (ownMidSide, tolerance);
    const bool trims = near (trim, tolerance) && near (remTrim, tolerance);
    // When the partner is not asked for, its stages count as near and their gains are not looked
    // at.
    const bool partner = ! includePartner || (near (partnerLeftRight, tolerance) && near (partnerMidSide, tolerance));
    return own && trims && partner;
}

StageGains GainRamps::ownOutputs() const noexcept
{
    return outputsOf (ownLeftRight, ownMidSide);
}

StageGains GainRamps::partnerOutputs() const noexcept
{
    return outputsOf (partnerLeftRight, partnerMidSide);
}

}
