/*
 * Paints tooltips, button backgrounds and rotary knobs from a fixed palette. A knob paint takes
 * its layout from KnobGeometry::of and the animated press from pressAmount, then stacks halo,
 * body, inner shadow, outline and arcs in that order, since later layers cover earlier ones.
 * Painting also changes shared state: pressAmount may start an animation in the store, and
 * knobShadow keeps one shadow object for all the knobs.
 */
#include "editor/look/CustomLookAndFeel.h"
#include "editor/look/InnerShadow.h"
#include "editor/look/KnobPressAnimatorStore.h"

namespace Brennick
{
namespace
{
namespace Palette
{
const juce::Colour body{0xFF0A0B10};
const juce::Colour bodyHighlight{0xFF161922};
const juce::Colour accent{0xFF5671FF};
const juce::Colour hoverAccent{0xFF5C7DFF};
const juce::Colour track{0x664A4C52};
const juce::Colour text{0xFFF0F0F2};
const juce::Colour white{0xFFFFFFFF};
const juce::Colour black{0xFF000000};
}

constexpr float tooltipFontHeight = 13.0f;
constexpr float tooltipTextWidth = 106.0f;
constexpr int tooltipWidestBox = 120;
constexpr float buttonCorner = 5.0f;
constexpr float buttonHaloCorner = 5.8f;

// Both getTooltipBounds and drawTooltip lay text out here, so the box is measured with the same
// font and line breaks that are later drawn; changing them for one alone would make the text miss
// its box.
juce::TextLayout tooltipLayout (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centred);
    attributed.append (text, juce::Font (juce::FontOptions (tooltipFontHeight, juce::Font::bold)), colour);
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (attributed, tooltipTextWidth);
    return layout;
}

// The blends build on one another: hover mixes in 8% of the hover accent, then toggling replaces
// 92% of that result, so hover barely shows on a toggled fill. Press brightening comes last, on
// whichever fill came out.
juce::Colour buttonFill (bool highlighted, bool toggled, bool down)
{
    auto fill = Palette::body;
    if (highlighted)
        fill = fill.interpolatedWith (Palette::hoverAccent, 0.08f);
    if (toggled)
        fill = fill.interpolatedWith (Palette::accent, 0.92f);
    return down ? fill.brighter (0.1f) : fill;
}

/** The press amount to draw, after starting an animation whenever the pressed state changed. */
float pressAmount (juce::Slider& slider)
{
    auto& store = KnobPressAnimatorStore::instance();
    auto& entry = store.get (slider);
    const auto pressed = slider.isMouseButtonDown() ? 1.0f : 0.0f;
    // Compares with the target, not the drawn amount. start() sets the target at once, so later
    // paints during a press find 1 against 1 and leave the animation running; compared with
    // current, they would restart it each frame.
    if (std::abs (pressed - entry.target) > 0.0001f)
        store.start (entry, pressed);
    return entry.current;
}

InnerShadow& knobShadow()
{
    static InnerShadow shadow ({Palette::black.withAlpha (static_cast<juce::uint8> (64)), 2, {0, 0}, 0});
    return shadow;
}

void strokeArc (juce::Graphics& g, const KnobGeometry& knob, float from, float to, float width)
{
    juce::Path arc;
    arc.addCentredArc (knob.body.getCentreX(), knob.body.getCentreY(), knob.arcRadius, knob.arcRadius, 0.0f, from, to,
                       true);
    g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
}

// Leaves 3 px free on each side and centres a square in the rest. A 100 x 80 area at 0, 0 leaves
// 94 x 74, so size is 74, the knob starts at 13, 3, the body is 60.68 across and the arc radius
// about 25.5.
KnobGeometry KnobGeometry::of (int x, int y, int width, int height)
{
    KnobGeometry geometry;
    const auto areaWidth = static_cast<float> (std::max (width - 6, 0));
    const auto areaHeight = static_cast<float> (std::max (height - 6, 0));
    geometry.size = std::min (areaWidth, areaHeight);
    if (geometry.size <= 0.0f)
        return {};
    const juce::Rectangle<float> area (static_cast<float> (x + 3), static_cast<float> (y + 3), areaWidth, areaHeight);
    geometry.knob = juce::Rectangle<float> (geometry.size, geometry.size).withCentre (area.getCentre());
    const auto side = std::max (0.82f * geometry.size, 0.0f);
    geometry.body = juce::Rectangle<float> (side, side).withCentre (geometry.knob.getCentre());
    geometry.arcRadius = 0.84f * side / 2.0f;
    // Size 74 gives a track of 4.07, while the value's 4.44 is raised to 4.6. The value stroke is
    // wider than the track at every size, so it hides the track beneath it.
    geometry.trackWidth = juce::jlimit (4.0f, 5.0f, 0.055f * geometry.size);
    geometry.valueWidth = juce::jlimit (4.6f, 5.4f, 0.06f * geometry.size);
    return geometry;
}

CustomLookAndFeel::CustomLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, Palette::bodyHighlight);
    setColour (juce::Label::textColourId, Palette::text);
    setColour (juce::Slider::textBoxTextColourId, Palette::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::TooltipWindow::backgroundColourId, Palette::body);
    setColour (juce::TooltipWindow::textColourId, Palette::text);
    setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0xE6FFFFFF));
}

void CustomLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool isHighlighted, bool isDown)
{
    // The 1 px inset lets the full-size halo show as a ring: an 80 x 24 button gets a 78 x 22
    // face. The outline straddles the face's edge, so even at 1.4 px it reaches out just 0.7 px.
    const auto width = static_cast<float> (std::max (button.getWidth() - 2, 0));
    const auto height = static_cast<float> (std::max (button.getHeight() - 2, 0));
    const auto toggled = button.getToggleState();
    const juce::Rectangle<float> face (1.0f, 1.0f, width, height);

    if (toggled || isHighlighted)
    {
        g.setColour (Palette::accent.withAlpha (toggled ? 0.15f : 0.10f));
        g.fillRoundedRectangle (0.0f, 0.0f, width + 2.0f, height + 2.0f, buttonHaloCorner);
    }
    g.setColour (buttonFill (isHighlighted, toggled, isDown));
    g.fillRoundedRectangle (face, buttonCorner);

    if (toggled)
        g.setColour (Palette::hoverAccent.withAlpha (0.88f));
    else
        g.setColour (Palette::white.withAlpha (isHighlighted ? 0.70f : 0.55f));
    g.drawRoundedRectangle (face, buttonCorner, toggled ? 1.4f : 1.0f);
}

void CustomLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                          juce::Slider& slider)
{
    const auto knob = KnobGeometry::of (x, y, width, height);
    if (knob.size <= 0.0f)
        return;

    // isColourSpecified looks at the slider itself, so a fill colour set only on a look-and-feel
    // does not count and the palette's accent is used.
    const auto accent = slider.isColourSpecified (juce::Slider::rotarySliderFillColourId)
                            ? slider.findColour (juce::Slider::rotarySliderFillColourId)
                            : Palette::accent;
    const auto hover = slider.isMouseOverOrDragging() ? 1.0f : 0.0f;
    // Comes after the size check, so a slider without room gets no store entry. The mouse button
    // is sampled while painting, so a press starts to animate at the first paint that sees it.
    const auto press = pressAmount (slider);
    const auto radius = knob.body.getWidth() / 2.0f;
    const auto centre = knob.body.getCentre();

    if (hover > 0.0f)
    {
        g.setColour (accent.withAlpha (std::min (press * 0.06f + 0.08f, 1.0f)));
        g.fillEllipse (knob.knob.expanded (0.05f * knob.size));
    }

    const auto lit = Palette::bodyHighlight.interpolatedWith (Palette::white, hover * 0.02f + 0.05f)
                         .interpolatedWith (Palette::black, press * 0.03f)
                         .withAlpha (1.0f);
    const auto shade = Palette::body.interpolatedWith (Palette::black, press * 0.1f + 0.06f);
    // Radial, centred up and left of the middle. The body's farthest edge is about 1.63 radii from
    // that centre and the gradient ends at about 1.66, so the lower right nearly reaches the full
    // shade.
    g.setGradientFill (juce::ColourGradient (lit, centre.x - 0.36f * radius, centre.y - 0.52f * radius, shade,
                                             centre.x + 0.46f * radius, centre.y + 0.92f * radius, true));
    g.fillEllipse (knob.body);

    // Goes over the body fill, which it darkens, and under the arcs, which it would otherwise dim.
    juce::Path bodyOutline;
    bodyOutline.addEllipse (knob.body);
    if (! knob.body.isEmpty())
        knobShadow().render (g, bodyOutline);

    g.setColour (hover > 0.0f ? juce::Colour (0xBF5C7DFF) : juce::Colour (0xF2FFFFFF));
    g.drawEllipse (knob.body, 1.0f);

    g.setColour (Palette::track);
    strokeArc (g, knob, rotaryStartAngle, rotaryEndAngle, knob.trackWidth);
    g.setColour (accent);
    const auto valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    strokeArc (g, knob, rotaryStartAngle, valueAngle, knob.valueWidth);
}

juce::Rectangle<int> CustomLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipLayout (tipText, Palette::text);
    const auto w = std::min (juce::roundToInt (layout.getWidth() + 14.0f), tooltipWidestBox);
    const auto h = juce::roundToInt (layout.getHeight() + 6.0f);
    // The tip opens towards the parent's middle: with a 74 px box and the centre at 500, a pointer
    // at 900 gives x = 814 and one at 100 gives 124.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24;
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void CustomLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<int> area (width, height);
    g.fillAll (findColour (juce::TooltipWindow::backgroundColourId));
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (area, 1);
    tooltipLayout (text, findColour (juce::TooltipWindow::textColourId)).draw (g, area.toFloat());
}
}
