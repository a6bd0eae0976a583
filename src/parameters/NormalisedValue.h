#pragma once

#include <algorithm>
#include <cmath>

namespace Brennick
{

/** [any] A normalised value as every parameter takes it: NaN and infinities give 0, the rest is held to 0..1. */
inline float clampNormalised (float value) noexcept
{
    if (! std::isfinite (value))
        return 0.0f;
    return std::clamp (value, 0.0f, 1.0f);
}

/** [any] The nearest choice index, ties to even (0.5 gives 0, 1.5 gives 2), held to 0..numChoices - 1. */
inline int nearestChoiceIndex (float value, int numChoices) noexcept
{
    if (numChoices <= 0 || ! std::isfinite (value))
        return 0;
    const auto nearest = std::nearbyint (value);
    if (nearest <= 0.0f)
        return 0;
    return static_cast<int> (std::min (nearest, static_cast<float> (numChoices - 1)));
}

}
