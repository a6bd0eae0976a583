#include "platform/SpaceClaim.h"

namespace Brennick::Platform
{
bool grantSpaceClaim (std::uint64_t& lastGrantMs, std::uint64_t nowMs)
{
    if (lastGrantMs != 0 && nowMs - lastGrantMs <= spaceClaimWindowMs)
        return false;
    lastGrantMs = nowMs;
    return true;
}

SpaceClaim& SpaceClaim::shared()
{
    static SpaceClaim claim ("brnnck-host-space-claim-v1");
    return claim;
}

bool claimGlobalSpace()
{
    return SpaceClaim::shared().claim (spaceClaimClockMs());
}
}
