// The meters of real plug-ins' editors as a host drives them: audio blocks between timer
// ticks, knobs moved in between, nothing that the meters show disturbed by either.
#include "EditorTestSupport.h"

#include "dsp/Math.h"

#include "plugins/Amplet/Amplet.h"
#include "plugins/Cantoro/Cantoro.h"
#include "plugins/Ferrolo/Ferrolo.h"
#include "plugins/Gaugra/Gaugra.h"
#include "plugins/Holdrin/Holdrin.h"
#include "plugins/Lispara/Lispara.h"
#include "plugins/Morphiq/Morphiq.h"
#include "plugins/Sibilo/Sibilo.h"
#include "plugins/Sievra/Sievra.h"
#include "plugins/Squamer/Squamer.h"
#include "plugins/Tonalis/Tonalis.h"
#include "plugins/Trisectra/Trisectra.h"
#include "plugins/Voltaro/Voltaro.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace EditorTest;

namespace
{
constexpr int blockSize = 480;

Orvo::StereoMeterBase& meterNamed (OvPluginAudioProcessorEditor& e, const std::string& name)
{
    for (auto& m : e.meterGroup.stereoMeters)
        if (m->getLeft().spec->name == name)
            return *m;
    ADD_FAILURE() << "no meter " << name;
    return *e.meterGroup.stereoMeters.front();
}

juce::Image paintMeter (Orvo::MeterBase& meter)
{
    juce::Image image (juce::Image::ARGB, std::max (meter.getWidth(), 1), std::max (meter.getHeight(), 1), true);
    juce::Graphics g (image);
    meter.paint (g);
    return image;
}

// The segments as painted, below the name text: the same pixels mean the same bar, partial
// segment and peak marker.
bool segmentsLookAlike (Orvo::MeterBase& a, Orvo::MeterBase& b)
{
    if (a.getBounds().getWidth() != b.getBounds().getWidth() || a.getHeight() != b.getHeight())
        return false;
    const auto imageA = paintMeter (a);
    const auto imageB = paintMeter (b);
    for (int y = static_cast<int> (a.segmentPitch + a.margin) - 1; y < imageA.getHeight(); ++y)
        for (int x = 0; x < imageA.getWidth(); ++x)
            if (imageA.getPixelAt (x, y) != imageB.getPixelAt (x, y))
                return false;
    return true;
}

template <typename P>
void expectGainReductionMeterOpensAtRest (const std::string& meter)
{
    SCOPED_TRACE (meter);
    Opened<P> o;
    o.open();
    auto& e = *o.editor;
    e.stopTimer();
    for (int tick = 0; tick < 3; ++tick)
        e.timerCallback();

    auto& stereo = meterNamed (e, meter);
    ASSERT_TRUE (stereo.hasScale);
    auto& left = stereo.getLeft();
    auto& right = stereo.getRight();
    // No audio has run: no reduction on either side, the left one (which the scale labels)
    // included.
    EXPECT_EQ (left.litSegment, -1);
    EXPECT_EQ (left.markerDb, right.markerDb);
    EXPECT_EQ (left.markerSegment, right.markerSegment);
    EXPECT_TRUE (segmentsLookAlike (left, right));
}

void fillBlock (juce::AudioBuffer<float>& buffer, float amplitude)
{
    buffer.clear();
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < buffer.getNumSamples(); ++k)
            buffer.setSample (ch, k, amplitude * static_cast<float> (std::sin (0.13 * k)));
}

juce::Slider& firstKnob (OvPluginAudioProcessorEditor& e)
{
    return e.gridKnobs.empty() ? e.knobGroups.front()->knobs.front()->slider : e.gridKnobs.front()->slider;
}

// Two editors fed the same input, one with a knob moving before every block as automation
// moves it: the input meters, which see only the input, show the same at every tick while a
// loud block releases through silence.
template <typename P>
void expectInputMeterReleasesWhileAKnobMoves()
{
    SCOPED_TRACE (P::pluginName);
    Opened<P> moved;
    Opened<P> still;
    for (auto* o : { &moved, &still })
    {
        o->processor->prepareToPlay (48000.0, blockSize);
        o->open();
        o->editor->stopTimer();
    }

    juce::AudioBuffer<float> buffer (moved.processor->getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;
    auto& knob = firstKnob (*moved.editor);
    const double values[] = { knob.getMinimum() + 0.3 * (knob.getMaximum() - knob.getMinimum()),
                              knob.getMinimum() + 0.6 * (knob.getMaximum() - knob.getMinimum()) };

    bool litAfterTheBurst = false;
    for (int tick = 0; tick < 30; ++tick)
    {
        const float amplitude = tick < 2 ? 0.7f : 0.0f;
        knob.setValue (values[tick % 2], juce::sendNotificationSync);
        for (auto* o : { &moved, &still })
        {
            fillBlock (buffer, amplitude);
            o->processor->processBlock (buffer, midi);
            o->editor->timerCallback();
        }

        auto& a = moved.editor->meterGroup.stereoMeters.front()->getLeft();
        auto& b = still.editor->meterGroup.stereoMeters.front()->getLeft();
        ASSERT_EQ (a.litSegment, b.litSegment) << "tick " << tick;
        ASSERT_EQ (a.partialAlpha, b.partialAlpha) << "tick " << tick;
        ASSERT_EQ (a.markerSegment, b.markerSegment) << "tick " << tick;
        if (tick == 12)
            litAfterTheBurst = b.litSegment < b.segments;
    }
    EXPECT_TRUE (litAfterTheBurst) << "the release is still visible ten ticks after the burst";
    EXPECT_FALSE (moved.plugin().uiDirty.load());
}

// Every meter of the editor, both sides.
template <typename F>
void forEachMeter (OvPluginAudioProcessorEditor& e, F f)
{
    for (auto& stereo : e.meterGroup.stereoMeters)
        for (auto* m : { &stereo->getLeft(), &stereo->getRight() })
            f (*m);
}

// A meter that has seen nothing since the editor opened: no bar, no marker.
void expectAtRest (Orvo::MeterBase& m, int tick)
{
    const bool gr = m.spec->isGainReduction;
    EXPECT_EQ (m.litSegment, gr ? -1 : m.segments) << m.spec->name << " tick " << tick;
    EXPECT_FALSE (m.markerShown) << m.spec->name << " tick " << tick;
}

void fillSine (juce::AudioBuffer<float>& buffer, int block, double frequency, float amplitude)
{
    buffer.clear();
    for (int k = 0; k < buffer.getNumSamples(); ++k)
    {
        const double t = static_cast<double> (block * buffer.getNumSamples() + k) / 48000.0;
        const auto x = static_cast<float> (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * t));
        buffer.setSample (0, k, x);
        buffer.setSample (1, k, x);
    }
}

// Opened with these settings and no audio: every meter at rest for so many ticks, by default
// longer than any meter's hold, so a marker from the opening would have shown all along.
template <typename P>
void expectEveryMeterAtRestWithoutAudio (std::initializer_list<std::pair<const char*, float>> settings = {}, int ticks = 120)
{
    SCOPED_TRACE (P::pluginName);
    Opened<P> o;
    for (const auto& [id, value] : settings)
        o.set (id, value);
    o.open();
    auto& e = *o.editor;
    e.stopTimer();
    for (int tick = 0; tick < ticks; ++tick)
    {
        e.timerCallback();
        forEachMeter (e, [tick] (Orvo::MeterBase& m)
                      { expectAtRest (m, tick); });
    }
}
} // namespace

// Opened with no audio at all, every meter stays dark and shows no peak marker.
TEST (EditorMeters, NoAudioShowsNoLevelAndNoMarker)
{
    expectEveryMeterAtRestWithoutAudio<Amplet>();
    expectEveryMeterAtRestWithoutAudio<Holdrin>();
    expectEveryMeterAtRestWithoutAudio<Squamer>();
    expectEveryMeterAtRestWithoutAudio<Sibilo>();
    expectEveryMeterAtRestWithoutAudio<Lispara>();
    expectEveryMeterAtRestWithoutAudio<Trisectra>();
    expectEveryMeterAtRestWithoutAudio<Morphiq>();
    expectEveryMeterAtRestWithoutAudio<Tonalis>();
    expectEveryMeterAtRestWithoutAudio<Sievra>();
    expectEveryMeterAtRestWithoutAudio<Voltaro>();
    expectEveryMeterAtRestWithoutAudio<Ferrolo>();
    expectEveryMeterAtRestWithoutAudio<Cantoro>();

    // The RMS meter with its marker held 4.92 s: dark for longer than the hold.
    expectEveryMeterAtRestWithoutAudio<Gaugra> ({ { "Hold", 4.92f } }, 300);
}

// A gate without range ran 10 s on silence before the editor opened: its first blocks
// reduced, but nothing after the opening does, so no meter shows reduction or a marker.
TEST (EditorMeters, OpenedAfterAGateRanOnSilence)
{
    Opened<Holdrin> o;
    o.set ("Range", 0.0f);
    o.processor->prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (o.processor->getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < 1000; ++b)
    {
        buffer.clear();
        o.processor->processBlock (buffer, midi);
    }

    o.open();
    auto& e = *o.editor;
    e.stopTimer();
    for (int tick = 0; tick < 120; ++tick)
    {
        for (int b = 0; b < 2; ++b)
        {
            buffer.clear();
            o.processor->processBlock (buffer, midi);
        }
        e.timerCallback();
        forEachMeter (e, [tick] (Orvo::MeterBase& m)
                      { expectAtRest (m, tick); });
    }
}

// A steady -12 dBFS sine into the adaptive de-esser: an editor opened while it plays reads
// and marks only what the steady state gives, which a second instance that has played the
// same sine for longer measures from its slots block by block.
TEST (EditorMeters, OpenedDuringASteadySine)
{
    constexpr double frequency = 6000.0;
    const float amplitude = Orvo::dbToGain (-12.0f);
    juce::MidiBuffer midi;

    Opened<Lispara> reference;
    reference.processor->prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (reference.processor->getTotalNumInputChannels(), blockSize);
    auto& rp = reference.plugin();
    const auto meters = rp.meters.size();
    std::vector<float> lowest (meters, 1.0e9f);
    std::vector<float> highest (meters, -1.0e9f);
    for (int b = 0; b < 400; ++b)
    {
        fillSine (buffer, b, frequency, amplitude);
        reference.processor->processBlock (buffer, midi);
        for (size_t i = 0; i < meters; ++i)
        {
            const float reset = rp.meters[i].isGainReduction ? 1.0f : 0.0f;
            const auto v = rp.meterValues[i].exchange ({ reset, reset });
            if (b < 200)
                continue; // settling
            for (const float x : { v.left, v.right })
            {
                const float db = std::clamp (Orvo::gainToDb (x), rp.meters[i].minDb, rp.meters[i].maxDb);
                lowest[i] = std::min (lowest[i], db);
                highest[i] = std::max (highest[i], db);
            }
        }
    }

    Opened<Lispara> o;
    o.processor->prepareToPlay (48000.0, blockSize);
    int block = 0;
    for (; block < 200; ++block)
    {
        fillSine (buffer, block, frequency, amplitude);
        o.processor->processBlock (buffer, midi);
    }
    o.open();
    auto& e = *o.editor;
    e.stopTimer();
    for (int tick = 0; tick < 60; ++tick)
    {
        for (int b = 0; b < 2; ++b, ++block)
        {
            fillSine (buffer, block, frequency, amplitude);
            o.processor->processBlock (buffer, midi);
        }
        e.timerCallback();
        for (size_t i = 0; i < meters; ++i)
        {
            auto& stereo = *e.meterGroup.stereoMeters[i];
            for (auto* m : { &stereo.getLeft(), &stereo.getRight() })
            {
                SCOPED_TRACE (m->spec->name + " tick " + std::to_string (tick));
                const float fed = std::clamp (Orvo::gainToDb (m->level), m->spec->minDb, m->spec->maxDb);
                EXPECT_GE (fed, lowest[i] - 0.5f);
                EXPECT_LE (fed, highest[i] + 0.5f);
                if (m->markerShown)
                {
                    EXPECT_GE (m->markerDb, lowest[i] - 0.5f);
                    EXPECT_LE (m->markerDb, highest[i] + 0.5f);
                }
            }
        }
    }
    // The sine itself is shown: the input's marker sits at its peak.
    EXPECT_TRUE (e.meterGroup.stereoMeters.front()->getLeft().markerShown);
}

// The scale's first layout refreshes the meter it labels before any value arrived.
TEST (EditorMeters, GainReductionMeterWithAScaleOpensWithoutReduction)
{
    expectGainReductionMeterOpensAtRest<Holdrin> ("HF GR");
    expectGainReductionMeterOpensAtRest<Squamer> ("GR");
    expectGainReductionMeterOpensAtRest<Trisectra> ("High");
}

// Each of these raises the layout flag from its update, with or without anything to show.
TEST (EditorMeters, MetersReleaseWhileAKnobIsAutomated)
{
    expectInputMeterReleasesWhileAKnobMoves<Sievra>();
    expectInputMeterReleasesWhileAKnobMoves<Morphiq>();
    expectInputMeterReleasesWhileAKnobMoves<Holdrin>();
    expectInputMeterReleasesWhileAKnobMoves<Squamer>();
    expectInputMeterReleasesWhileAKnobMoves<Ferrolo>();
}

// A change the layout shows still reaches the screen at the next tick, and the meters keep
// their release across that layout.
TEST (EditorMeters, ALayoutKeepsTheMetersRelease)
{
    Opened<Holdrin> o;
    o.processor->prepareToPlay (48000.0, blockSize);
    o.open();
    auto& e = *o.editor;
    e.stopTimer();
    juce::AudioBuffer<float> buffer (o.processor->getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;
    fillBlock (buffer, 0.7f);
    o.processor->processBlock (buffer, midi);
    e.timerCallback();
    auto& in = e.meterGroup.stereoMeters.front()->getLeft();
    const float envelope = in.sensor.envelope;
    ASSERT_GT (envelope, 0.5f);

    // "Dual Band" shows the crossover's and the high band's knobs in the knob row.
    ASSERT_FALSE (e.rowKnobs[2]->slider.isVisible());
    o.set ("Dual_Band", 1.0f);
    fillBlock (buffer, 0.0f);
    o.processor->processBlock (buffer, midi);
    e.timerCallback();
    EXPECT_TRUE (e.rowKnobs[2]->slider.isVisible());
    EXPECT_FALSE (o.plugin().uiDirty.load());
    // One silent tick later the envelope has released by one step, not restarted from 0.
    EXPECT_NEAR (in.sensor.envelope, envelope * in.sensor.coefficient, 1e-6f);
}
