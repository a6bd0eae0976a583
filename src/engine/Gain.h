#pragma once

#include <array>
#include <cmath>
#include <cstddef>

/** Decibels to linear gain, and the floor every gain meets when it enters a ramp.
    [any] Pure functions. */
namespace Brennick
{

inline constexpr float silenceDb = -100.0f;
inline constexpr float minimumRampGain = 1.0e-6f;
inline constexpr float outputFloor = 1.0e-8f;

/** 10^(dB / 20); 0 at -100 dB or below, and for NaN. */
inline float dbToGain (float decibels) noexcept
{
    if (! (decibels > silenceDb))
        return 0.0f;
    return static_cast<float> (std::pow (10.0, static_cast<double> (decibels) * 0.05));
}

/** What a ramp stores: a non-finite gain plays as unity, anything lower than -120 dB as -120 dB. */
inline float sanitiseGain (float gain) noexcept
{
    if (! std::isfinite (gain))
        return 1.0f;
    return gain < minimumRampGain ? minimumRampGain : gain;
}

/** The level used to compare gains: 20 log10 x, floored at -100 dB. */
inline double gainToDb (double gain) noexcept
{
    if (! (gain > 0.0))
        return silenceDb;
    const double decibels = 20.0 * std::log10 (gain);
    return decibels > silenceDb ? decibels : silenceDb;
}

/** `dbToGain` for each of `Slots` settings, remembering the last value each one converted: a setting that stays
    put costs no power and gives the same gain.
    [audio] Not thread-safe. */
template <std::size_t Slots> class DecibelGains
{
public:
    float gainOf (std::size_t slot, float decibels) noexcept
    {
        auto& last = slots[slot];
        if (! (decibels == last.decibels))
        {
            last.decibels = decibels;
            last.gain = dbToGain (decibels);
        }
        return last.gain;
    }

private:
    struct Slot
    {
        float decibels = 0.0f;
        float gain = 1.0f;
    };
    std::array<Slot, Slots> slots{};
};

/** Two gains within 0.05 dB of each other. */
inline bool gainsClose (float a, float b) noexcept
{
    if (a == b && std::isfinite (a))
        return true; // the usual case, without two logarithms
    return std::abs (gainToDb (a) - gainToDb (b)) <= 0.05;
}

}
