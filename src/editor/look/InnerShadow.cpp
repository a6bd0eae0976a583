/*
 * Draws an inner shadow by blurring a mask of the area around a path and painting it through a
 * clip of that path. render() decides whether the cached mask still fits, renderShadow() builds a
 * new one in physical pixels, and blurAlpha() softens it in place. The colour is applied only when
 * drawing, so the cached image holds nothing but coverage.
 */
#include "editor/look/InnerShadow.h"

#include <cmath>
#include <vector>

namespace Brennick
{
namespace
{
/** One pass of a box blur over one row or column of alpha values, with the window clamped at the ends. */
void boxBlurLine (const std::vector<float>& source, std::vector<float>& target, int radius)
{
    // Keeps a running sum, so the cost per value does not grow with the radius. For 0, 0, 255 and
    // radius 1 the sums are 0, 255 and 510, giving 0, 85 and 170; the last value counts twice
    // because the window is clamped. The source must not be empty, and the target must be a
    // separate buffer, since values already passed are read again.
    const auto length = static_cast<int> (source.size());
    const auto window = static_cast<float> (2 * radius + 1);
    float sum = 0.0f;
    for (int i = -radius; i <= radius; ++i)
        sum += source[(size_t)std::clamp (i, 0, length - 1)];
    for (int i = 0; i < length; ++i)
    {
        target[(size_t)i] = sum / window;
        sum += source[(size_t)std::clamp (i + radius + 1, 0, length - 1)];
        sum -= source[(size_t)std::clamp (i - radius, 0, length - 1)];
    }
}

/** Three box passes in each direction come close to a Gaussian of the same radius. */
void blurAlpha (juce::Image& image, int radius)
{
    if (radius <= 0)
        return;
    // Three passes add up, so each gets a smaller radius: 2 becomes 1 per pass and spreads 3
    // pixels in all, 4 becomes 2 and spreads 6.
    const auto passRadius = std::max (1, static_cast<int> (std::lround (radius / 1.7)));
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (const auto vertical : {false, true})
    {
        const auto lines = vertical ? pixels.width : pixels.height;
        const auto length = vertical ? pixels.height : pixels.width;
        std::vector<float> line ((size_t)length), scratch ((size_t)length);
        for (int l = 0; l < lines; ++l)
        {
            // Each pixel is read as a single byte, so the image must be single-channel. The values
            // stay floats through the three passes and are rounded once per direction.
            for (int i = 0; i < length; ++i)
                line[(size_t)i] = *(vertical ? pixels.getPixelPointer (l, i) : pixels.getPixelPointer (i, l));
            for (int pass = 0; pass < 3; ++pass)
            {
                boxBlurLine (line, scratch, passRadius);
                std::swap (line, scratch);
            }
            for (int i = 0; i < length; ++i)
                *(vertical ? pixels.getPixelPointer (l, i) : pixels.getPixelPointer (i, l)) =
                    static_cast<juce::uint8> (std::clamp (std::lround (line[(size_t)i]), 0L, 255L));
        }
    }
}
}

InnerShadow::InnerShadow (Parameters parametersToUse)
    : parameters (parametersToUse)
{
}

void InnerShadow::render (juce::Graphics& g, const juce::Path& path)
{
    const auto bounds = path.getBounds();
    if (bounds.isEmpty())
        return;
    const auto scale = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // Position and shape are not compared, only size and scale, so a path of equal size at another
    // place reuses the mask. One instance therefore has to be given paths of the same shape.
    if (! cached.isValid() || bounds.getWidth() != cachedBounds.getWidth() ||
        bounds.getHeight() != cachedBounds.getHeight() || scale != cachedScale)
    {
        cached = renderShadow (path, scale);
        cachedScale = scale;
    }
    cachedBounds = bounds;

    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (path);
    g.setColour (parameters.colour);
    // Must equal the margin in renderShadow(), or the mask would be stretched over the wrong area
    // and its edge would drift off the path.
    const auto margin = static_cast<float> (parameters.radius + std::abs (parameters.spread)) + 1.0f;
    const auto area = bounds.expanded (margin);
    // The final true makes the image a stencil for the current colour instead of a picture of its
    // own.
    g.drawImage (cached, area, juce::RectanglePlacement::stretchToFit, true);
}

juce::Image InnerShadow::renderShadow (const juce::Path& path, float scale) const
{
    const auto bounds = path.getBounds();
    const auto margin = static_cast<float> (parameters.radius + std::abs (parameters.spread)) + 1.0f;
    const auto area = bounds.expanded (margin);
    const auto width = std::max (1, static_cast<int> (std::ceil (area.getWidth() * scale)));
    const auto height = std::max (1, static_cast<int> (std::ceil (area.getHeight() * scale)));

    // Opaque everywhere except inside the path (shrunk by the spread, moved by the offset): blurred, that mask is
    // the shadow the edge throws inwards.
    auto hollow = path;
    const auto spread = static_cast<float> (parameters.spread);
    // A spread of 2 on a path 40 wide scales it by 36 / 40 = 0.9 about its centre; a negative
    // spread enlarges it. A path too small to shrink that far keeps its size, which also avoids a
    // zero or negative scale.
    if (spread != 0.0f && bounds.getWidth() > 2.0f * spread && bounds.getHeight() > 2.0f * spread)
        hollow.applyTransform (juce::AffineTransform::scale ((bounds.getWidth() - 2.0f * spread) / bounds.getWidth(),
                                                             (bounds.getHeight() - 2.0f * spread) / bounds.getHeight(),
                                                             bounds.getCentreX(), bounds.getCentreY()));
    hollow.applyTransform (juce::AffineTransform::translation (parameters.offset.toFloat()));

    juce::Path outside;
    outside.addRectangle (area);
    outside.addPath (hollow);
    // With the even-odd rule the hollow lies inside two shapes and stays empty, while the rest of
    // the rectangle is filled.
    outside.setUsingNonZeroWinding (false);

    juce::Image mask (juce::Image::SingleChannel, width, height, true);
    {
        // The inner scope ends the drawing context before the blur reads the pixels.
        juce::Graphics m (mask);
        // Moves the area's corner to 0, 0 before scaling: with the corner at x = 10 and scale 2, x
        // = 15 lands on pixel 10.
        m.addTransform (juce::AffineTransform::translation (-area.getX(), -area.getY()).scaled (scale));
        m.setColour (juce::Colours::white);
        m.fillPath (outside);
    }
    blurAlpha (mask, static_cast<int> (std::lround (parameters.radius * scale)));
    return mask;
}
}
