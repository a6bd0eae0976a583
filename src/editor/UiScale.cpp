#include "editor/UiScale.h"

#include "support/UISettings.h"

#include <cmath>

namespace Brennick::UI::UiScale
{

float scaleFromSize (int width, int height)
{
    if (width <= 0 || height <= 0)
        return UiSettings::defaultScale;
    const auto scale = std::min (static_cast<float> (height) / static_cast<float> (designHeight),
                                 static_cast<float> (width) / static_cast<float> (designWidth));
    return juce::jlimit (UiSettings::minScale, UiSettings::maxScale, scale);
}

juce::Rectangle<int> sizeForScale (float scale)
{
    const auto held = juce::jlimit (UiSettings::minScale, UiSettings::maxScale, scale);
    const auto side = [held] (int design, int low, int high)
    { return juce::jlimit (low, high, static_cast<int> (std::nearbyint (held * static_cast<float> (design)))); };
    return {side (designWidth, minWidth, maxWidth), side (designHeight, minHeight, maxHeight)};
}

}
