// The editor's geometry computed from declarations alone, with no editor and no window.
#include "EditorTestSupport.h"

#include "editor/Layout.h"
#include "framework/Parameters.h"

#include <gtest/gtest.h>

using namespace EditorTest;
using Rect = juce::Rectangle<int>;

namespace
{
// Checks the places, frames and font sizes that Orvo::EditorLayout works out from a plug-in's
// declarations, mostly as exact pixels. computeAt takes two dependent steps: baseSize gives the
// unscaled window, and compute lays out that window once scaled. Computed carries both results, so
// a test can hold the base size against the layout made from it. A test that alters its Everything
// does so before the call, because a layout keeps the declarations as they stood then.
struct Computed
{
    juce::Point<int> base;
    Orvo::EditorLayout layout;
};

// The layout of a window of the plug-in's size at `scale`, as the editor asks for it.
Computed computeAt (const Orvo::Plugin& plugin, float scale, bool mono = false)
{
    const auto options = Orvo::makeFrameworkOptions();
    const Orvo::LayoutFlags flags { .scale = scale, .mono = mono, .title = "Everything 0.2.0" };
    const auto base = Orvo::EditorLayout::baseSize (plugin, options, flags);
    // Truncates after multiplying, as the editor's own window size does: a base height of 582 at
    // 0.75 is 436.5 and becomes 436. Rounding here would lay out a window one pixel larger than
    // the real one.
    const int width = static_cast<int> (static_cast<float> (base.x) * scale);
    const int height = static_cast<int> (static_cast<float> (base.y) * scale);
    return { base, Orvo::EditorLayout::compute (plugin, options, flags, width, height) };
}
} // namespace

TEST (EditorLayoutComputed, EveryKindOfDeclarationAt100Percent)
{
    Everything plugin;
    const auto [base, l] = computeAt (plugin, 1.0f);
    EXPECT_EQ (base, juce::Point<int> (900, 582));

    // The order matters: side columns first, then the rows from the bottom up, and the grid last
    // with what remains. Other tests rely on it through front() and back(). The widths fill the
    // window: 10 + 175 + 580 + 125 + 10 = 900.
    const std::vector<Rect> frames = {
        { 10, 32, 175, 540 }, // meters
        { 765, 32, 125, 540 }, // sets
        { 185, 527, 580, 45 }, // option row
        { 185, 412, 580, 115 }, // knob row
        { 185, 32, 580, 380 }, // grid
    };
    EXPECT_EQ (l.frames, frames);
    EXPECT_FLOAT_EQ (l.scaledMargin, 10.0f);
    EXPECT_FLOAT_EQ (l.knobFontHeight, 16.0f);
    EXPECT_FLOAT_EQ (l.titleBarFontHeight, 16.0f * 0.7f);

    ASSERT_TRUE (l.titleBar.shown);
    EXPECT_EQ (l.titleBar.bar, Rect (0, 0, 900, 22));
    EXPECT_EQ (l.titleBar.count, 3u);
    EXPECT_EQ (l.titleBar.labels[0].getX(), 4);
    EXPECT_EQ (l.titleBar.title.getRight(), 900 - 4);
    EXPECT_FLOAT_EQ (l.titleBar.titleFontHeight, 16.0f);

    ASSERT_TRUE (l.metersShown);
    EXPECT_EQ (l.meters, Rect (10, 32, 175, 540));

    // ASSERT stops the test on a wrong count, before the indexing below could read past the end.
    ASSERT_EQ (l.gridKnobs.size(), 7u);
    EXPECT_EQ (l.gridKnobs[0].slider, Rect (195, 62, 125, 150));
    EXPECT_EQ (l.gridKnobs[0].label, Rect (185, 42, 145, 20));
    EXPECT_EQ (l.gridKnobs[3].slider, Rect (630, 62, 125, 150));
    // Knob 6 is row 1, column 2 of the 2 x 4 grid. Cells are 580 / 4 = 145 wide and 380 / 2 = 190
    // high, so x = 185 + 2 x 145 = 475 and y = 32 + 190 + 10 = 232.
    EXPECT_EQ (l.gridKnobs[6].label, Rect (475, 232, 145, 20));
    EXPECT_EQ (l.gridKnobs[0].textBoxWidth, 150);
    EXPECT_EQ (l.gridKnobs[0].textBoxHeight, 20);

    ASSERT_EQ (l.rowKnobs.size(), 2u);
    EXPECT_EQ (l.rowKnobs[0].slider, Rect (195, 442, 75, 75));
    EXPECT_EQ (l.rowKnobs[1].label, Rect (270, 422, 75, 20));
    EXPECT_EQ (l.rowKnobs[1].textBoxWidth, 80);

    ASSERT_EQ (l.options.size(), 1u);
    EXPECT_EQ (l.options[0].label, Rect (195, 537, 125, 25));
    EXPECT_EQ (l.options[0].box, Rect (340, 537, 125, 25));
    ASSERT_EQ (l.toggles.size(), 1u);
    EXPECT_EQ (l.toggles[0], Rect (485, 537, 270, 25));

    ASSERT_EQ (l.radioSets.size(), 1u);
    EXPECT_EQ (l.radioSets[0].label, Rect (772, 42, 118, 20));
    EXPECT_EQ (l.radioSets[0].set, Rect (772, 62, 118, 75));
    ASSERT_EQ (l.toggleSets.size(), 1u);
    // The second set follows the first after a gap of 10: 62 + 75 + 10 = 147.
    EXPECT_EQ (l.toggleSets[0].label, Rect (772, 147, 118, 20));
    EXPECT_EQ (l.toggleSets[0].set, Rect (772, 167, 118, 50));
    EXPECT_TRUE (l.groups.empty());
}

TEST (EditorLayoutComputed, ScaleGrowsEveryPlaceAndFont)
{
    Everything plugin;
    const auto [base, l] = computeAt (plugin, 1.5f);
    EXPECT_EQ (base, juce::Point<int> (900, 582)); // the base size does not depend on the scale
    EXPECT_FLOAT_EQ (l.scaledMargin, 15.0f);
    EXPECT_FLOAT_EQ (l.knobFontHeight, 24.0f);
    EXPECT_FLOAT_EQ (l.knobLineWidth, 1.5f);
    EXPECT_EQ (l.meters, Rect (15, 48, 262, 810));
    // The margin is scaled twice for the slider's side inset: 1.5 x 15 truncates to 22, so x = 277
    // + 22 = 299 and the width is 217 - 2 x 22 = 173.
    EXPECT_EQ (l.gridKnobs[0].slider, Rect (299, 93, 173, 225));
    EXPECT_EQ (l.gridKnobs[0].label, Rect (277, 63, 217, 30));
    EXPECT_EQ (l.gridKnobs[0].textBoxWidth, 225);
    EXPECT_FLOAT_EQ (l.gridKnobs[0].fontHeight, 24.0f);
    EXPECT_EQ (l.gridKnobs[6].slider, Rect (733, 378, 173, 225));
}

TEST (EditorLayoutComputed, MonoMetersNarrowTheColumnNotTheWindow)
{
    Everything plugin;
    // The 2 x 35 below stands for one 35-pixel unit given up by each of two meters, so another
    // meter count would change the expected width.
    ASSERT_EQ (plugin.meters.size(), 2u);
    const auto stereo = computeAt (plugin, 1.0f, false);
    const auto mono = computeAt (plugin, 1.0f, true);
    EXPECT_EQ (mono.base, stereo.base);
    EXPECT_EQ (mono.layout.meters, stereo.layout.meters.withWidth (175 - 2 * 35));
    // The body right of the meters widens by what they give up.
    EXPECT_EQ (mono.layout.frames.back(), stereo.layout.frames.back().withLeft (185 - 70));
}

TEST (EditorLayoutComputed, HiddenKnobKeepsItsPlace)
{
    Everything plugin;
    const auto shown = computeAt (plugin, 1.0f).layout;
    plugin.gridKnobs[3].visible = false;
    plugin.rowKnobs[0].visible = false;
    const auto hidden = computeAt (plugin, 1.0f).layout;
    EXPECT_TRUE (shown.gridKnobs[3].visible);
    EXPECT_FALSE (hidden.gridKnobs[3].visible);
    EXPECT_FALSE (hidden.rowKnobs[0].visible);
    EXPECT_TRUE (hidden.gridKnobs[4].visible);
    EXPECT_EQ (hidden.gridKnobs[3].slider, shown.gridKnobs[3].slider);
    EXPECT_EQ (hidden.gridKnobs[3].label, shown.gridKnobs[3].label);
    EXPECT_EQ (hidden.frames, shown.frames);
}

TEST (EditorLayoutComputed, PartsNotShownHaveNoPlaces)
{
    Everything plugin;
    plugin.uiSpec.showTitleBar = false;
    plugin.uiSpec.showMeters = false;
    // This empties rowKnobs but leaves the base height alone: 582 - 22 = 560 is still 400 + 115 +
    // 45, the knob row's 115 included.
    plugin.uiSpec.showKnobRow = false;
    const auto [base, l] = computeAt (plugin, 1.0f);
    EXPECT_FALSE (l.titleBar.shown);
    EXPECT_FALSE (l.metersShown);
    EXPECT_TRUE (l.rowKnobs.empty());
    // No bar, no meter column: the window is the sets, the rows and the grid within the margin.
    EXPECT_EQ (base.y, 582 - 22);
    // With no meter column the sets' frame comes first. It starts at the margin of 10, as no title
    // bar pushes it down.
    EXPECT_EQ (l.frames.front(), Rect (base.x - 10 - 125, 10, 125, base.y - 20)); // sets
    EXPECT_EQ (l.gridKnobs[0].label.getPosition(), juce::Point<int> (10, 20));
}

TEST (EditorLayoutComputed, TooManyGridKnobsPlaceNone)
{
    Everything plugin;
    plugin.uiSpec.gridMaxRows = 1;
    plugin.uiSpec.gridMaxColumns = 3;
    // One row of three columns cannot hold seven knobs, and (0, 0) is the answer when no shape
    // fits.
    EXPECT_EQ (Orvo::gridShape (7, 1, 3), juce::Point<int> (0, 0));
    const auto [base, l] = computeAt (plugin, 1.0f);
    EXPECT_TRUE (l.gridKnobs.empty());
    EXPECT_EQ (l.frames.size(), 5u); // the grid's frame is still drawn
}
