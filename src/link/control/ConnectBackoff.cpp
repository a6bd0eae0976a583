/*
 * Spaces out connect retries: successive failures wait 100, 200, 400 ms and so on up to 6400, then
 * 10000.
 */
#include "link/control/ConnectBackoff.h"

#include <algorithm>

namespace Brennick
{

bool ConnectBackoff::failed (std::int64_t nowMs) noexcept
{
    const bool firstOfEpisode = failures == 0;
    ++failures;
    waitMs = firstOfEpisode ? firstWait.count() : std::min<std::int64_t> (waitMs * 2, longestWait.count());
    nextAttemptMs = nowMs + waitMs;
    return firstOfEpisode;
}

}
