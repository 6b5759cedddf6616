#include "UiTestSupport.h"
#include "editor/Meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace
{

using Orvo::GrMeter;
using Orvo::Meter;
using Orvo::MeterBase;
using Orvo::MeterSpec;
using Orvo::UiSpec;

// A gain for a level in dB, in double, so expectations don't go through the code under test.
float gainOf (double db) { return static_cast<float> (std::pow (10.0, db / 20.0)); }

// 12 segments over 36 dB: 3 dB per segment.
MeterSpec levelSpec()
{
    MeterSpec s;
    s.name = "OUT";
    return s;
}

MeterSpec grSpec()
{
    MeterSpec s;
    s.name = "GR";
    s.isGainReduction = true;
    return s;
}

template <typename M>
std::unique_ptr<M> makeMeter (const MeterSpec& spec, const UiSpec& ui)
{
    return std::make_unique<M> (spec, ui); // each carries a 600 kB ring
}

void feed (MeterBase& meter, float level, int times = 1)
{
    for (int i = 0; i < times; ++i)
    {
        meter.level = level;
        meter.refresh (false);
    }
}

juce::Image paintMeter (MeterBase& meter)
{
    juce::Image image (juce::Image::ARGB, std::max (meter.getWidth(), 1), std::max (meter.getHeight(), 1), true);
    juce::Graphics g (image);
    meter.paint (g);
    return image;
}

// Centre of the inner square of segment i in a 35-pixel meter: squares of 15 at x 10,
// y 35 + 25 i, inner squares of 11 inset by 2.
juce::Colour innerCentre (const juce::Image& image, int i) { return image.getPixelAt (17, 42 + 25 * i); }

} // namespace

TEST (MeterBase, ConstructionPreparesAtTheReferenceWidth)
{
    UiSpec ui;
    const auto spec = levelSpec();
    auto meter = makeMeter<Meter> (spec, ui);

    EXPECT_EQ (meter->spec, &spec);
    EXPECT_EQ (meter->ui, &ui);
    EXPECT_EQ (meter->segments, 12);
    EXPECT_FLOAT_EQ (meter->dbPerSegment, 3.0f);
    EXPECT_EQ (meter->holdTicks, 100); // 50 Hz x 2 s
    EXPECT_EQ (meter->sensor.holdMs, 100.0f);
    EXPECT_EQ (meter->sensor.releaseMs, 250.0f);
    EXPECT_EQ (meter->sensor.holdSamples, 4800); // 100 ms at 48000
    EXPECT_FLOAT_EQ (meter->margin, 10.0f);
    EXPECT_FLOAT_EQ (meter->segmentSize, 15.0f);
    EXPECT_FLOAT_EQ (meter->segmentPitch, 25.0f);
    EXPECT_EQ (meter->litSegment, 12); // dark at rest
    EXPECT_EQ (meter->partialAlpha, 0.0f);
    EXPECT_FALSE (meter->markerShown); // no marker before a level
    EXPECT_EQ (meter->markerDb, -36.0f);
    EXPECT_EQ (meter->fontHeight, 20.0f);
    EXPECT_FLOAT_EQ (meter->litAlpha, 0.7f);
}

TEST (MeterBase, SetSampleRateCountsInRefreshTicks)
{
    UiSpec ui;
    auto spec = levelSpec();
    spec.minDb = -48.0f;
    spec.peakHoldSeconds = 1.5f;
    auto meter = makeMeter<Meter> (spec, ui);
    meter->setSampleRate (50.0f);

    EXPECT_EQ (meter->sensor.holdSamples, 5);
    EXPECT_NEAR (meter->sensor.coefficient, std::exp (-2200.0 / (250.0 * 50.0)), 1e-6); // 0.8386
    EXPECT_EQ (meter->holdTicks, 75);
    EXPECT_FLOAT_EQ (meter->dbPerSegment, 4.0f);

    // The hold follows the UiSpec's refresh rate, not the argument.
    meter->setSampleRate (10.0f);
    EXPECT_EQ (meter->holdTicks, 75);
    EXPECT_EQ (meter->sensor.holdSamples, 1);
}

// A fresh meter follows a rising level at once (instant attack), so one refresh shows it.
TEST (MeterBase, BarAndPartialSegmentForALevel)
{
    struct Case
    {
        const char* what;
        bool gainReduction;
        float level;
        int litSegment;
        float partialAlpha;
    };
    const Case cases[] = {
        { "level -4.5 dB", false, gainOf (-4.5), 2, 0.5f },
        { "level -10 dB", false, gainOf (-10.0), 4, 2.0f / 3.0f },
        { "level 0 dB lights all", false, 1.0f, 0, 0.0f },
        { "level above 0 dB is clamped", false, 4.0f, 0, 0.0f },
        { "silence stays dark", false, 0.0f, 12, 0.0f },
        { "level -36 dB lights none", false, gainOf (-36.0), 12, 0.0f },
        { "level far below the scale", false, gainOf (-100.0), 12, 0.0f },
        { "non-finite level reads as 0", false, std::numeric_limits<float>::infinity(), 12, 0.0f },
        { "NaN level reads as 0", false, std::numeric_limits<float>::quiet_NaN(), 12, 0.0f },
        { "reduction -4.5 dB", true, gainOf (-4.5), 1, 0.5f },
        { "reduction -10 dB", true, gainOf (-10.0), 3, 1.0f / 3.0f },
        { "reduction -40 dB is clamped", true, gainOf (-40.0), 11, 1.0f },
        { "no reduction", true, 1.0f, -1, 1.0f },
    };

    UiSpec ui;
    const auto level = levelSpec();
    const auto gr = grSpec();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::unique_ptr<MeterBase> meter;
        if (c.gainReduction)
            meter = makeMeter<GrMeter> (gr, ui);
        else
            meter = makeMeter<Meter> (level, ui);

        feed (*meter, c.level);
        EXPECT_EQ (meter->litSegment, c.litSegment);
        EXPECT_NEAR (meter->partialAlpha, c.partialAlpha, 1e-4);
        EXPECT_TRUE (std::isfinite (meter->level));
    }
}

TEST (MeterBase, LevelToSegmentCountsDownFromTheTop)
{
    UiSpec ui;
    const auto level = levelSpec();
    const auto gr = grSpec();
    auto meter = makeMeter<Meter> (level, ui);
    auto grMeter = makeMeter<GrMeter> (gr, ui);

    // segments - trunc ((dB + 36) / 3), one less for gain reduction.
    for (auto [db, segment] : std::initializer_list<std::pair<float, int>> { { 0.0f, 0 }, { -3.0f, 1 }, { -4.5f, 2 }, { -35.0f, 12 }, { -36.0f, 12 } })
    {
        SCOPED_TRACE (db);
        EXPECT_EQ (meter->levelToSegment (db), segment);
        EXPECT_EQ (grMeter->levelToSegment (db), segment - 1);
    }
}

TEST (MeterBase, RmsSegmentFollowsTheRmsLevel)
{
    UiSpec ui;
    const auto spec = levelSpec();
    auto meter = makeMeter<Meter> (spec, ui);
    meter->rmsLevel = gainOf (-10.0);
    feed (*meter, gainOf (-4.5));
    EXPECT_EQ (meter->rmsSegment, 4);
    EXPECT_EQ (meter->litSegment, 2);
}

// Geometry at width W: margin W x 10 / 35, squares W x 15 / 35; refresh (false) and a meter
// of width 0 use the reference width.
TEST (MeterBase, GeometryFollowsTheWidth)
{
    struct Case
    {
        int width;
        bool repaint;
        float margin;
        float size;
    };
    const Case cases[] = { { 35, true, 10.0f, 15.0f }, { 70, true, 20.0f, 30.0f }, { 14, true, 4.0f, 6.0f }, { 70, false, 10.0f, 15.0f }, { 0, true, 10.0f, 15.0f } };

    UiSpec ui;
    const auto spec = levelSpec();
    auto meter = makeMeter<Meter> (spec, ui);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        meter->setSize (c.width, 400);
        meter->refresh (c.repaint);
        EXPECT_FLOAT_EQ (meter->margin, c.margin);
        EXPECT_FLOAT_EQ (meter->segmentSize, c.size);
        EXPECT_FLOAT_EQ (meter->segmentPitch, c.margin + c.size);
    }

    // The reference width itself comes from the UiSpec.
    ui.meterWidth = 70.0f;
    meter->setSize (70, 400);
    meter->refresh (true);
    EXPECT_FLOAT_EQ (meter->margin, 10.0f);
    EXPECT_FLOAT_EQ (meter->segmentSize, 15.0f);
}

// Fill alpha is trunc (alpha x 255): 0.7 gives 178 (rounding would give 179), a partial
// alpha of 0.5 gives 127; unlit segments stay empty.
TEST (MeterBase, SegmentsPaintAtTruncatedAlpha)
{
    UiSpec ui;
    ui.foregroundColour = 0xff20c040;
    auto spec = levelSpec();
    spec.peakHoldSeconds = 0.0f; // no marker outline in the way
    auto meter = makeMeter<Meter> (spec, ui);
    meter->setSize (35, 400);
    meter->level = gainOf (-4.5);
    meter->refresh (true);
    ASSERT_EQ (meter->litSegment, 2);

    const auto image = paintMeter (*meter);
    EXPECT_EQ (innerCentre (image, 0).getAlpha(), 0);
    EXPECT_EQ (innerCentre (image, 1).getAlpha(), 127);
    for (int i = 2; i < 12; ++i)
    {
        SCOPED_TRACE (i);
        const auto c = innerCentre (image, i);
        EXPECT_EQ (c.getAlpha(), 178);
        EXPECT_NEAR (c.getRed(), 0x20, 2);
        EXPECT_NEAR (c.getGreen(), 0xc0, 2);
        EXPECT_NEAR (c.getBlue(), 0x40, 2);
    }

    // Outline of square 0 (x 10 ... 25, y 35 ... 50) in the full foreground; nothing
    // between the outline and the inner square (x 12 ... 23); nothing past the last square.
    EXPECT_EQ (image.getPixelAt (17, 35).getARGB(), 0xff20c040u);
    EXPECT_EQ (image.getPixelAt (10, 42).getARGB(), 0xff20c040u);
    EXPECT_EQ (image.getPixelAt (24, 42).getARGB(), 0xff20c040u);
    EXPECT_EQ (image.getPixelAt (11, 42 + 25 * 3).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (17, 35 + 25 * 12 + 5).getAlpha(), 0);
}

TEST (GrMeter, BarGrowsFromTheTop)
{
    UiSpec ui;
    auto spec = grSpec();
    spec.peakHoldSeconds = 0.0f;
    auto meter = makeMeter<GrMeter> (spec, ui);
    meter->setSize (35, 400);
    meter->level = gainOf (-10.0);
    meter->rmsLevel = 1.0f; // an RMS level draws nothing on a gain-reduction meter
    meter->refresh (true);
    ASSERT_EQ (meter->litSegment, 3);

    const auto image = paintMeter (*meter);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (innerCentre (image, i).getAlpha(), 178) << i;
    ASSERT_NEAR (meter->partialAlpha, 1.0f / 3.0f, 1e-5);
    EXPECT_EQ (innerCentre (image, 3).getAlpha(), static_cast<int> (meter->partialAlpha * 255.0f)); // 84 or 85
    for (int i = 4; i < 12; ++i)
        EXPECT_EQ (innerCentre (image, i).getAlpha(), 0) << i;
}

TEST (MeterBase, PeakMarkerOutlinesItsSegmentUnlessHoldIsOff)
{
    UiSpec ui;
    for (float holdSeconds : { 2.0f, 0.0f })
    {
        SCOPED_TRACE (holdSeconds);
        auto spec = levelSpec();
        spec.peakHoldSeconds = holdSeconds;
        auto meter = makeMeter<Meter> (spec, ui);
        meter->setSize (35, 400);
        meter->refresh (true);

        // A new meter in silence shows no marker: no inner outline anywhere.
        for (int m = 0; m < 12; ++m)
            ASSERT_EQ (paintMeter (*meter).getPixelAt (17, 37 + 25 * m).getAlpha(), 0) << m;

        // -10 dB: the bar from segment 4, the marker on the partial segment 3 above it;
        // without hold it is tracked but not drawn.
        meter->level = gainOf (-10.0);
        meter->refresh (true);
        const int m = meter->markerSegment;
        ASSERT_EQ (m, 3);
        ASSERT_TRUE (meter->markerShown);

        const auto image = paintMeter (*meter);
        // Top edge of the inner square of segment m (x 12 ... 23, y 37 + 25 m): the outline,
        // or only the partial fill (alpha trunc (2 / 3 x 255) = 170).
        EXPECT_EQ (image.getPixelAt (17, 37 + 25 * m).getAlpha(), holdSeconds != 0.0f ? 255 : 170);
    }
}

TEST (MeterBase, NameIsDrawnCentredAtTheMargin)
{
    UiSpec ui;
    const auto spec = levelSpec();
    auto meter = makeMeter<Meter> (spec, ui);
    meter->setSize (35, 400);
    meter->name = "L";
    meter->fontHeight = 20.0f;
    meter->refresh (true);
    const auto image = paintMeter (*meter);

    juce::Image expected (juce::Image::ARGB, 35, 400, true);
    {
        juce::Graphics g (expected);
        g.setColour (juce::Colours::white);
        g.setFont (20.0f);
        g.drawText ("L", juce::Rectangle<int> (0, 10, 35, 20), juce::Justification::centred, true);
    }
    for (int y = 0; y < 35; ++y)
        for (int x = 0; x < 35; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), expected.getPixelAt (x, y).getARGB()) << x << ", " << y;
}

TEST (MeterBase, NarrowOrInsetPastTheSquareDrawsLess)
{
    UiSpec ui;
    const auto spec = levelSpec();
    auto meter = makeMeter<Meter> (spec, ui);

    // Width 0 paints nothing.
    meter->setSize (0, 400);
    feed (*meter, 1.0f);
    EXPECT_EQ (paintMeter (*meter).getPixelAt (0, 0).getAlpha(), 0);

    // Squares sized for the reference width in a 200-pixel meter: the inset (200 x 4 / 35)
    // exceeds the square, so only the first outline is drawn and nothing is filled.
    meter->setSize (200, 400);
    meter->refresh (false);
    const auto image = paintMeter (*meter);
    EXPECT_EQ (image.getPixelAt (17, 35).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (17, 60).getAlpha(), 0);
    EXPECT_EQ (innerCentre (image, 0).getAlpha(), 0);
}

// At 50 Hz with a release of 0.25 s: the sensor holds a peak for 5 ticks, then falls by
// 20 log10 (exp (-2200 / 12500)) = -1.5287 dB per tick; the marker holds 100 ticks.
TEST (MeterBase, PeakHoldsThenFallsInRefreshTicks)
{
    UiSpec ui;
    const auto spec = levelSpec();
    auto meter = makeMeter<Meter> (spec, ui);
    meter->setSampleRate (50.0f);

    feed (*meter, 1.0f);
    ASSERT_EQ (meter->litSegment, 0);
    ASSERT_EQ (meter->markerSegment, -1); // above the full bar

    const double dbPerTick = 20.0 * std::log10 (std::exp (-2200.0 / (250.0 * 50.0)));
    for (int k = 1; k <= 40; ++k)
    {
        SCOPED_TRACE (k);
        feed (*meter, 0.0f);
        const double db = k <= 5 ? 0.0 : std::max (-36.0, (k - 5) * dbPerTick);
        const double position = (db + 36.0) / 3.0;
        if (db > -36.0 && k > 5 && std::abs (position - std::round (position)) < 1e-3)
            continue; // on a segment boundary
        EXPECT_EQ (meter->litSegment, 12 - static_cast<int> (position));
    }
}

TEST (MeterBase, ZeroReleaseFallsRightAfterTheSensorHold)
{
    UiSpec ui;
    auto spec = levelSpec();
    spec.releaseSeconds = 0.0f;
    auto meter = makeMeter<Meter> (spec, ui);
    meter->setSampleRate (50.0f);
    EXPECT_EQ (meter->sensor.coefficient, 0.0f);

    feed (*meter, gainOf (-10.0));
    for (int k = 1; k <= 5; ++k)
    {
        feed (*meter, 0.0f);
        EXPECT_EQ (meter->litSegment, 4) << k;
    }
    feed (*meter, 0.0f);
    EXPECT_EQ (meter->litSegment, 12);
}

TEST (MeterBase, PeakMarkerHoldsForHoldTicksThenDrops)
{
    UiSpec ui;
    const auto spec = levelSpec();
    auto meter = makeMeter<Meter> (spec, ui);
    meter->setSampleRate (50.0f);
    ASSERT_EQ (meter->holdTicks, 100);

    // A new meter shows no marker through silence, before and after a hold's length.
    feed (*meter, 0.0f, 99);
    EXPECT_FALSE (meter->markerShown);
    feed (*meter, 0.0f, 5);
    EXPECT_FALSE (meter->markerShown);
    EXPECT_EQ (meter->markerDb, -36.0f);

    // A peak of -10 dB sets the marker above the bar's first lit segment...
    feed (*meter, gainOf (-10.0));
    EXPECT_EQ (meter->markerSegment, 3);
    EXPECT_EQ (meter->holdCount, 0);

    // ...where it stays for holdTicks refreshes while the bar falls, then drops to the bar.
    feed (*meter, 0.0f, 100);
    EXPECT_EQ (meter->markerSegment, 3);
    EXPECT_EQ (meter->litSegment, 12);
    feed (*meter, 0.0f);
    EXPECT_EQ (meter->markerSegment, 11);
    EXPECT_EQ (meter->holdCount, 0);

    // A higher peak during the hold moves the marker at once.
    feed (*meter, gainOf (-10.0));
    feed (*meter, gainOf (-4.5));
    EXPECT_EQ (meter->markerSegment, 1);
}

TEST (GrMeter, PeakMarkerHoldsTheDeepestReduction)
{
    UiSpec ui;
    const auto spec = grSpec();
    auto meter = makeMeter<GrMeter> (spec, ui);
    meter->setSampleRate (50.0f);

    feed (*meter, gainOf (-10.0));
    EXPECT_EQ (meter->litSegment, 3);
    EXPECT_EQ (meter->markerSegment, 2);

    // Less reduction does not move it; after the hold it goes to maxDb and off the scale.
    feed (*meter, 1.0f, 100);
    EXPECT_EQ (meter->markerSegment, 2);
    EXPECT_EQ (meter->litSegment, -1);
    feed (*meter, 1.0f);
    EXPECT_EQ (meter->markerSegment, -2);
    EXPECT_EQ (meter->markerDb, 0.0f);
}

TEST (GrMeter, NoMarkerBeforeTheFirstReduction)
{
    UiSpec ui;
    const auto spec = grSpec();
    auto meter = makeMeter<GrMeter> (spec, ui);
    meter->setSize (35, 400);
    meter->setSampleRate (50.0f);
    feed (*meter, 1.0f, 150);
    EXPECT_FALSE (meter->markerShown);
    EXPECT_EQ (meter->markerDb, 0.0f);
    const auto image = paintMeter (*meter);
    for (int m = 0; m < 12; ++m)
        EXPECT_EQ (image.getPixelAt (17, 37 + 25 * m).getAlpha(), 0) << m;
}

// ---- stereo meters, scales and the group ----

TEST (StereoMeter, PlacesLabelAndTwoMeters)
{
    struct Case
    {
        int width, height;
        float uiScale;
        int labelHeight;
    };
    const Case cases[] = { { 70, 400, 1.0f, 20 }, { 71, 400, 1.0f, 20 }, { 70, 400, 1.5f, 30 }, { 70, 12, 1.0f, 12 } };

    UiSpec ui;
    const auto spec = levelSpec();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width * 1000 + c.height);
        Orvo::StereoMeter<Meter> stereo (spec, ui);
        stereo.fontHeight = 14.4f;
        stereo.uiScale = c.uiScale;
        stereo.setSize (c.width, c.height);

        EXPECT_EQ (stereo.getLabelHeight(), c.labelHeight);
        EXPECT_EQ (stereo.nameLabel.getBounds(), juce::Rectangle<int> (0, 0, c.width, c.labelHeight));
        EXPECT_EQ (stereo.nameLabel.getText(), "OUT");
        EXPECT_EQ (stereo.nameLabel.getJustificationType(), juce::Justification::centredBottom);
        EXPECT_FLOAT_EQ (stereo.nameLabel.getFont().getHeight(), 14.4f);
        const int half = c.width / 2;
        EXPECT_EQ (stereo.left.getBounds(), juce::Rectangle<int> (0, c.labelHeight, half, c.height - c.labelHeight));
        EXPECT_EQ (stereo.right.getBounds(), juce::Rectangle<int> (half, c.labelHeight, c.width - half, c.height - c.labelHeight));
        EXPECT_EQ (stereo.left.name, "L");
        EXPECT_EQ (stereo.right.name, "R");
        EXPECT_FLOAT_EQ (stereo.left.fontHeight, 14.4f);
        EXPECT_FLOAT_EQ (stereo.right.fontHeight, 14.4f);
    }
}

TEST (StereoMeter, CompactShowsTheLeftMeterNamedAfterTheMeter)
{
    UiSpec ui;
    const auto spec = levelSpec();
    Orvo::StereoMeter<Meter> stereo (spec, ui);
    stereo.setSize (70, 400);
    ASSERT_EQ (stereo.getLabelHeight(), 20);

    // Entered after a stereo layout: the right meter and the label give up their place.
    stereo.compact = true;
    stereo.setSize (35, 400);
    EXPECT_EQ (stereo.left.getBounds(), juce::Rectangle<int> (0, 0, 35, 400));
    EXPECT_EQ (stereo.left.name, "OUT");
    EXPECT_TRUE (stereo.right.getBounds().isEmpty());
    EXPECT_EQ (stereo.getLabelHeight(), 0);
}

TEST (StereoMeter, SetValuesRefreshesBothHalves)
{
    UiSpec ui;
    const auto spec = levelSpec();
    Orvo::StereoMeter<Meter> stereo (spec, ui);
    stereo.setSize (70, 400);
    stereo.setValues ({ gainOf (-4.5), gainOf (-10.0) }, { gainOf (-10.0), 0.0f });

    EXPECT_EQ (stereo.left.litSegment, 2);
    EXPECT_EQ (stereo.right.litSegment, 4);
    EXPECT_EQ (stereo.left.rmsSegment, 4);
    EXPECT_EQ (stereo.right.rmsSegment, 12);
    EXPECT_FLOAT_EQ (stereo.left.margin, 10.0f); // the halves' own width, 35

    stereo.setSampleRate (50.0f);
    EXPECT_EQ (stereo.left.sensor.holdSamples, 5);
    EXPECT_EQ (stereo.right.sensor.holdSamples, 5);
}

TEST (MeterScale, LabelTextsCountDownFromZero)
{
    struct Case
    {
        int segments;
        float rangeDb;
        std::vector<juce::String> texts;
    };
    const Case cases[] = {
        { 8, 36.0f, { "- 0", "- 4.5", "- 9", "- 13.5", "- 18", "- 22.5", "- 27", "- 31.5" } },
        { 24, 36.0f, { "- 0", "- 1.5", "- 3", "- 4.5", "- 6", "- 7.5", "- 9", "- 10.5", "- 12", "- 13.5", "- 15", "- 16.5", "- 18", "- 19.5", "- 21", "- 22.5", "- 24", "- 25.5", "- 27", "- 28.5", "- 30", "- 31.5", "- 33", "- 34.5" } },
        { 12, 36.0f, { "- 0", "- 3", "- 6", "- 9", "- 12", "- 15", "- 18", "- 21", "- 24", "- 27", "- 30", "- 33" } },
        { 25, 50.0f, { "- 0", "- 2", "- 4", "- 6", "- 8", "- 10", "- 12", "- 14", "- 16", "- 18", "- 20", "- 22", "- 24", "- 26", "- 28", "- 30", "- 32", "- 34", "- 36", "- 38", "- 40", "- 42", "- 44", "- 46", "- 48" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.segments);
        UiSpec ui;
        ui.meterSegments = c.segments;
        auto spec = levelSpec();
        spec.minDb = -c.rangeDb;
        auto meter = makeMeter<Meter> (spec, ui);
        ASSERT_EQ (meter->segments, c.segments);
        for (int i = 0; i < c.segments; ++i)
            EXPECT_EQ (Orvo::MeterScale::labelText (i, meter->dbPerSegment), c.texts[static_cast<size_t> (i)]) << i;
    }
}

// The scale draws label i left-justified at the top of segment i: y = trunc (25 i + 35) for
// a 35-pixel meter, in the meter's font height and the foreground colour.
TEST (MeterScale, PaintsEachLabelAtTheTopOfItsSegment)
{
    UiSpec ui;
    ui.meterSegments = 12;
    ui.foregroundColour = 0xff000000;
    const auto spec = levelSpec();
    auto meter = makeMeter<Meter> (spec, ui);
    meter->setSize (35, 400);
    meter->fontHeight = 14.4f;

    Orvo::MeterScale scale (*meter);
    meter->refresh (false);
    scale.setSize (35, 380); // resizing refreshes the meter at its own width
    EXPECT_FLOAT_EQ (meter->segmentPitch, 25.0f);

    juce::Image image (juce::Image::ARGB, 35, 380, true);
    {
        juce::Graphics g (image);
        scale.paint (g);
    }

    const char* texts[] = { "- 0", "- 3", "- 6", "- 9", "- 12", "- 15", "- 18", "- 21", "- 24", "- 27", "- 30", "- 33" };
    juce::Image expected (juce::Image::ARGB, 35, 380, true);
    {
        juce::Graphics g (expected);
        g.setColour (juce::Colours::black);
        g.setFont (14.4f);
        for (int i = 0; i < 12; ++i)
            g.drawText (texts[i], juce::Rectangle<int> (0, 25 * i + 35, 1000, 10), juce::Justification::left, false);
    }

    int drawn = 0;
    for (int y = 0; y < 380; ++y)
        for (int x = 0; x < 35; ++x)
        {
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), expected.getPixelAt (x, y).getARGB()) << x << ", " << y;
            drawn += image.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;
        }
    EXPECT_GT (drawn, 0);
}

// Labels too wide for the scale at the meter's font get a font just small enough.
TEST (MeterScale, WideLabelsShrinkTheFontToTheScaleWidth)
{
    UiSpec ui;
    ui.meterSegments = 8; // 4.5 dB steps: "- 31.5" is the widest
    const auto spec = levelSpec();
    auto meter = makeMeter<Meter> (spec, ui);
    meter->fontHeight = 14.4f;
    Orvo::MeterScale scale (*meter);
    scale.setSize (35, 380);
    const juce::Font font (14.4f);
    ASSERT_GT (font.getStringWidthFloat ("- 31.5"), 35.0f);
    const auto fitted = scale.labelFont();
    EXPECT_LT (fitted.getHeight(), 14.4f);
    EXPECT_GT (fitted.getHeight(), 13.5f);
    EXPECT_LE (fitted.getStringWidthFloat ("- 31.5"), 35.0f);

    scale.setSize (70, 380); // room enough: the meter's own font
    EXPECT_FLOAT_EQ (scale.labelFont().getHeight(), 14.4f);
}

TEST (MeterScale, ResizedRefreshesTheLabelledMeter)
{
    UiSpec ui;
    const auto spec = levelSpec();
    auto meter = makeMeter<Meter> (spec, ui);
    meter->setSize (70, 400);
    meter->refresh (false);
    ASSERT_FLOAT_EQ (meter->margin, 10.0f);

    Orvo::MeterScale scale (*meter);
    scale.setSize (35, 380);
    EXPECT_FLOAT_EQ (meter->margin, 20.0f);
    EXPECT_FLOAT_EQ (meter->segmentPitch, 50.0f);
}

namespace
{
std::vector<MeterSpec> inOut()
{
    MeterSpec in;
    in.name = "IN";
    MeterSpec out;
    out.name = "OUT";
    out.hasScale = true;
    return { in, out };
}
} // namespace

TEST (MeterGroup, BuildsOneStereoMeterPerSpec)
{
    UiSpec ui;
    std::vector<MeterSpec> specs = inOut();
    specs.push_back (grSpec());
    Orvo::MeterGroup group (ui, specs);

    ASSERT_EQ (group.stereoMeters.size(), 3u);
    ASSERT_EQ (group.scales.size(), 1u);
    EXPECT_EQ (group.unitsPerMeter, 2);
    EXPECT_FALSE (group.stereoMeters[0]->hasScale);
    EXPECT_TRUE (group.stereoMeters[1]->hasScale);
    EXPECT_EQ (group.scales[0]->meter, &group.stereoMeters[1]->getLeft());

    for (size_t i = 0; i < 3; ++i)
    {
        auto& stereo = *group.stereoMeters[i];
        const bool gr = i == 2;
        EXPECT_EQ (dynamic_cast<GrMeter*> (&stereo.getLeft()) != nullptr, gr) << i;
        EXPECT_EQ (dynamic_cast<GrMeter*> (&stereo.getRight()) != nullptr, gr) << i;
        EXPECT_EQ (stereo.getLeft().spec, &specs[i]);
        EXPECT_EQ (stereo.getParentComponent(), &group);
        EXPECT_TRUE (stereo.isVisible());
    }
    EXPECT_EQ (group.scales[0]->getParentComponent(), &group);

    // (2 x 3 + 1) x 35
    EXPECT_FLOAT_EQ (group.getPreferredWidth(), 245.0f);
}

TEST (MeterGroup, WithoutMetersWantsNoWidthAndPlacesNothing)
{
    UiSpec ui;
    std::vector<MeterSpec> none;
    Orvo::MeterGroup group (ui, none);
    EXPECT_EQ (group.getPreferredWidth(), 0.0f);
    group.setSize (100, 400);
    EXPECT_EQ (group.getNumChildComponents(), 0);
}

// Width 100 for "IN" and "OUT" with a scale on "OUT": units of 20; 101 leaves a pixel.
TEST (MeterGroup, LaysOutMetersAndScaleSideBySide)
{
    for (int width : { 100, 101 })
    {
        SCOPED_TRACE (width);
        UiSpec ui;
        const auto specs = inOut();
        Orvo::MeterGroup group (ui, specs);
        EXPECT_FLOAT_EQ (group.getPreferredWidth(), 175.0f);
        group.setFontHeight (14.4f);
        group.setBounds (0, 0, width, 400);

        EXPECT_EQ (group.stereoMeters[0]->getBounds(), juce::Rectangle<int> (0, 0, 40, 400));
        EXPECT_EQ (group.stereoMeters[1]->getBounds(), juce::Rectangle<int> (40, 0, 40, 400));
        EXPECT_EQ (group.scales[0]->getBounds(), juce::Rectangle<int> (80, 20, 20, 380));
        EXPECT_FLOAT_EQ (group.stereoMeters[0]->fontHeight, 14.4f);
        EXPECT_FLOAT_EQ (group.stereoMeters[1]->getLeft().fontHeight, 14.4f);
    }
}

TEST (MeterGroup, SetFontHeightLaysNothingOut)
{
    UiSpec ui;
    const auto specs = inOut();
    Orvo::MeterGroup group (ui, specs);
    group.setBounds (0, 0, 100, 400);
    group.setFontHeight (30.0f);
    EXPECT_FLOAT_EQ (group.stereoMeters[0]->fontHeight, 30.0f);
    EXPECT_FLOAT_EQ (group.stereoMeters[0]->getLeft().fontHeight, 0.0f); // reaches it at the next resized
}

TEST (MeterGroup, CompactModeGivesEachStereoMeterOneUnit)
{
    UiSpec ui;
    const auto specs = inOut();
    Orvo::MeterGroup group (ui, specs);
    group.unitsPerMeter = 1;
    for (auto& stereo : group.stereoMeters)
        stereo->compact = true;
    EXPECT_FLOAT_EQ (group.getPreferredWidth(), 105.0f);

    group.setBounds (0, 0, 100, 400); // unit 33
    EXPECT_EQ (group.stereoMeters[0]->getBounds(), juce::Rectangle<int> (0, 0, 33, 400));
    EXPECT_EQ (group.stereoMeters[1]->getBounds(), juce::Rectangle<int> (33, 0, 33, 400));
    EXPECT_EQ (group.scales[0]->getBounds(), juce::Rectangle<int> (66, 0, 33, 400));
    EXPECT_EQ (group.stereoMeters[0]->getLeft().getBounds(), juce::Rectangle<int> (0, 0, 33, 400));
    EXPECT_EQ (group.stereoMeters[0]->getLeft().name, "IN");
    EXPECT_EQ (group.stereoMeters[1]->getLeft().name, "OUT");
}
