#pragma once

#include <cstdint>

namespace Brennick
{

/** A lane change that lands inside the current block: where in the block its ramp starts, and the ramp.
    Landings are on the instance's own timeline. */
struct DueLaneChange
{
    std::int32_t offset = -1; ///< sample offset in the block (0 for a late change); -1 none
    std::int64_t landing = -1;
    float start = 1.0f;
    float target = 1.0f;
    std::int32_t rampLength = 0; ///< samples; 0 jumps
    std::uint8_t startFromCurrent = 0;
    std::int32_t generation = 0; ///< 0 an ordinary change, else the synced recall it belongs to

    bool isDue() const noexcept { return offset >= 0; }
};

}
