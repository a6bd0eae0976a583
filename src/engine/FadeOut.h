#pragma once

/** The fade that ends a block which must fall silent: linear from 1 to 0 over the first 32 samples (sample 31 is 0),
    silence after. A block of fewer than two samples is silenced outright.
    [audio] Wait-free. */
namespace Brennick
{

inline constexpr int fadeOutSamples = 32;

inline void fadeOutLinear32 (float* left, float* right, int numSamples) noexcept
{
    const int fadeLength = numSamples < fadeOutSamples ? numSamples : fadeOutSamples;
    for (int i = 0; i < numSamples; ++i)
    {
        float factor = 0.0f;
        if (fadeLength >= 2 && i < fadeLength)
            factor = 1.0f - static_cast<float> (i) / static_cast<float> (fadeLength - 1);
        left[i] *= factor;
        right[i] *= factor;
    }
}

}
