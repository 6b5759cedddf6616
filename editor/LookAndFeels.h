// Look-and-feels of the editor: the knob dial and the label fonts.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Orvo
{

// Draws every knob as a twelve-sided dial with a rectangular pointer and gives the labels
// it governs (the knobs' value boxes among them) a plain font of fontHeight.
class KnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    float fontHeight = 1.0f;
    float lineWidth = 1.0f; // the outline's stroke is twice this
    juce::Colour fillColour { 0xffd3d3d3 };
    juce::Colour lineColour { 0xff000000 }; // outline and pointer

    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};

// Gives the labels it governs a plain font of fontHeight; everything else is JUCE's.
class TitleBarLookAndFeel : public juce::LookAndFeel_V4
{
public:
    float fontHeight = 1.0f;
    float lineWidth = 1.0f;
    juce::Colour fillColour { 0xffd3d3d3 };
    juce::Colour lineColour { 0xff000000 };

    juce::Font getLabelFont (juce::Label&) override;
};

} // namespace Orvo
