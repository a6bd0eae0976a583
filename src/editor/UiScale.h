#pragma once

#include <juce_graphics/juce_graphics.h>

/** The page's design size and the window sizes that show it at a UI scale between 0.8 and 4.5. [any] Pure. */
namespace Brennick::UI::UiScale
{

inline constexpr int designWidth = 1266;
inline constexpr int designHeight = 366;
inline constexpr int minWidth = 1013, minHeight = 293;
inline constexpr int maxWidth = 5697, maxHeight = 1647;
inline constexpr double aspectRatio = static_cast<double> (designWidth) / designHeight;
/** Scale changes smaller than this are no change. */
inline constexpr float changeThreshold = 1.0e-4f;
/** How long after the last host resize the scale is saved. */
inline constexpr int saveDelayMs = 180;

/** The smaller of the two ratios to the design size, held to the range; 1.0 for an empty size. */
float scaleFromSize (int width, int height);

/** The window size for a scale (held to the range first), each side rounded half to even and held to its limits. */
juce::Rectangle<int> sizeForScale (float scale);

}
