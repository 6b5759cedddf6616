#include "plugins/Lispara/Lispara.h"
#include "support/DeEssModel.h"
#include "support/ParameterTable.h"
#include "support/PluginFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"
#include "support/StereoSignals.h"

#include "support/Response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace OrvoTest;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793;

using Harness = ProcessorHarness<Lispara>;

std::unique_ptr<Harness> makeHarness (double fs = rate) { return preparedHarness<Lispara> (fs); }

std::vector<float> tone (size_t frames, float amplitude, int period) { return periodSine (frames, amplitude, period); }

std::vector<float> slice (const std::vector<float>& v, size_t from, size_t to) { return { v.begin() + static_cast<long> (from), v.begin() + static_cast<long> (to) }; }

// The detector's settled gain (threshold 0 dB, knee 3 dB, ratio 20) and its band ratio.
double detectorGain (double v) { return deEssSettledGain (v); }
double bandRatio (double hz, double f0) { return OrvoTest::bandRatio (hz, f0, rate); }

// The plug-in's shelf gain: the depth-scaled detector gain, floored at -24 dB.
double shelfGain (double detector, double reductionPercent)
{
    const double depth = std::sqrt (reductionPercent / 100.0);
    return std::max (std::pow (10.0, -24.0 / 20.0), 1.0 - depth * (1.0 - detector));
}

// The fixed-pole shelf at f0 (both qualities 0.508) with high gain g, at hz: the bilinear image
// of (g s^2 + sqrt(g) (w/q) s + w^2) / (s^2 + (w/q) s + w^2), w = 2 pi f0 / fs unwarped.
double shelfMagnitude (double f0, double g, double hz)
{
    const double w = 2.0 * pi * f0 / rate, q = 0.508f;
    const std::complex<double> s (0.0, 2.0 * std::tan (pi * hz / rate));
    return std::abs ((g * s * s + std::sqrt (g) * (w / q) * s + w * w) / (s * s + (w / q) * s + w * w));
}

// The reference for the listened band: a cookbook high-pass in double.
struct Highpass : OrvoTest::ReferenceHighpass
{
    Highpass (double f0, double q, double fs = rate) : ReferenceHighpass (f0, q, fs) {}
};
} // namespace

TEST (Lispara, DeclaresItsControlsAndMetersInOrder)
{
    Harness h;
    auto& p = h.plugin();
    EXPECT_EQ (h.processor->getName().toStdString(), "Lispara");
    const std::vector<OrvoTest::ParameterRow> own {
        OrvoTest::knob ("Frequency", " Hz", 2000, 20000, 2000, &p.deEssSc.frequency, 6324.5553f, true),
        OrvoTest::knob ("Threshold", " dB", 0, 24, 0, &p.deEssSc.thresholdDb),
        OrvoTest::knob ("Reduction", " %", 0, 100, 100, &p.reductionPercent),
        OrvoTest::knob ("Attack", " ms", 0, 10, 0.1f, &p.deEssSc.sideChain.attackMs, 1),
        OrvoTest::knob ("Release", " ms", 1, 100, 30, &p.deEssSc.sideChain.releaseMs, 10),
        OrvoTest::toggle ("Bypass", false, &p.bypass),
        OrvoTest::toggle ("SC_Listen", false, &p.deEssSc.listen),
    };
    OrvoTest::expectParameterTable (*h.processor, OrvoTest::rows ({ own, OrvoTest::frameworkRows() }), 1e-2f);
    EXPECT_EQ (p.gridKnobs.size(), 3u) << "Frequency, Threshold and Reduction in the grid";
    EXPECT_EQ (p.rowKnobs.size(), 2u);

    const OrvoTest::MeterRow meters[] = { { "IN", false, false, true }, { "OUT", false, true, true }, { "GR", true, false, false } };
    OrvoTest::expectMeters (p.meters, meters);

    EXPECT_EQ (p.shelf.qPoles, 0.508f);
    EXPECT_EQ (p.shelf.qZeros, 0.508f);
    EXPECT_EQ (p.maxReductionDb, 24.0f);
    EXPECT_TRUE (p.specsApplied);
}

TEST (Lispara, UpdateDerivesDelayDepthAndFloor)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    h->run (stereo (std::vector<float> (64, 0.0f))); // the latency is reported in processBlock
    EXPECT_EQ (p.sampleRate, 48000.0f);
    EXPECT_EQ (p.reductionDepth, 1.0f);
    EXPECT_NEAR (p.minGain, 0.0630957f, 1e-6f);
    EXPECT_EQ (p.lookahead.delayMs, 0.1f);
    EXPECT_EQ (p.lookahead.delaySamples, 4);
    EXPECT_EQ (p.latencySamples, 4u);
    EXPECT_EQ (p.deEssSc.sideChain.sensorHoldMs, 0.1f) << "the attack time";
    EXPECT_EQ (p.deEssSc.sideChain.sensor.left.holdSamples, 4);
    EXPECT_EQ (p.shelf.freqHz, 2000.0f);
    EXPECT_EQ (p.shelf.sampleRate, 48000.0f);
    EXPECT_EQ (p.deEssSc.sampleRate, 48000.0f);
    EXPECT_EQ (h->processor->getLatencySamples(), 3);

    h->set ("Reduction", 25.0f);
    h->set ("Frequency", 5000.0f);
    h->set ("Threshold", 24.0f);
    h->set ("Attack", 0.0f);
    h->run (stereo (std::vector<float> (64, 0.0f)));
    EXPECT_EQ (p.reductionDepth, 0.5f);
    EXPECT_NEAR (p.shelf.freqHz, 5000.0f, 0.01f);
    EXPECT_EQ (p.deEssSc.highSplit.freqHz, p.shelf.freqHz);
    EXPECT_NEAR (p.deEssSc.thresholdGain, 0.0630957f, 1e-6f);
    // "Attack" 0: no delay, no hold, an instant attack.
    EXPECT_EQ (p.latencySamples, 0u);
    EXPECT_EQ (p.deEssSc.sideChain.sensor.left.holdSamples, 0);
    EXPECT_EQ (p.deEssSc.sideChain.attackCoef, 0.0f);
}

// A sibilant tone sets the shelf's gain to the depth-scaled detector gain, never below -24 dB,
// and the tone comes out scaled by the shelf's response at its frequency. The 4-kHz tone with
// the threshold at 20 log10 (bandRatio / 2) stands at v = 2, the figure of a high band 6 dB
// above the low band at 0 dB. With a hold of at least a period the high band's level is
// steady; shorter holds (the 0.1-ms default, 0) let it sag between peaks by at most the sensor's
// release over one period, k^P, which bounds the gain between g(v) and g(k^P v).
// A new reduction depth is reached in a straight line over 1 ms (48 frames) and then held
// exactly; prepare starts at the depth itself.
TEST (Lispara, ReductionDepthGlidesToItsNewValueInAMillisecond)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    EXPECT_EQ (p.depth, 1.0f);
    h->set ("Reduction", 25.0f);
    h->run (stereo (std::vector<float> (24, 0.0f)), nullptr, 24);
    EXPECT_EQ (p.reductionDepth, 0.5f);
    EXPECT_NEAR (p.depth, 0.75f, 1e-6f);
    h->run (stereo (std::vector<float> (24, 0.0f)), nullptr, 24);
    EXPECT_EQ (p.depth, 0.5f);
    h->run (stereo (std::vector<float> (512, 0.0f)));
    EXPECT_EQ (p.depth, 0.5f);
}

TEST (Lispara, SibilantIsReducedByTheSettledAmount)
{
    struct Case
    {
        int period;
        float frequency, thresholdDb, reductionPercent, attackMs, amplitude;
    };
    const float toTwo = static_cast<float> (20.0 * std::log10 (bandRatio (4000, 2000) / 2.0));
    const Case cases[] = {
        { 12, 2000, toTwo, 100, 1.0f, 0.5f },
        { 12, 2000, toTwo, 25, 1.0f, 0.5f },
        { 16, 2000, 0, 64, 1.0f, 0.2f },
        { 8, 5000, 0, 100, 2.0f, 0.4f },
        { 4, 2000, 0, 100, 1.0f, 0.5f }, // 12 kHz: the detector goes below the floor
        { 12, 2000, toTwo, 0, 1.0f, 0.5f }, // no reduction at all
        { 12, 2000, toTwo, 100, 0.1f, 0.5f },
        { 12, 2000, toTwo, 100, 0.0f, 0.5f },
    };
    const double k = std::exp (-2200.0 / (20.0 * rate)); // the high-band sensor's release per frame
    for (const auto& c : cases)
    {
        const double hz = rate / c.period;
        SCOPED_TRACE (std::to_string (hz) + " Hz, split " + std::to_string (c.frequency) + ", " + std::to_string (c.reductionPercent)
                      + " %, attack " + std::to_string (c.attackMs));
        auto h = makeHarness();
        auto& p = h->plugin();
        h->set ("Frequency", c.frequency);
        h->set ("Threshold", c.thresholdDb);
        h->set ("Reduction", c.reductionPercent);
        h->set ("Attack", c.attackMs);
        const size_t settle = 24000, measure = 4800;
        const auto x = tone (settle + measure, c.amplitude, c.period);
        h->run (stereo (slice (x, 0, settle)));
        resetMeters (p);
        const auto out = h->run (stereo (slice (x, settle, x.size())));

        // The knobs step by 0.01: the threshold in effect is the plug-in's own.
        const double v = bandRatio (hz, c.frequency) * std::pow (10.0, -p.deEssSc.thresholdDb / 20.0);
        const bool steady = c.attackMs * 0.001 * rate >= c.period;
        const double deepest = shelfGain (detectorGain (v), c.reductionPercent);
        const double shallowest = steady ? deepest : shelfGain (detectorGain (v * std::pow (k, c.period)), c.reductionPercent);
        const float gr = minOf (p.meterValues[2].load());
        EXPECT_EQ (p.meterValues[2].load().left, p.meterValues[2].load().right);
        if (steady)
        {
            EXPECT_NEAR (gr, deepest, 2e-4 * deepest) << "GR meter";
        }
        else
        {
            EXPECT_GE (gr, deepest * (1 - 1e-4));
            EXPECT_LE (gr, shallowest * (1 + 1e-4));
        }
        if (c.period == 4)
        {
            EXPECT_LT (detectorGain (v), 0.03);
            EXPECT_NEAR (gr, 0.0630957f, 1e-6f) << "the 24 dB floor";
        }
        if (c.reductionPercent == 0)
        {
            EXPECT_EQ (gr, 1.0f);
        }

        for (const auto* channel : { &out.left, &out.right })
        {
            const double a = amplitudeAt (*channel, 0, measure, hz, rate) / c.amplitude;
            EXPECT_GE (a, shelfMagnitude (c.frequency, deepest, hz) * (1 - 1e-3));
            EXPECT_LE (a, shelfMagnitude (c.frequency, shallowest, hz) * (1 + 1e-3));
        }
        EXPECT_NEAR (maxOf (p.meterValues[0].load()), c.amplitude, 1e-6);
    }
}

// A loud tone below the split, or a sibilant within the threshold, leaves the shelf's gain at
// exactly 1: the output is the input delayed by D - 1 = 3 frames, within rounding.
TEST (Lispara, ToneOutsideTheBandIsLeftAlone)
{
    struct Case
    {
        int period;
        float thresholdDb, amplitude;
    };
    const Case cases[] = {
        { 96, 0, 0.9f }, // 500 Hz
        { 32, 0, 0.9f }, // 1.5 kHz: v = 0.56, below the knee
        { 480, 0, 0.9f }, // 100 Hz
        { 12, 24, 0.9f }, // 4 kHz at threshold 24: v = 0.26
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (rate / c.period) + " Hz, threshold " + std::to_string (c.thresholdDb));
        ASSERT_LT (bandRatio (rate / c.period, 2000) * std::pow (10.0, -c.thresholdDb / 20.0), 0.6);
        auto h = makeHarness();
        auto& p = h->plugin();
        h->set ("Threshold", c.thresholdDb);
        const size_t settle = 24000, measure = 4800;
        const auto x = tone (settle + measure, c.amplitude, c.period);
        h->run (stereo (slice (x, 0, settle)));
        resetMeters (p);
        const auto out = h->run (stereo (slice (x, settle, x.size())));
        EXPECT_EQ (p.meterValues[2].load().left, 1.0f);
        EXPECT_EQ (p.meterValues[2].load().right, 1.0f);
        for (size_t n = 0; n < measure; ++n)
        {
            ASSERT_NEAR (out.left[n], x[settle + n - 3], 1e-5) << n;
            ASSERT_NEAR (out.right[n], x[settle + n - 3], 1e-5) << n;
        }
    }
}

// "SC Listen" plays the detector's high band of the undelayed input; OUT shows it and GR is
// not written. "Bypass" wins over it.
TEST (Lispara, ListenPlaysTheUndelayedHighBand)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    h->set ("Frequency", 4000.0f);
    h->set ("SC_Listen", 1.0f);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    const auto sibilant = tone (9600, 0.5f, 8);
    Signal in { sibilant, std::vector<float> (9600) };
    for (size_t n = 0; n < 9600; ++n)
    {
        in.left[n] += 0.2f * noise (rng);
        in.right[n] = noise (rng);
    }
    h->run (stereo (std::vector<float> (64, 0.0f))); // applies the parameters
    resetMeters (p);
    p.meterValues[2] = Orvo::Stereo<float> { 1.5f, 1.5f }; // any gain offered would replace this mark
    const auto out = h->run (in);

    Highpass rumbleL (50, 0.707f), splitL (4000, 0.508f), rumbleR (50, 0.707f), splitR (4000, 0.508f);
    float peak = 0.0f;
    for (size_t n = 0; n < in.left.size(); ++n)
    {
        ASSERT_NEAR (out.left[n], splitL (rumbleL (in.left[n])), 1e-5) << n;
        ASSERT_NEAR (out.right[n], splitR (rumbleR (in.right[n])), 1e-5) << n;
        peak = std::max ({ peak, std::fabs (out.left[n]), std::fabs (out.right[n]) });
    }
    EXPECT_EQ (maxOf (p.meterValues[1].load()), peak) << "OUT shows the high band";
    EXPECT_EQ (p.meterValues[2].load().left, 1.5f) << "GR not written";

    h->set ("Bypass", 1.0f);
    const auto bypassed = h->run (in);
    const auto latency = static_cast<size_t> (std::max (0, h->processor->getLatencySamples()));
    const auto kept = slice (in, 0, in.left.size() - latency);
    EXPECT_EQ (slice (bypassed, latency, in.left.size() - latency).left, kept.left);
    EXPECT_EQ (slice (bypassed, latency, in.left.size() - latency).right, kept.right);
}

// The lookahead is the attack time: D = floor (ms rate / 1000) at the processing rate, less
// what makes D - 1 a multiple of F, a real delay of D - 1 frames; the host is told D - 1 with
// oversampling off and 22 + (D - 1) / F with it on.
TEST (Lispara, LatencyFollowsTheAttackTime)
{
    struct Case
    {
        double fs;
        float attackMs, oversampling;
        int factor, d, reported;
    };
    const Case cases[] = {
        { 48000, 0.1f, 0, 1, 4, 3 },
        { 48000, 0, 0, 1, 0, -1 },
        { 48000, 10, 0, 1, 480, 479 },
        { 44100, 2.5f, 0, 1, 110, 109 },
        { 48000, 1, 1, 2, 95, 69 },
        { 44100, 0.1f, 2, 4, 17, 26 },
        { 192000, 10, 3, 8, 15353, 1941 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.attackMs) + " ms, factor " + std::to_string (c.factor) + " at " + std::to_string (c.fs));
        auto h = makeHarness (c.fs);
        h->set ("Oversampling", c.oversampling);
        h->set ("Attack", c.attackMs);
        h->set ("Reduction", 0.0f); // gain 1: the impulse passes the shelf unchanged
        std::vector<float> x (8000, 0.0f);
        x[3000] = 0.25f;
        const auto out = h->run (Signal { x, std::vector<float> (x.size(), 0.0f) });
        EXPECT_EQ (h->plugin().lookahead.delaySamples, c.d);
        EXPECT_EQ (h->plugin().latencySamples, static_cast<std::uint64_t> (c.d));
        EXPECT_EQ (h->processor->getLatencySamples(), c.reported);

        const auto peak = std::max_element (out.left.begin(), out.left.end(), [] (float a, float b)
                                            { return std::fabs (a) < std::fabs (b); });
        const int at = static_cast<int> (peak - out.left.begin()) - 3000;
        if (c.factor == 1)
        {
            EXPECT_EQ (at, std::max (c.reported, 0));
            EXPECT_NEAR (*peak, 0.25f, 1e-6f);
        }
        else
        {
            EXPECT_NEAR (at, 22.0 + (c.d - 1.0) / c.factor, 1.0);
        }
    }
}

// "Bypass" returns the input delayed by the reported latency; IN and OUT show it, GR is not
// written, the ring fills on.
TEST (Lispara, BypassReturnsTheUndelayedInput)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    h->set ("Bypass", 1.0f);
    h->set ("Attack", 1.0f);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    const auto sibilant = tone (6000, 0.5f, 6);
    Signal in { std::vector<float> (6000), std::vector<float> (6000) };
    for (size_t i = 0; i < 6000; ++i)
    {
        in.left[i] = sibilant[i] + 0.1f * noise (rng);
        in.right[i] = noise (rng);
    }
    h->run (stereo (std::vector<float> (64, 0.0f)));
    resetMeters (p);
    p.meterValues[2] = Orvo::Stereo<float> { 1.5f, 1.5f };
    const auto out = h->run (in);
    EXPECT_EQ (h->processor->getLatencySamples(), 47);
    const auto want = delayed (in, 47);
    EXPECT_EQ (out.left, want.left);
    EXPECT_EQ (out.right, want.right);
    EXPECT_EQ (p.meterValues[2].load().left, 1.5f) << "not written";
    EXPECT_EQ (maxOf (p.meterValues[1].load()), peakOf (out)) << "OUT shows the output";

    // Off again: the first frames come from the ring filled during bypass.
    h->set ("Bypass", 0.0f);
    const auto more = h->run (Signal { std::vector<float> (4, 0.0f), std::vector<float> (4, 0.0f) });
    EXPECT_NE (more.left[0], 0.0f);
}

TEST (Lispara, StateRoundTrip)
{
    juce::MemoryBlock defaults, changed;
    {
        auto h = makeHarness();
        defaults = h->saveState();
        h->set ("Frequency", 6500.0f);
        h->set ("Threshold", 7.5f);
        h->set ("Reduction", 36.0f);
        h->set ("Attack", 2.5f);
        h->set ("Release", 55.0f);
        h->set ("Bypass", 1.0f);
        h->set ("SC_Listen", 1.0f);
        h->run (stereo (std::vector<float> (64, 0.0f)));
        changed = h->saveState();
    }
    auto h = makeHarness();
    auto& p = h->plugin();
    h->loadState (changed);
    EXPECT_NEAR (p.deEssSc.frequency, 6500.0f, 1e-2f);
    EXPECT_NEAR (p.shelf.freqHz, 6500.0f, 1e-2f);
    EXPECT_EQ (p.deEssSc.thresholdDb, 7.5f);
    EXPECT_NEAR (p.deEssSc.thresholdGain, std::pow (10.0, -7.5 / 20.0), 1e-6);
    EXPECT_EQ (p.reductionPercent, 36.0f);
    EXPECT_NEAR (p.reductionDepth, 0.6f, 1e-6f);
    EXPECT_EQ (p.deEssSc.sideChain.attackMs, 2.5f);
    EXPECT_EQ (p.deEssSc.sideChain.sensorHoldMs, 2.5f);
    EXPECT_EQ (p.latencySamples, 120u);
    EXPECT_EQ (p.deEssSc.sideChain.releaseMs, 55.0f);
    EXPECT_TRUE (p.bypass);
    EXPECT_TRUE (p.deEssSc.listen);

    h->loadState (defaults);
    EXPECT_EQ (p.deEssSc.frequency, 2000.0f);
    EXPECT_EQ (p.deEssSc.thresholdDb, 0.0f);
    EXPECT_EQ (p.reductionPercent, 100.0f);
    EXPECT_NEAR (p.deEssSc.sideChain.attackMs, 0.1f, 1e-6f);
    EXPECT_EQ (p.deEssSc.sideChain.releaseMs, 30.0f);
    EXPECT_FALSE (p.bypass);
    EXPECT_FALSE (p.deEssSc.listen);
    EXPECT_EQ (p.latencySamples, 4u);
}
