#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Brennick
{
/** A soft shadow cast inwards from the edge of a path, as if the path were a hollow pressed into the surface.

    The shadow is rendered once into an image (a blurred mask of everything outside the path, clipped to it) and
    reused while the path's size and the scale stay the same; a different size renders it again.
    [message] */
class InnerShadow
{
public:
    struct Parameters
    {
        juce::Colour colour;
        int radius = 0;
        juce::Point<int> offset;
        int spread = 0;
    };

    explicit InnerShadow (Parameters parameters);

    /** Draws the shadow inside `path` on `g`. */
    void render (juce::Graphics& g, const juce::Path& path);

private:
    juce::Image renderShadow (const juce::Path& path, float scale) const;

    Parameters parameters;
    juce::Image cached;
    juce::Rectangle<float> cachedBounds;
    float cachedScale = 0.0f;
};
}
