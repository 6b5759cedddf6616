#include "plugins/Voltaro/Voltaro.h"
#include "support/OnePoles.h"
#include "support/ParameterTable.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

using namespace OrvoTest;

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;
using Complex = std::complex<double>;
using Harness = ProcessorHarness<Voltaro>;

double highPassCoefficient (double f) { return onePoleHighPassCoefficient (f, rate); }
double lowPassCoefficient (double f) { return onePoleLowPassCoefficient (f, rate); }

// Small-signal response at f: the 40-Hz RBJ high-pass (q 1.1) and the transformer's
// linear part (1 + 11.5 LP20(z)) HP250(z).
Complex linearResponse (double f)
{
    const Complex zInv = std::polar (1.0, -twoPi * f / rate);
    const double w0 = twoPi * 40.0 / rate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * static_cast<double> (1.1f));
    const Complex input = (1.0 + c) / 2.0 * (1.0 - 2.0 * zInv + zInv * zInv)
                          / ((1.0 + alpha) - 2.0 * c * zInv + (1.0 - alpha) * zInv * zInv);
    return input * (1.0 + 11.5 * onePoleLowPassResponse (20.0, f, rate)) * onePoleHighPassResponse (250.0, f, rate);
}

Signal stereo (const std::vector<float>& left, float rightScale)
{
    Signal s { left, left };
    for (auto& v : s.right)
        v *= rightScale;
    return s;
}

float maxOf (const Orvo::Stereo<float>& x) { return std::max (std::fabs (x.left), std::fabs (x.right)); }

std::unique_ptr<Harness> makeHarness (float driveDb = -10.0f)
{
    auto h = std::make_unique<Harness>();
    h->prepare (rate);
    h->set ("Drive", driveDb);
    return h;
}

void resetMeters (Voltaro& p)
{
    for (auto& m : p.meterValues)
        m = Orvo::Stereo<float> {};
}
}

TEST (Voltaro, DeclaresDriveBetweenTwoPlaceholdersAndBypass)
{
    Harness h;
    auto& p = h.plugin();
    EXPECT_EQ (h.processor->getName(), "Voltaro");
    EXPECT_EQ (h.processor->valueTreeState.state.getType().toString(), "Voltaro");
    const std::vector<ParameterRow> own {
        knob ("Drive", " dB", -24, 24, -10, &p.driveDb),
        toggle ("Bypass", false, &p.bypass),
    };
    expectParameterTable (*h.processor, rows ({ own, frameworkRows() }));

    // The grid's first and last cells are unnamed placeholders, with no parameter.
    ASSERT_EQ (p.gridKnobs.size(), 3u);
    EXPECT_EQ (p.gridKnobs[1].name, "Drive");
    for (const size_t i : { 0u, 2u })
    {
        const auto& k = p.gridKnobs[i];
        EXPECT_EQ (k.target, nullptr) << i;
        EXPECT_EQ (k.name, "") << i;
        EXPECT_EQ (k.unit, "") << i;
        EXPECT_EQ (k.min, 0.0f) << i;
        EXPECT_EQ (k.max, 1.0f) << i;
        EXPECT_EQ (k.mid, 0.0f) << i;
        EXPECT_EQ (k.defaultValue, 0.0f) << i;
        EXPECT_FALSE (k.logScale) << i;
        EXPECT_TRUE (k.visible) << i;
    }

    const MeterRow meters[] = { { "IN", false, false, true }, { "OUT", false, true, true } };
    expectMeters (p.meters, meters);

    EXPECT_EQ (p.inputHighPass.type, Orvo::Biquad::Highpass);
    EXPECT_EQ (p.inputHighPass.freqHz, 40.0f);
    EXPECT_EQ (p.inputHighPass.gainDb, 0.0f);
    EXPECT_EQ (p.inputHighPass.q, 1.1f);
    EXPECT_EQ (p.transformer.highCornerHz, 250.0f);
    EXPECT_EQ (p.transformer.lowCornerHz, 20.0f);
    EXPECT_EQ (p.driveGain, 0.3f) << "until the first update";
    EXPECT_TRUE (p.specsApplied);
    EXPECT_EQ (p.latencySamples, 0u);
}

TEST (Voltaro, PrepareDesignsEveryFilter)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    EXPECT_EQ (p.sampleRate, 48000.0f);
    EXPECT_EQ (p.inputHighPass.sampleRate, 48000.0f);
    EXPECT_EQ (p.transformer.sampleRate, 48000.0f);
    EXPECT_EQ (p.transformer.emphasis, 11.5f);
    EXPECT_NEAR (p.transformer.lowPass.left.coefficient, lowPassCoefficient (20.0), 1e-7);
    EXPECT_NEAR (p.transformer.highPass.right.coefficient, highPassCoefficient (250.0), 1e-7);
    EXPECT_NEAR (p.driveGain, 0.31622776, 1e-7);
}

// "Drive" is 10^(dB / 20) into the model and its inverse after it.
TEST (Voltaro, DriveGainIsTenToTheDbOverTwenty)
{
    struct Case
    {
        float db;
        double gain;
    };
    for (const auto c : { Case { -24.0f, 0.063095734 }, Case { -10.0f, 0.31622776 }, Case { 0.0f, 1.0 },
                          Case { 6.0f, 1.9952623 }, Case { 24.0f, 15.848932 } })
    {
        auto h = makeHarness (c.db);
        h->run (stereo (std::vector<float> (16, 0.0f), 1.0f)); // the setting reaches the plug-in
        EXPECT_NEAR (h->plugin().driveGain, c.gain, c.gain * 2e-7) << c.db;
    }
}

// A small sine passes with the filters' linear response whatever the drive: the input
// high-pass times the model's near first-order 20-Hz high-pass. Only at +24 dB does the
// 1-kHz sine at -40 dBFS reach the clipper at 0.16, where its fundamental loses
// 0.142 A^2 = 0.36 % (the cubic term's share, 1.25 x 3/4 / 1.875^3).
TEST (Voltaro, SmallSignalsPassAtTheFiltersResponse)
{
    struct Case
    {
        float driveDb;
        double freqHz;
        double tolerance; // relative, on the complex response
        double compression; // expected loss of the fundamental
    };
    const Case cases[] = {
        { -24.0f, 20.0, 1e-4, 0.0 },
        { -24.0f, 1000.0, 1e-4, 0.0 },
        { -10.0f, 20.0, 1e-4, 0.0 },
        { -10.0f, 40.0, 1e-4, 0.0 },
        { -10.0f, 100.0, 1e-4, 0.0 },
        { -10.0f, 1000.0, 1e-4, 0.0 },
        { -10.0f, 10000.0, 1e-4, 0.0 },
        { 0.0f, 40.0, 1e-3, 0.0 },
        { 0.0f, 1000.0, 1e-4, 0.0 },
        { 24.0f, 1000.0, 5e-4, 0.0036 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.driveDb << " dB, " << c.freqHz << " Hz");
        auto h = makeHarness (c.driveDb);
        const auto in = stereo (preciseSine (96000, 0.01, c.freqHz, rate), -0.5f);
        const auto out = h->run (in);
        // The right channel at half the level loses a quarter as much.
        const Complex expected = linearResponse (c.freqHz) * (1.0 - c.compression);
        const Complex expectedRight = linearResponse (c.freqHz) * (1.0 - c.compression / 4.0);
        const Complex gotL = componentAt (out.left, c.freqHz, rate, 48000, 48000) / componentAt (in.left, c.freqHz, rate, 48000, 48000);
        const Complex gotR = componentAt (out.right, c.freqHz, rate, 48000, 48000) / componentAt (in.right, c.freqHz, rate, 48000, 48000);
        EXPECT_LT (std::abs (gotL / expected - 1.0), c.tolerance) << gotL;
        EXPECT_LT (std::abs (gotR / expectedRight - 1.0), c.tolerance) << gotR;
    }
    EXPECT_NEAR (std::abs (linearResponse (1000.0)), 1.0, 0.002) << "practically unchanged at 1 kHz";
}

// At the default drive a full-scale 50-Hz sine reaches the clipper lifted almost five times,
// past its knee; a 2-kHz sine arrives at 0.32, where the clipper is nearly linear.
TEST (Voltaro, LowFrequenciesClipHarderThanHighOnes)
{
    const auto distortionAt = [] (double f)
    {
        auto h = makeHarness();
        const auto out = h->run (stereo (preciseSine (96000, 1.0, f, rate), 1.0f));
        return distortion (out.left, f, rate, 48000, 48000);
    };
    const double low = distortionAt (50.0);
    const double high = distortionAt (2000.0);
    EXPECT_GT (low, 0.1);
    EXPECT_LT (high, 0.01);
}

// Whatever reaches the model, the clipper holds |u| <= 1 and the model's high-pass can add
// at most its impulse response's magnitude sum 2 aH, so the output stays within
// 2 aH / driveGain: 0.12 at +24 dB, far below full scale.
TEST (Voltaro, SaturationBoundsLoudSignals)
{
    const double bound = 2.0 * highPassCoefficient (250.0) / 15.848932;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> left = preciseSine (48000, 1.0, 50.0, rate), right (48000);
    for (auto& v : right)
        v = noise (rng);

    auto h = makeHarness (24.0f);
    const auto out = h->run ({ left, right });
    EXPECT_LE (peakOf (out.left), bound * (1.0 + 1e-5));
    EXPECT_LE (peakOf (out.right), bound * (1.0 + 1e-5));
    EXPECT_LT (bound, 0.125);
    // The 50-Hz sine is squared off: its top sits at the clipper's limit of 1 for most of
    // each half period, so the output's fundamental is far below the linear 0.79.
    EXPECT_LT (std::abs (componentAt (out.left, 50.0, rate, 24000, 24000)), 0.15);
    EXPECT_GT (std::abs (linearResponse (50.0)), 0.79);
}

// No latency: with oversampling off the processor reports -1 (the wrapper's 0), with it on
// the oversampler's 22 frames; a small impulse leaves in the same frame as
// b0 (1 + 11.5 aL) aH times its value.
TEST (Voltaro, ReportsNoLatencyOfItsOwn)
{
    struct Case
    {
        float choice;
        int reported;
    };
    for (const auto c : { Case { 0, -1 }, Case { 1, 22 }, Case { 2, 22 }, Case { 3, 22 } })
    {
        auto h = makeHarness();
        h->set ("Oversampling", c.choice);
        std::vector<float> x (2000, 0.0f);
        x[1000] = 0.01f;
        const auto out = h->run (stereo (x, 1.0f));
        EXPECT_EQ (h->plugin().latencySamples, 0u) << c.choice;
        EXPECT_EQ (h->processor->getLatencySamples(), c.reported) << c.choice;
        if (c.choice == 0)
        {
            const double w0 = twoPi * 40.0 / rate;
            const double b0 = (1.0 + std::cos (w0)) / 2.0 / (1.0 + std::sin (w0) / (2.0 * static_cast<double> (1.1f)));
            EXPECT_EQ (peakOf ({ out.left.begin(), out.left.begin() + 1000 }), 0.0f);
            EXPECT_NEAR (out.left[1000], 0.01 * b0 * (1.0 + 11.5 * lowPassCoefficient (20.0)) * highPassCoefficient (250.0), 1e-7);
        }
    }
}

// "Bypass" returns the input bit for bit and gives both meters the input; the filters keep
// their memories, so switching back continues as if the bypassed stretch never ran.
TEST (Voltaro, BypassPassesTheInputAndFreezesTheFilters)
{
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> noise (-0.9f, 0.9f);
    Signal a { std::vector<float> (3000), std::vector<float> (3000) }, b = a;
    for (size_t n = 0; n < 3000; ++n)
    {
        a.left[n] = noise (rng);
        a.right[n] = noise (rng);
        b.left[n] = noise (rng);
        b.right[n] = noise (rng);
    }
    const auto after = stereo (preciseSine (3000, 0.7, 60.0, rate), -1.0f);

    auto reference = makeHarness (6.0f);
    reference->run (a);
    const auto expected = reference->run (after);

    auto h = makeHarness (6.0f);
    auto& p = h->plugin();
    h->run (a);
    h->set ("Bypass", 1.0f);
    resetMeters (p);
    const auto bypassed = h->run (b);
    EXPECT_EQ (bypassed.left, b.left);
    EXPECT_EQ (bypassed.right, b.right);
    const float inPeak = std::max (peakOf (b.left), peakOf (b.right));
    EXPECT_EQ (maxOf (p.meterValues[0].load()), inPeak);
    EXPECT_EQ (maxOf (p.meterValues[1].load()), inPeak);

    h->set ("Bypass", 0.0f);
    const auto resumed = h->run (after);
    EXPECT_EQ (resumed.left, expected.left);
    EXPECT_EQ (resumed.right, expected.right);
}

// Meter 0 holds the input's peak and meter 1 the output's; both RMS sensors are fed.
TEST (Voltaro, MetersSeeInputAndOutput)
{
    auto h = makeHarness (24.0f);
    auto& p = h->plugin();
    h->run (stereo (std::vector<float> (16, 0.0f), 1.0f));
    resetMeters (p);
    const auto in = stereo (preciseSine (48000, 0.9, 100.0, rate), 0.5f);
    const auto out = h->run (in);
    EXPECT_NEAR (maxOf (p.meterValues[0].load()), 0.9f, 1e-6f);
    EXPECT_EQ (maxOf (p.meterValues[1].load()), std::max (peakOf (out.left), peakOf (out.right)));
    EXPECT_LT (maxOf (p.meterValues[1].load()), 0.2f) << "the saturated output";
    EXPECT_GT (p.inputRms.left.reading(), 0.5f);
    EXPECT_GT (p.outputRms.left.reading(), 0.0f);
    EXPECT_LT (p.outputRms.left.reading(), 0.2f);
}

// A state block restores "Drive" and "Bypass" and the drive gain derived from them.
TEST (Voltaro, StateRoundTrip)
{
    juce::MemoryBlock state;
    {
        auto h = makeHarness (7.5f);
        h->set ("Bypass", 1.0f);
        h->run (stereo (std::vector<float> (64, 0.0f), 1.0f));
        state = h->saveState();
    }
    auto h = makeHarness();
    h->run (stereo (std::vector<float> (64, 0.0f), 1.0f));
    h->loadState (state);
    auto& p = h->plugin();
    EXPECT_EQ (p.driveDb, 7.5f);
    EXPECT_TRUE (p.bypass);
    EXPECT_NEAR (p.driveGain, std::pow (10.0, 7.5 / 20.0), 1e-6);
    EXPECT_NEAR (h->get ("Drive"), 7.5f, 1e-5f);

    const auto in = stereo (preciseSine (512, 0.5, 440.0, rate), 1.0f);
    EXPECT_EQ (h->run (in).left, in.left) << "bypassed after the restore";
}
