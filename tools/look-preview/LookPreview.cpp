/*
 * Renders knobs, buttons and tooltips into PNG files in the folder given on the command line,
 * without opening a window. Each drawing function lays its controls out in unscaled units on an
 * enlarged canvas, draws through a matching scale transform, and returns the image for main to
 * save.
 */
#include "editor/look/CustomLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

// Draws the native controls at twice their size, on the editor's background, into FOLDER: knobs at rest, hovered and
// part way through a press, buttons in their states and two tooltips.
namespace
{
constexpr float zoom = 2.0f;
const juce::Colour background{0xFF161922};

void save (const juce::Image& image, const juce::File& file)
{
    // An existing file would be opened at its end, and the new PNG would be written after the old
    // one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    std::cout << file.getFullPathName() << "\n";
}

juce::Image canvas (int width, int height)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (width * zoom), juce::roundToInt (height * zoom), true);
    juce::Graphics g (image);
    g.fillAll (background);
    return image;
}

// Each cell is 116 wide, a knob of 106 with a margin of 5 on both sides. The angles span 1.5 pi,
// so position 0.35 points at (1.25 + 0.35 * 1.5) pi = 1.775 pi.
juce::Image knobs (Brennick::CustomLookAndFeel& look)
{
    auto image = canvas (3 * 116, 116);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (zoom));
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&look);
    const auto start = juce::MathConstants<float>::pi * 1.25f;
    const auto end = juce::MathConstants<float>::pi * 2.75f;
    const float positions[] = {0.0f, 0.35f, 1.0f};
    for (int i = 0; i < 3; ++i)
        look.drawRotarySlider (g, 5 + i * 116, 5, 106, 106, positions[i], start, end, slider);
    slider.setLookAndFeel (nullptr);
    return image;
}

juce::Image buttons (Brennick::CustomLookAndFeel& look)
{
    auto image = canvas (4 * 90, 40);
    juce::TextButton button ("A");
    button.setLookAndFeel (&look);
    button.setSize (80, 28);
    const struct
    {
        bool highlighted, down, toggled;
    } states[] = {{false, false, false}, {true, false, false}, {true, true, false}, {false, false, true}};
    for (int i = 0; i < 4; ++i)
    {
        // A new context for each button, since addTransform adds to what is already there. The
        // offset comes after the scaling and so is in pixels: the third button starts at 2 * (5 +
        // 180) = 370.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (zoom).translated (zoom * (5.0f + 90.0f * i), zoom * 6.0f));
        button.setToggleState (states[i].toggled, juce::dontSendNotification);
        look.drawButtonBackground (g, button, juce::Colours::red, states[i].highlighted, states[i].down);
    }
    button.setLookAndFeel (nullptr);
    return image;
}

juce::Image tooltip (Brennick::CustomLookAndFeel& look, const juce::String& text)
{
    // Only the size of these bounds is used; the 20 added below leaves a margin of 10 on each
    // side.
    const auto bounds = look.getTooltipBounds (text, {10, 10}, {0, 0, 400, 300});
    auto image = canvas (bounds.getWidth() + 20, bounds.getHeight() + 20);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (zoom).translated (10.0f * zoom, 10.0f * zoom));
    look.drawTooltip (g, text, bounds.getWidth(), bounds.getHeight());
    return image;
}
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: look-preview FOLDER\n";
        return 2;
    }
    // Has to exist before the look and the components are made, and as the first of these locals
    // it is destroyed last.
    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();
    Brennick::CustomLookAndFeel look;
    save (knobs (look), folder.getChildFile ("knobs.png"));
    save (buttons (look), folder.getChildFile ("buttons.png"));
    save (tooltip (look, "Input gain, left channel"), folder.getChildFile ("tooltip.png"));
    save (tooltip (look, "Supercalifragilisticexpialidocious"), folder.getChildFile ("tooltip-long-word.png"));
    return 0;
}
