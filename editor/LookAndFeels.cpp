#include "LookAndFeels.h"

#include <algorithm>
#include <cmath>

namespace Orvo
{

namespace
{
    juce::Font labelFont (float height) { return juce::Font (height, juce::Font::plain); }

    // A disabled knob keeps the RGB of its outline and drops its alpha to at most 0x5f.
    juce::Colour outlineColour (juce::Colour line, bool enabled)
    {
        return enabled ? line : juce::Colour (line.getARGB() & 0x5fffffffu);
    }
} // namespace

juce::Font KnobLookAndFeel::getLabelFont (juce::Label&) { return labelFont (fontHeight); }

juce::Font TitleBarLookAndFeel::getLabelFont (juce::Label&) { return labelFont (fontHeight); }

void KnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const float angle = (rotaryEndAngle - rotaryStartAngle) * sliderPos + rotaryStartAngle;
    const float radius = std::min (static_cast<float> (height) * 0.5f, static_cast<float> (width) * 0.5f) - 2.0f * lineWidth;
    const float centreX = static_cast<float> (x + width) * 0.5f;
    const float centreY = static_cast<float> (y + height) * 0.5f;

    // Vertex 0 points straight up; the rotation turns it the way the pointer points.
    constexpr float step = 0.5235988f; // pi / 6
    juce::Path dial;
    for (int i = 0; i < 12; ++i)
    {
        const float a = static_cast<float> (i) * step;
        const float px = radius * std::sin (a);
        const float py = -radius * std::cos (a);
        if (i == 0)
            dial.startNewSubPath (px, py);
        else
            dial.lineTo (px, py);
    }
    dial.closeSubPath();

    const auto transform = juce::AffineTransform::rotation (angle).translated (centreX, centreY);
    dial.applyTransform (transform);

    const auto outline = outlineColour (lineColour, slider.isEnabled());
    g.setColour (outline);
    g.strokePath (dial, juce::PathStrokeType (2.0f * lineWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // The fill covers the inner half of the stroke.
    g.setColour (fillColour);
    g.fillPath (dial);

    // From the dial's edge halfway to its centre, 4 pixels wide at any scale.
    juce::Path pointer;
    pointer.addRectangle (-2.0f, -radius, 4.0f, radius * 0.5f);
    pointer.applyTransform (transform);
    g.setColour (outline);
    g.fillPath (pointer);
}

} // namespace Orvo
