// Segment meters and the meter column of the editor.
#pragma once

#include "../dsp/Component.h"
#include "../dsp/Sensors.h"
#include "../framework/Plugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace Orvo
{

// One vertical column of square segments showing one channel's level in dB, topped at 0 dB.
// Segment 0 is the highest square. The base draws a level meter whose bar grows from the
// bottom; its sensor steps once per refresh, so release and hold count in refresh ticks.
class MeterBase : public juce::Component
{
public:
    MeterBase (const MeterSpec& meterSpec, const UiSpec& uiSpec);

    // Prepares for refresh() being called rate times per second and takes the meter's release
    // and hold times. A new rate restarts the sensor; the same rate keeps its envelope, so a
    // layout does not drop the meter.
    void setSampleRate (float rate);

    // Takes level and rmsLevel as they stand and recomputes everything drawn.
    void refresh (bool shouldRepaint);

    void paint (juce::Graphics&) override;
    void resized() override;

    virtual void drawLitSegment (juce::Graphics&, int index, float x, float y, float side);
    virtual void drawPartialSegment (juce::Graphics&, int index, float x, float y, float side);
    virtual void drawRmsSegment (juce::Graphics&, int index, float x, float y, float side);
    virtual void drawPeakMarker (juce::Graphics&, int index, float x, float y, float side);
    virtual float processLevel();
    virtual int levelToSegment (float db);
    virtual void updatePeakMarker (float db);

    // Fill of the RMS segments; its alpha is 0, so they do not show.
    static constexpr juce::uint32 rmsColour = 0x000000ff;

    PeakHoldSensorMono<153600> sensor;
    const MeterSpec* spec;
    const UiSpec* ui;
    juce::String name; // drawn above the segments
    float margin = 10.0f; // left margin of the squares, top offset of the text
    float segmentSize = 0.0f;
    float segmentPitch = 0.0f; // segmentSize + margin
    int segments;
    int litSegment = 0; // first lit segment
    float partialAlpha = 0.0f; // opacity of the partially lit segment
    int rmsSegment = 0; // first RMS segment
    float level = 0.0f; // pending peak value, linear
    float rmsLevel = 0.0f; // pending RMS value, linear
    float dbPerSegment = 0.0f;
    float litAlpha = 0.7f;
    float fontHeight = 20.0f;
    int holdTicks = 0; // refreshes a peak marker is held
    int holdCount = 0; // refreshes since the marker was set or dropped
    float markerDb = 0.0f; // the scale's far end until a level sets it
    int markerSegment = 0;
    bool markerShown = false; // a level has set the marker; until then none is drawn

protected:
    // The foreground's RGB with the alpha byte trunc (alpha * 255).
    juce::Colour fillColour (float alpha) const;
    float clampDb (float db) const;
};

class Meter final : public MeterBase
{
public:
    using MeterBase::MeterBase;
};

// Gain reduction: a bar growing from the top. The sensor follows the amount of reduction,
// so the bar holds and releases the reduction. Its pending level starts at 1, no reduction,
// so a refresh before the first value (a scale's first layout) shows none, and its marker
// waits for the first reduction.
class GrMeter final : public MeterBase
{
public:
    GrMeter (const MeterSpec& meterSpec, const UiSpec& uiSpec) : MeterBase (meterSpec, uiSpec)
    {
        level = 1.0f;
        markerDb = meterSpec.maxDb;
    }

    void drawLitSegment (juce::Graphics&, int index, float x, float y, float side) override;
    void drawPartialSegment (juce::Graphics&, int index, float x, float y, float side) override;
    void drawRmsSegment (juce::Graphics&, int index, float x, float y, float side) override;
    float processLevel() override;
    int levelToSegment (float db) override;
    void updatePeakMarker (float db) override;
};

// Two meters side by side under a name label; in compact mode only the left one, named
// after the meter.
class StereoMeterBase : public juce::Component
{
public:
    virtual MeterBase& getLeft() = 0;
    virtual MeterBase& getRight() = 0;
    virtual void setValues (Stereo<float> peak, Stereo<float> rms) = 0;
    virtual void setSampleRate (float rate) = 0;
    virtual int getLabelHeight() = 0;

    float fontHeight = 0.0f;
    float uiScale = 1.0f;
    bool hasScale = false;
    bool compact = false;
};

template <typename M>
class StereoMeter final : public StereoMeterBase
{
public:
    StereoMeter (const MeterSpec& meterSpec, const UiSpec& uiSpec)
        : left (meterSpec, uiSpec),
          right (meterSpec, uiSpec),
          nameLabel (juce::String::fromUTF8 (meterSpec.name.c_str()), juce::String::fromUTF8 (meterSpec.name.c_str()))
    {
        addAndMakeVisible (nameLabel);
        addAndMakeVisible (left);
        addAndMakeVisible (right);
        left.name = "L";
        right.name = "R";
    }

    MeterBase& getLeft() override { return left; }
    MeterBase& getRight() override { return right; }

    void setValues (Stereo<float> peak, Stereo<float> rms) override
    {
        left.level = peak.left;
        left.rmsLevel = rms.left;
        left.refresh (true);
        right.level = peak.right;
        right.rmsLevel = rms.right;
        right.refresh (true);
    }

    void setSampleRate (float rate) override
    {
        left.setSampleRate (rate);
        right.setSampleRate (rate);
    }

    int getLabelHeight() override { return nameLabel.getHeight(); }

    void resized() override
    {
        left.fontHeight = fontHeight;
        right.fontHeight = fontHeight;

        if (compact)
        {
            // The right meter and the label give up their place, so the label height
            // reads 0 and a scale beside this meter starts at the top.
            left.setBounds (getLocalBounds());
            left.name = juce::String::fromUTF8 (left.spec->name.c_str());
            right.setBounds ({});
            nameLabel.setBounds ({});
        }
        else
        {
            const int labelHeight = std::min (static_cast<int> (left.ui->labelHeight * uiScale), getHeight());
            nameLabel.setFont (juce::Font (fontHeight, juce::Font::plain));
            nameLabel.setBounds (0, 0, getWidth(), labelHeight);
            nameLabel.setJustificationType (juce::Justification::centredBottom);

            const int half = getWidth() / 2;
            left.setBounds (0, labelHeight, half, getHeight() - labelHeight);
            right.setBounds (half, labelHeight, getWidth() - half, getHeight() - labelHeight);
        }
        repaint();
    }

    M left;
    M right;
    juce::Label nameLabel;
};

// The dB labels beside a stereo meter, one at the top edge of each segment of its left meter.
class MeterScale final : public juce::Component
{
public:
    explicit MeterScale (MeterBase& labelledMeter) : meter (&labelledMeter) {}

    // "- " and the dB value at the top edge of segment index, counted down from 0 dB, with
    // one decimal where the value has one.
    static juce::String labelText (int index, float dbPerSegment);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The labelled meter's text font, made just small enough where the widest label would
    // not fit the scale's width.
    juce::Font labelFont() const;

    MeterBase* meter;
};

// One stereo meter per meter declaration, side by side, each optionally followed by its scale.
class MeterGroup : public juce::Component
{
public:
    MeterGroup (const UiSpec& uiSpec, const std::vector<MeterSpec>& meterSpecs);

    // Width at UI scale 1: (unitsPerMeter x meters + scales) x meterWidth; 0 without meters.
    float getPreferredWidth() const;

    virtual void setFontHeight (float height);
    void resized() override;

    std::vector<std::unique_ptr<StereoMeterBase>> stereoMeters;
    std::vector<std::unique_ptr<MeterScale>> scales;
    int unitsPerMeter = 2;
};

} // namespace Orvo
