#pragma once

#include "parameters/ParameterTable.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Brennick
{

/** A gain or trim from the peer, which is another process and so untrusted: none when it is no finite number,
    otherwise held to the parameters' range. [any] */
inline std::optional<float> peerGainDb (float value) noexcept
{
    if (! std::isfinite (value))
        return std::nullopt;
    return std::clamp (value, GainRange::minDb, GainRange::maxDb);
}

/** Parameter values are compared with this absolute tolerance, in dB and normalised alike. */
inline constexpr float valueTolerance = 1.0e-4f;

inline bool differs (float a, float b) noexcept
{
    return std::abs (a - b) > valueTolerance;
}

}
