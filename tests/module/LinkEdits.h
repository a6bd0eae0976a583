#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

/** The edits that prove a pair of hosted instances keeps in step: every gain stage, both trims and every switch,
    set alternately on either end, in the host's normalised units. */
namespace Brennick::ModuleLink
{

/** A gain or trim of -24..+24 dB as the host writes it. */
inline float normalisedDb (float decibels)
{
    return (decibels + 24.0f) / 48.0f;
}

struct Shown
{
    juce::String id;
    float normalised;
};

struct Edit
{
    int end; ///< the end it is set on; the other must show `shown`
    juce::String id;
    float normalised;
    std::vector<Shown> shown;
};

inline std::vector<Edit> everyKindOfEdit()
{
    const auto same = [] (int end, const char* id, float value) { return Edit{end, id, value, {{id, value}}}; };
    return {
        // A grouped gain moves its partner the other way, at both ends.
        {0, "gainInL", normalisedDb (6.0f), {{"gainInL", normalisedDb (6.0f)}, {"gainOutL", normalisedDb (-6.0f)}}},
        {1, "gainOutR", normalisedDb (-4.5f), {{"gainOutR", normalisedDb (-4.5f)}, {"gainInR", normalisedDb (4.5f)}}},
        {0, "gainOutM", normalisedDb (2.0f), {{"gainOutM", normalisedDb (2.0f)}, {"gainInM", normalisedDb (-2.0f)}}},
        {1, "gainInS", normalisedDb (-9.0f), {{"gainInS", normalisedDb (-9.0f)}, {"gainOutS", normalisedDb (9.0f)}}},
        same (0, "trim", normalisedDb (3.5f)),
        same (1, "remTrim", normalisedDb (-2.0f)),
        same (0, "stereoLink", 0.0f),
        same (1, "midSideLink", 1.0f),
        same (0, "remStereoLink", 1.0f),
        same (1, "remMidSideLink", 1.0f),
        {0, "swapChannels", 1.0f, {{"swapChannels", 1.0f}, {"remSwapChannels", 1.0f}}},
        {1, "bypass", 1.0f, {{"bypass", 1.0f}, {"remBypass", 1.0f}}},
        same (0, "bypassStereoChain", 1.0f),
        same (1, "bypassMidSideChain", 1.0f),
        {0, "stereoUngroup", 1.0f, {{"stereoUngroup", 1.0f}, {"remStereoUngroup", 1.0f}}},
        {1, "midSideUngroup", 1.0f, {{"midSideUngroup", 1.0f}, {"remMidSideUngroup", 1.0f}}},
    };
}

/** Normalised values are compared to within a tenth of a 0.1 dB step. */
inline bool shows (float actual, float expected)
{
    return std::abs (actual - expected) < 2.0e-4f;
}

}
