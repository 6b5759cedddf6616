#include "editor/LookAndFeels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace
{

constexpr float pi = juce::MathConstants<float>::pi;

struct DialCase
{
    const char* what;
    float sliderPos;
    float startAngle;
    float endAngle;
    float lineWidth;
    juce::Point<int> linePixel; // inside the pointer, or the outer half of the stroke
    juce::Point<int> fillPixel; // inside the dial, off the pointer
    juce::Point<int> emptyPixel; // outside the dial and its stroke
};

// Draws the dial into a transparent 100 x 80 image, the rotary area of a knob.
juce::Image drawDial (Orvo::KnobLookAndFeel& lnf, juce::Slider& slider, float pos, float start, float end)
{
    juce::Image image (juce::Image::ARGB, 100, 80, true);
    juce::Graphics g (image);
    lnf.drawRotarySlider (g, 0, 0, 100, 80, pos, start, end, slider);
    return image;
}

} // namespace

TEST (KnobLookAndFeel, DefaultsAreLightGreyOnBlack)
{
    Orvo::KnobLookAndFeel knob;
    Orvo::TitleBarLookAndFeel title;
    for (auto [fontHeight, lineWidth, fill, line] : { std::tuple { knob.fontHeight, knob.lineWidth, knob.fillColour, knob.lineColour },
                                                      std::tuple { title.fontHeight, title.lineWidth, title.fillColour, title.lineColour } })
    {
        EXPECT_EQ (fontHeight, 1.0f);
        EXPECT_EQ (lineWidth, 1.0f);
        EXPECT_EQ (fill.getARGB(), 0xffd3d3d3u);
        EXPECT_EQ (line.getARGB(), 0xff000000u);
    }
}

// Radius min (80, 100) / 2 - 2 lineWidth around (50, 40); the pointer is 4 wide and reaches
// from the dial's edge halfway to the centre.
TEST (KnobLookAndFeel, DialAndPointerFollowTheAngle)
{
    const DialCase cases[] = {
        // Radius 38, pointer x 48 ... 52, y 2 ... 21.
        { "position 0 points at the start angle (up)", 0.0f, 0.0f, 2.0f * pi, 1.0f, { 50, 12 }, { 50, 30 }, { 3, 3 } },
        { "position 1 points at the end angle (right)", 1.0f, -pi, pi / 2.0f, 1.0f, { 80, 40 }, { 50, 12 }, { 99, 40 } },
        { "position 0.5 halfway (down)", 0.5f, 0.0f, 2.0f * pi, 1.0f, { 50, 68 }, { 50, 12 }, { 97, 5 } },
        // Radius 38 of the pointer's far end: y 21 is the first row below the pointer.
        { "pointer ends halfway to the centre", 0.0f, 0.0f, 1.0f, 1.0f, { 50, 20 }, { 50, 21 }, { 3, 40 } },
        { "pointer is 4 pixels wide", 0.0f, 0.0f, 1.0f, 1.0f, { 51, 12 }, { 52, 12 }, { 3, 3 } },
        { "pointer starts at the edge", 0.0f, 0.0f, 1.0f, 1.0f, { 48, 2 }, { 47, 12 }, { 96, 76 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Orvo::KnobLookAndFeel lnf;
        lnf.lineWidth = c.lineWidth;
        juce::Slider slider;
        const auto image = drawDial (lnf, slider, c.sliderPos, c.startAngle, c.endAngle);

        EXPECT_EQ (image.getPixelAt (c.linePixel.x, c.linePixel.y).getARGB(), 0xff000000u);
        EXPECT_EQ (image.getPixelAt (c.fillPixel.x, c.fillPixel.y).getARGB(), 0xffd3d3d3u);
        EXPECT_EQ (image.getPixelAt (c.emptyPixel.x, c.emptyPixel.y).getAlpha(), 0);
    }
}

// Turned by 15 degrees the dial has a flat top edge at 34 cos 15deg = 32.84 above the centre
// (lineWidth 3: radius 34). The 6-pixel stroke spans y 4.16 ... 10.16; the fill, drawn after
// it, covers the inner half from y 7.16 down.
TEST (KnobLookAndFeel, StrokeIsTwiceTheLineWidthAndTheFillCoversItsInnerHalf)
{
    Orvo::KnobLookAndFeel lnf;
    lnf.lineWidth = 3.0f;
    lnf.lineColour = juce::Colour (0xff2040c0);
    lnf.fillColour = juce::Colour (0xff80ff80);
    juce::Slider slider;
    const auto image = drawDial (lnf, slider, 1.0f, 0.0f, pi / 12.0f);

    EXPECT_EQ (image.getPixelAt (50, 3).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (50, 5).getARGB(), 0xff2040c0u);
    EXPECT_EQ (image.getPixelAt (50, 6).getARGB(), 0xff2040c0u);
    EXPECT_EQ (image.getPixelAt (50, 8).getARGB(), 0xff80ff80u);
    EXPECT_EQ (image.getPixelAt (50, 40).getARGB(), 0xff80ff80u);
}

// Disabled, by its own flag or an ancestor's, the outline and pointer keep their RGB at alpha
// 0x5f; the fill is unchanged.
TEST (KnobLookAndFeel, DisabledKnobDrawsItsOutlineAtAlpha0x5f)
{
    for (bool disableParent : { false, true })
    {
        SCOPED_TRACE (disableParent ? "parent disabled" : "slider disabled");
        Orvo::KnobLookAndFeel lnf;
        lnf.lineWidth = 3.0f;
        lnf.lineColour = juce::Colour (0xffff0000);
        juce::Component parent;
        juce::Slider slider;
        parent.addChildComponent (slider);
        (disableParent ? static_cast<juce::Component&> (parent) : slider).setEnabled (false);
        ASSERT_FALSE (slider.isEnabled());

        const auto image = drawDial (lnf, slider, 1.0f, 0.0f, pi / 12.0f);
        const auto line = image.getPixelAt (50, 5);
        EXPECT_EQ (line.getAlpha(), 0x5f);
        EXPECT_EQ (line.getRed(), 0xff);
        EXPECT_EQ (line.getGreen(), 0);
        EXPECT_EQ (line.getBlue(), 0);
        EXPECT_EQ (image.getPixelAt (50, 40).getARGB(), 0xffd3d3d3u);
    }
}

// A lineColour with less alpha than 0x5f keeps the smaller alpha (bitwise AND).
TEST (KnobLookAndFeel, DisabledOutlineAndsTheAlphaByte)
{
    Orvo::KnobLookAndFeel lnf;
    lnf.lineWidth = 3.0f;
    lnf.lineColour = juce::Colour (0xa0ffffff); // 0xa0 & 0x5f = 0x00
    juce::Slider slider;
    slider.setEnabled (false);
    const auto image = drawDial (lnf, slider, 1.0f, 0.0f, pi / 12.0f);
    EXPECT_EQ (image.getPixelAt (50, 5).getAlpha(), 0);
}

TEST (LookAndFeels, LabelFontIsPlainAtFontHeightWhateverTheLabelSays)
{
    Orvo::KnobLookAndFeel knob;
    Orvo::TitleBarLookAndFeel title;
    knob.fontHeight = 17.5f;
    title.fontHeight = 12.25f;

    juce::Label label;
    label.setFont (juce::Font (40.0f, juce::Font::bold | juce::Font::italic));

    const auto knobFont = knob.getLabelFont (label);
    EXPECT_FLOAT_EQ (knobFont.getHeight(), 17.5f);
    EXPECT_EQ (knobFont.getStyleFlags(), juce::Font::plain);
    EXPECT_EQ (knobFont.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());

    const auto titleFont = title.getLabelFont (label);
    EXPECT_FLOAT_EQ (titleFont.getHeight(), 12.25f);
    EXPECT_EQ (titleFont.getStyleFlags(), juce::Font::plain);

    // A label drawn with the look-and-feel uses it.
    label.setLookAndFeel (&knob);
    EXPECT_FLOAT_EQ (label.getLookAndFeel().getLabelFont (label).getHeight(), 17.5f);
    label.setLookAndFeel (nullptr);
}
