/*
 * Checks the editor's drawing helpers by their results: sizes from KnobGeometry, pixels in small
 * images, tooltip rectangles, and the value a knob's press animation holds. The animation test
 * uses no real time: a SteppedClock replaces the clock, and tick() runs one timer round of the
 * registry by hand. Each measured step therefore needs the order start, tick, advance, tick, with
 * the entry read last.
 */
#include "editor/look/CustomLookAndFeel.h"
#include "editor/look/AnimatorRegistry.h"
#include "editor/look/InnerShadow.h"
#include "editor/look/KnobPressAnimatorStore.h"
#include "support/Clock.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Brennick;
using namespace std::chrono_literals;

namespace
{
// The reference curve for the animation test. Its control points have to equal those of the
// animator, or the values read midway drift beyond the tolerance of 1.0e-4.
float eased (float progress)
{
    return juce::Easings::createCubicBezier (0.165f, 0.84f, 0.44f, 1.0f) (progress);
}

void tick()
{
    // Called directly, so no message loop has to run for the animators to take up the clock's new
    // time.
    AnimatorRegistry::instance().timerCallback();
}

bool anyPixelOutside (const juce::Image& image, juce::Rectangle<int> area)
{
    // An empty area contains no point, so with {} this reports any painted pixel at all.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! area.contains (x, y) && image.getPixelAt (x, y).getAlpha() != 0)
                return true;
    return false;
}
}

TEST (KnobGeometry, SizesTheKnobFromItsAreaWithClampedLineWidths)
{
    // The knob is 6 px smaller than the shorter side of its area: 106 - 6 = 100. The arc radius
    // follows from the body, 0.84 times half of 82.
    const auto knob = KnobGeometry::of (0, 0, 106, 106);
    EXPECT_FLOAT_EQ (knob.size, 100.0f);
    EXPECT_FLOAT_EQ (knob.body.getWidth(), 82.0f);
    EXPECT_FLOAT_EQ (knob.trackWidth, 5.0f);
    EXPECT_FLOAT_EQ (knob.valueWidth, 5.4f);
    EXPECT_FLOAT_EQ (knob.arcRadius, 0.84f * 41.0f);
    EXPECT_EQ (knob.body.getCentre(), juce::Point<float> (53.0f, 53.0f));

    // The height of 200 only moves the centre, to 200 / 2 = 100.
    const auto small = KnobGeometry::of (0, 0, 40, 200);
    EXPECT_FLOAT_EQ (small.trackWidth, 4.0f);
    EXPECT_FLOAT_EQ (small.valueWidth, 4.6f);
    EXPECT_FLOAT_EQ (small.knob.getCentreY(), 100.0f) << "centred in the taller area";
}

TEST (CustomLookAndFeel, DrawsTheKnobInsideItsAreaAndNothingWhenTooNarrow)
{
    CustomLookAndFeel look;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    const auto draw = [&] (int width, int height)
    {
        juce::Image image (juce::Image::ARGB, 120, 120, true);
        juce::Graphics g (image);
        look.drawRotarySlider (g, 7, 7, width, height, 0.5f, 3.9f, 8.6f, slider);
        return image;
    };

    const auto drawn = draw (106, 106);
    // The area starts at 7 and keeps 3 px free on each side, so the knob spans 100 px from 10.
    EXPECT_FALSE (anyPixelOutside (drawn, {10, 10, 100, 100}));
    EXPECT_NE (drawn.getPixelAt (60, 60).getAlpha(), 0) << "the body is filled";

    // At width 6 the two margins use up everything, 6 - 6 = 0. Zero and negative widths must paint
    // nothing either.
    for (const auto width : {6, 0, -4})
        EXPECT_FALSE (anyPixelOutside (draw (width, 106), {})) << width;
}

TEST (CustomLookAndFeel, TooltipWrapsAtItsTextWidthAndStaysNarrowAndOnScreen)
{
    CustomLookAndFeel look;
    const juce::Rectangle<int> screen (0, 0, 800, 600);

    const auto wrapped = look.getTooltipBounds ("Input gain of the left channel, in decibels", {100, 100}, screen);
    EXPECT_LE (wrapped.getWidth(), 120);
    EXPECT_GT (wrapped.getHeight(), 30) << "more than one line of 13 px text";
    EXPECT_EQ (wrapped.getPosition(), juce::Point (124, 106)) << "right of and below a point in the top left";

    // One long word has no blank to wrap at, so the width limit must hold without one.
    const auto word = look.getTooltipBounds ("Supercalifragilisticexpialidocious", {700, 500}, screen);
    EXPECT_LE (word.getWidth(), 120);
    EXPECT_EQ (word.getRight(), 700 - 12) << "left of and above a point in the bottom right";
    EXPECT_EQ (word.getBottom(), 500 - 6);

    EXPECT_TRUE (screen.contains (look.getTooltipBounds ("Edge", {795, 2}, screen)));
}

TEST (InnerShadow, DarkensTheEdgeInsideThePathAndLeavesTheOutsideAlone)
{
    InnerShadow shadow ({juce::Colours::black, 4, {0, 0}, 0});
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    juce::Path circle;
    circle.addEllipse (10.0f, 10.0f, 40.0f, 40.0f);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        shadow.render (g, circle);
        shadow.render (g, circle); // from the cached image
    }
    EXPECT_EQ (image.getPixelAt (5, 30), juce::Colours::white) << "outside";
    EXPECT_EQ (image.getPixelAt (30, 30), juce::Colours::white) << "centre, far from the edge";
    // The circle's left edge is at x = 10, so this pixel lies about 2 px inside it.
    EXPECT_LT (image.getPixelAt (12, 30).getBrightness(), 0.8f) << "just inside the edge";
}

TEST (KnobPressAnimation, PressesIn80MsAndReleasesFromWhereItWasIn120Ms)
{
    SteppedClock clock;
    // Declared after the clock, so the override ends while the clock still exists.
    const ScopedClockOverride useClock (clock);
    auto slider = std::make_unique<juce::Slider>();
    auto& store = KnobPressAnimatorStore::instance();
    auto& entry = store.get (*slider);
    EXPECT_EQ (entry.current, 0.0f) << "a knob not held starts at rest";

    store.start (entry, 1.0f);
    tick();
    clock.advance (40ms);
    tick();
    EXPECT_NEAR (entry.current, eased (0.5f), 1.0e-4f);
    clock.advance (40ms);
    tick();
    EXPECT_EQ (entry.current, 1.0f) << "pressed after 80 ms";

    store.start (entry, 0.0f);
    tick();
    // A sixth of the 120 ms release, counted down from 1.
    clock.advance (20ms);
    tick();
    const auto reached = entry.current;
    EXPECT_NEAR (reached, 1.0f - eased (20.0f / 120.0f), 1.0e-4f);

    store.start (entry, 1.0f);
    tick();
    clock.advance (10ms);
    tick();
    store.start (entry, 0.0f); // let go again before the press finished
    // The value the release eases down from; after 60 of 120 ms, eased (0.5) of it is gone.
    const auto from = entry.current;
    tick();
    clock.advance (60ms);
    tick();
    EXPECT_NEAR (entry.current, from * (1.0f - eased (0.5f)), 1.0e-4f) << "the release starts where the press was";
    // 60 + 59 = 119 ms, so the value must still be above zero.
    clock.advance (59ms);
    tick();
    EXPECT_GT (entry.current, 0.0f);
    clock.advance (1ms);
    tick();
    EXPECT_EQ (entry.current, 0.0f) << "released 120 ms after it began";

    // The store is shared by the whole process, so the count is compared with an earlier one. The
    // reference entry must not be used once the slider is gone.
    const auto before = store.size();
    slider.reset();
    EXPECT_EQ (store.size(), before - 1) << "a deleted slider's entry goes with it";
}
