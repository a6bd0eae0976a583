#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Brennick
{
/** The native controls' appearance: a dark palette, narrow bold tooltips, a rounded button and a rotary knob with
    an inner shadow and a short press animation. The editor's interface is drawn by its page; this is what any
    framework control placed in the editor looks like.
    [message] */
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeel();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;
};

/** Where the rotary knob's parts go in a slider's drawing area. */
struct KnobGeometry
{
    float size = 0.0f;
    juce::Rectangle<float> knob;
    juce::Rectangle<float> body;
    float arcRadius = 0.0f;
    float trackWidth = 0.0f;
    float valueWidth = 0.0f;

    /** [any] Empty (size 0) when the area leaves no room for a knob. */
    static KnobGeometry of (int x, int y, int width, int height);
};
}
