/*
 * Arms the holds and expectations with their deadlines and tick counts; nothing here ends one
 * early except a newer arming. The caller supplies the clock value.
 */
#include "link/control/LinkHolds.h"

namespace Brennick
{

void LinkHolds::armUngroupEcho (bool stereoStage, bool expectedUngroup, std::int64_t nowMs) noexcept
{
    // Arming at 1000 ms sets the deadline to 1050 and restarts the tick count.
    ungroupEcho[stereoStage ? stereo : midSide] = {expectedUngroup ? 1 : 0, 0, nowMs + ungroupEchoMs};
}

void LinkHolds::expectPeerValue (Param toggle, bool value) noexcept
{
    switch (toggle)
    {
    case Param::stereoLink:
        expected[stereoLink].expect (value);
        break;
    case Param::midSideLink:
        expected[midSideLink].expect (value);
        break;
    case Param::swapChannels:
        expected[swapChannels].expect (value);
        break;
    default:
        break;
    }
}

void LinkHolds::expectPeerBypass (BypassKind kind, bool value) noexcept
{
    switch (kind)
    {
    case BypassKind::bypass:
        expected[bypass].expect (value);
        break;
    case BypassKind::stereoChain:
        expected[bypassStereoChain].expect (value);
        break;
    case BypassKind::midSideChain:
        expected[bypassMidSideChain].expect (value);
        break;
    }
}

void LinkHolds::armRegroup (bool stereoStage, bool midSideStage, std::int64_t nowMs) noexcept
{
    // Unlike a relink hold, a running regroup hold is replaced, so repeated regroups extend it.
    const TickHold hold{shortHoldTicks, nowMs + shortHoldMs};
    if (stereoStage)
        regroupHold[stereo] = hold;
    if (midSideStage)
        regroupHold[midSide] = hold;
}

void LinkHolds::armRelink (std::int64_t nowMs) noexcept
{
    // A hold still running keeps its first deadline, so repeated relinks cannot prolong it.
    if (relinkHold.ticks == 0)
        relinkHold = {shortHoldTicks, nowMs + shortHoldMs};
}

}
