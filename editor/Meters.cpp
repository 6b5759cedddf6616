/*
 * Turns channel levels into columns of squares, with dB scales beside them, and lays the meters
 * out from left to right. Each refresh takes the pending level through the sensor, converts it to
 * dB, clamps it and derives the lit segment, the partial opacity and the peak marker, which
 * painting then only reads. The gain reduction meter keeps this path and overrides single steps so
 * that its bar hangs from the top. A scale reads step and geometry from a meter it does not own,
 * so that meter must have its bounds first.
 */
#include "Meters.h"

#include "../dsp/Math.h"
#include "Layout.h"

#include <cmath>

namespace Orvo
{

//==============================================================================
MeterBase::MeterBase (const MeterSpec& meterSpec, const UiSpec& uiSpec)
    : spec (&meterSpec),
      ui (&uiSpec),
      segments (uiSpec.meterSegments)
{
    // The marker waits for a level above the scale's bottom.
    markerDb = meterSpec.minDb;
    setSampleRate (48000.0f);
    // During this constructor the virtual calls in refresh reach the MeterBase versions, also when
    // a GrMeter is being built; GrMeter sets its own level and markerDb afterwards.
    refresh (true);
}

void MeterBase::setSampleRate (float rate)
{
    sensor.holdMs = 100.0f;
    sensor.releaseMs = spec->releaseSeconds * 1000.0f;
    if (rate == sensor.sampleRate)
        sensor.update();
    else
        sensor.prepare (rate);
    holdTicks = static_cast<int> (ui->refreshRate * spec->peakHoldSeconds);
    dbPerSegment = (spec->maxDb - spec->minDb) / static_cast<float> (segments);
}

float MeterBase::clampDb (float db) const
{
    // The argument order matters for NaN: std::max returns its first argument when the comparison
    // fails, so NaN becomes minDb, as does minus infinity, and levelToSegment gets a finite value
    // to cast.
    return std::min (spec->maxDb, std::max (spec->minDb, db));
}

void MeterBase::refresh (bool shouldRepaint)
{
    if (! std::isfinite (level))
        level = 0.0f;

    const float peakDb = clampDb (gainToDb (processLevel()));
    litSegment = levelToSegment (peakDb);

    const float rmsDb = clampDb (gainToDb (rmsLevel));
    rmsSegment = levelToSegment (rmsDb);

    updatePeakMarker (peakDb);

    // How far the level reaches into the segment above the lit bar, in segments.
    const float a = std::abs (static_cast<float> (litSegment) * dbPerSegment + peakDb) / dbPerSegment;
    // On a scale of 3 dB segments, -7 dB gives a level meter litSegment 3 and a = (9 - 7) / 3,
    // about 0.67: the level fills two thirds of segment 2, which spans -9 to -6 dB.
    partialAlpha = (a >= 0.0f && a <= 1.0f) ? a : 0.0f;

    // A meter without a width yet is measured at the reference width. With a meterWidth of 35, a
    // width of 70 gives margin 20, segmentSize 30 and segmentPitch 50.
    const float w = (shouldRepaint && getWidth() != 0) ? static_cast<float> (getWidth()) : ui->meterWidth;
    margin = w * 10.0f / ui->meterWidth;
    segmentSize = w * 15.0f / ui->meterWidth;
    segmentPitch = segmentSize + margin;

    if (shouldRepaint)
        repaint();
}

float MeterBase::processLevel() { return sensor.process (level); }

int MeterBase::levelToSegment (float db)
{
    // From -30 to 0 dB in 10 segments, -7 dB gives 10 - trunc (23 / 3) = 3, so segments 3 to 9 are
    // lit; -30 dB gives 10, which lights none, and 0 dB gives 0, which lights all.
    return segments - static_cast<int> ((db + spec->maxDb - spec->minDb) / dbPerSegment);
}

void MeterBase::updatePeakMarker (float db)
{
    if (db > markerDb)
    {
        markerDb = db;
        markerSegment = litSegment - 1;
        markerShown = true;
        holdCount = 0;
        return;
    }

    // With holdTicks 45 the marker drops on the 46th refresh in a row without a higher level. It
    // moves to the current level's place, and markerDb returns to the bottom so that the next
    // refresh above minDb sets it anew.
    if (++holdCount > holdTicks)
    {
        holdCount = 0;
        markerDb = spec->minDb;
        markerSegment = litSegment - 1;
    }
}

juce::Colour MeterBase::fillColour (float alpha) const
{
    return juce::Colour (ui->foregroundColour).withAlpha (static_cast<juce::uint8> (alpha * 255.0f));
}

void MeterBase::paint (juce::Graphics& g)
{
    if (getWidth() < 1)
        return;

    const auto foreground = juce::Colour (ui->foregroundColour);
    g.setColour (foreground);
    g.setFont (fontHeight);
    g.drawText (name, juce::Rectangle<int> (0, static_cast<int> (margin), getWidth(), static_cast<int> (fontHeight)),
                juce::Justification::centred, true);

    // The inset follows the width alone, whatever the reference width.
    const float inset = static_cast<float> (getWidth()) * 4.0f / 35.0f;
    const float side = segmentSize - inset;

    for (int i = 0; i < segments; ++i)
    {
        const float y = static_cast<float> (i + 1) * segmentPitch + margin;
        g.setColour (foreground);
        g.drawRect (juce::Rectangle<float> (margin, y, segmentSize, segmentSize), 1.0f);

        if (side < 0.0f)
            break;

        const float innerX = margin + inset / 2.0f;
        const float innerY = y + inset / 2.0f;
        drawLitSegment (g, i, innerX, innerY, side);
        drawPartialSegment (g, i, innerX, innerY, side);
        drawRmsSegment (g, i, innerX, innerY, side);
        drawPeakMarker (g, i, innerX, innerY, side);
    }
}

void MeterBase::resized() { repaint(); }

void MeterBase::drawLitSegment (juce::Graphics& g, int index, float x, float y, float side)
{
    if (index >= litSegment)
    {
        g.setColour (fillColour (litAlpha));
        g.fillRect (x, y, side, side);
    }
}

void MeterBase::drawPartialSegment (juce::Graphics& g, int index, float x, float y, float side)
{
    if (index == litSegment - 1)
    {
        g.setColour (fillColour (partialAlpha));
        g.fillRect (x, y, side, side);
    }
}

void MeterBase::drawRmsSegment (juce::Graphics& g, int index, float x, float y, float side)
{
    if (index >= rmsSegment)
    {
        g.setColour (juce::Colour (rmsColour));
        g.fillRect (x, y, side, side);
    }
}

void MeterBase::drawPeakMarker (juce::Graphics& g, int index, float x, float y, float side)
{
    if (markerShown && index == markerSegment && spec->peakHoldSeconds != 0.0f)
    {
        g.setColour (juce::Colour (ui->foregroundColour));
        g.drawRect (juce::Rectangle<float> (x, y, side, side), 1.0f);
    }
}

//==============================================================================
void GrMeter::drawLitSegment (juce::Graphics& g, int index, float x, float y, float side)
{
    if (index < litSegment)
    {
        g.setColour (fillColour (litAlpha));
        g.fillRect (x, y, side, side);
    }
}

void GrMeter::drawPartialSegment (juce::Graphics& g, int index, float x, float y, float side)
{
    if (index == litSegment)
    {
        g.setColour (fillColour (partialAlpha));
        g.fillRect (x, y, side, side);
    }
}

void GrMeter::drawRmsSegment (juce::Graphics&, int, float, float, float) {}

// At a level of 0.25 the sensor gets 0.75. When the level returns to 1, the sensor's output falls
// from 0.75 towards 0, so the result climbs back from 0.25 instead of jumping.
float GrMeter::processLevel() { return 1.0f - sensor.process (1.0f - level); }

// One less than the level meter's index, so that the bar can be counted from the top: -7 dB in 3
// dB segments gives 2, which fills 0 and 1 and partly lights 2, while 0 dB gives -1 and lights
// nothing.
int GrMeter::levelToSegment (float db) { return MeterBase::levelToSegment (db) - 1; }

void GrMeter::updatePeakMarker (float db)
{
    if (db < markerDb)
    {
        markerDb = db;
        markerSegment = litSegment - 1;
        markerShown = true;
        holdCount = 0;
        return;
    }

    if (++holdCount > holdTicks)
    {
        holdCount = 0;
        markerDb = spec->maxDb;
        markerSegment = litSegment - 1;
    }
}

//==============================================================================
juce::String MeterScale::labelText (int index, float dbPerSegment)
{
    // To a tenth of a dB, the decimal shown only where there is one (1.5 or 4.5 dB steps).
    const float tenths = std::round (static_cast<float> (index) * dbPerSegment * 10.0f);
    if (std::fmod (tenths, 10.0f) == 0.0f)
        return "- " + juce::String (static_cast<int> (tenths / 10.0f));
    return "- " + juce::String (tenths / 10.0f, 1);
}

void MeterScale::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (meter->ui->foregroundColour));
    g.setFont (labelFont());

    for (int i = 0; i < meter->segments; ++i)
    {
        // The top of segment i of the labelled meter.
        const int y = static_cast<int> (static_cast<float> (i) * meter->segmentPitch + (meter->segmentPitch + meter->margin));
        g.drawText (labelText (i, meter->dbPerSegment), juce::Rectangle<int> (0, y, 1000, 10), juce::Justification::left, false);
    }
}

juce::Font MeterScale::labelFont() const
{
    juce::Font font (meter->fontHeight);
    float widest = 0.0f;
    for (int i = 0; i < meter->segments; ++i)
        widest = std::max (widest, font.getStringWidthFloat (labelText (i, meter->dbPerSegment)));
    const auto width = static_cast<float> (getWidth());
    // A scale without a width yet keeps the full height. Otherwise the height shrinks in
    // proportion: a height of 20 with a widest label of 50 in a width of 40 gives 15.84.
    if (widest > width && width > 0.0f)
        font.setHeight (meter->fontHeight * width / widest * 0.99f);
    return font;
}

void MeterScale::resized()
{
    // The labelled meter's geometry follows its current width.
    meter->refresh (true);
    repaint();
}

//==============================================================================
MeterGroup::MeterGroup (const UiSpec& uiSpec, const std::vector<MeterSpec>& meterSpecs)
{
    for (const auto& meterSpec : meterSpecs)
    {
        std::unique_ptr<StereoMeterBase> stereo;
        if (meterSpec.isGainReduction)
            stereo = std::make_unique<StereoMeter<GrMeter>> (meterSpec, uiSpec);
        else
            stereo = std::make_unique<StereoMeter<Meter>> (meterSpec, uiSpec);
        addAndMakeVisible (*stereo);

        if (meterSpec.hasScale)
        {
            stereo->hasScale = true;
            // The scale keeps a plain pointer to the left meter. It stays valid when the
            // unique_ptr is moved into stereoMeters, as the meter itself does not move.
            auto scale = std::make_unique<MeterScale> (stereo->getLeft());
            addAndMakeVisible (*scale);
            scales.push_back (std::move (scale));
        }

        stereoMeters.push_back (std::move (stereo));
    }
}

float MeterGroup::getPreferredWidth() const
{
    if (stereoMeters.empty())
        return 0.0f;
    return meterColumnWidth (stereoMeters.size(), scales.size(), unitsPerMeter, stereoMeters.front()->getLeft().ui->meterWidth);
}

void MeterGroup::setFontHeight (float height)
{
    // Only stores the height; the meters and the name label take it over in StereoMeter::resized,
    // so a layout has to follow.
    for (auto& stereo : stereoMeters)
        stereo->fontHeight = height;
}

void MeterGroup::resized()
{
    if (stereoMeters.empty())
        return;

    // Two meters, one of them with a scale, make 5 units; a width of 203 gives a unit of 40,
    // meters 80 wide and a scale 40 wide, with 3 pixels left over.
    const int units = unitsPerMeter * static_cast<int> (stereoMeters.size()) + static_cast<int> (scales.size());
    const int unit = getWidth() / units;
    const int meterWidth = unitsPerMeter * unit;

    // What the truncation leaves over stays empty at the right.
    int x = 0;
    int remaining = getWidth();
    auto scale = scales.begin();

    for (auto& stereo : stereoMeters)
    {
        const int w = std::min (remaining, meterWidth);
        stereo->setBounds (x, 0, w, getHeight());
        x += w;
        remaining -= w;

        if (stereo->hasScale && scale != scales.end())
        {
            // Starting below the name label puts the scale's top level with the left meter's, so
            // that equal y values line up. The meter already has its new bounds here, which
            // MeterScale::resized relies on.
            const int top = std::min (stereo->getLabelHeight(), getHeight());
            const int sw = std::min (remaining, unit);
            (*scale)->setBounds (x, top, sw, getHeight() - top);
            x += sw;
            remaining -= sw;
            ++scale;
        }
    }
    repaint();
}

} // namespace Orvo
