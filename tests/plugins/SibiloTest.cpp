#include "plugins/Sibilo/Sibilo.h"
#include "support/ParameterTable.h"
#include "support/PluginFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/Response.h"
#include "support/StereoSignals.h"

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
constexpr int delay = 47; // 1 ms lookahead at 48 kHz: D = 48, written before read

using Harness = ProcessorHarness<Sibilo>;

std::unique_ptr<Harness> makeHarness (double fs = rate) { return preparedHarness<Sibilo> (fs); }

// "Mode": 0 Wideband, 1 Shelf, 2 Bell; one switch on.
void setMode (Harness& h, int mode)
{
    const char* const ids[] = { "rb:Mode:Wideband", "rb:Mode:Shelf", "rb:Mode:Bell" };
    selectRadio (h, ids, mode);
}

// The side chain's settled gain for a band level above the threshold, from its formulas:
// 1 / (1 + slope level / threshold), slope = (1/sqrt2 - m^5) (1 - 1/ratio), m = 1/sqrt2 - (ratio - 3) / 18,
// ratio = "Reduction" / 5.
double settledGain (double level, double thresholdDb, double reductionPercent)
{
    const double ratio = reductionPercent / 5.0;
    const double m = 0.70710677 - (ratio - 3.0) / 18.0;
    const double slope = (0.70710677 - std::pow (m, 5.0)) * (1.0 - 1.0 / ratio);
    return 1.0 / (1.0 + slope * level / std::pow (10.0, thresholdDb / 20.0));
}

// The cookbook band-pass (0 dB peak) at f0 with quality q.
using Section = BiquadCoefficients<double>;

Section bandPass (double f0, double q)
{
    const double w0 = 2.0 * pi * f0 / rate;
    const double alpha = std::sin (w0) / (2.0 * q);
    return cookbookSection (7, 1.0, std::cos (w0), alpha, 0.0);
}

std::vector<double> filter (const Section& s, const std::vector<float>& x)
{
    std::vector<double> y (x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        y[n] = (s.b0 * x[n] + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2) / s.a0;
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = y[n];
    }
    return y;
}

// The fixed-zero shelf at f0 (both qualities 0.707) with high gain g, at hz: the bilinear
// image of (s^2 + (w/q) s + w^2) / (s^2/g + (w/(q sqrt g)) s + w^2), w = 2 pi f0 / fs unwarped.
double shelfMagnitude (double f0, double g, double hz)
{
    const double w = 2.0 * pi * f0 / rate, q = 0.707f;
    const std::complex<double> st (0.0, 2.0 * std::tan (pi * hz / rate));
    return std::abs ((st * st + (w / q) * st + w * w) / (st * st / g + (w / (q * std::sqrt (g))) * st + w * w));
}

// The factor by which a mode scales a tone at hz once the side chain's gain has settled at g.
double modeFactor (int mode, double g, double hz, double f0 = 4000.0, double q = 1.0)
{
    if (mode == 0)
        return g;
    if (mode == 1)
        return shelfMagnitude (f0, g, hz);
    return std::abs (1.0 - (1.0 - g) * biquadResponse (bandPass (f0, q), hz, rate));
}

const char* modeName (int mode) { return mode == 0 ? "Wideband" : mode == 1 ? "Shelf"
                                                                            : "Bell"; }
} // namespace

TEST (Sibilo, DeclaresItsControlsAndMetersInOrder)
{
    Harness h;
    auto& p = h.plugin();
    EXPECT_EQ (h.processor->getName().toStdString(), "Sibilo");
    const std::vector<ParameterRow> own {
        knob ("Frequency", " Hz", 20, 20000, 4000, &p.frequency, 632.45544f, true),
        knob ("Threshold", " dB", -60, 0, 0, &p.sideChain.thresholdDb),
        knob ("Reduction", " %", 0, 100, 100, &p.reductionPercent),
        knob ("Q", "", 0.4f, 2, 1, &p.q),
        knob ("Lookahead", " ms", 0, 10, 1, &p.lookahead.delayMs, 1),
        knob ("Release", " ms", 1, 100, 30, &p.sideChain.releaseMs, 10),
        toggle ("SC_Listen", false, &p.scListen),
        toggle ("Link", true, &p.sideChain.link),
        toggle ("Bypass", false, &p.bypass),
    };
    const std::vector<ParameterRow> switches {
        toggle ("rb:Mode:Wideband", false, &p.mode),
        toggle ("rb:Mode:Shelf", false, &p.mode),
        toggle ("rb:Mode:Bell", true, &p.mode),
    };
    expectParameterTable (*h.processor, rows ({ own, frameworkRows(), switches }), 1e-3f);
    EXPECT_EQ (p.gridKnobs.size(), 3u) << "Frequency, Threshold and Reduction in the grid";
    EXPECT_EQ (p.rowKnobs.size(), 3u);
    EXPECT_FALSE (p.radioSets[0].flag);

    const MeterRow meters[] = { { "IN", false, false, true }, { "OUT", false, true, true }, { "GR", true, false, false } };
    expectMeters (p.meters, meters);

    // Components before the first update.
    EXPECT_EQ (p.sideChain.kneeDb, 3.0f);
    EXPECT_EQ (p.sideChain.releaseMs, 30.0f);
    EXPECT_EQ (p.sideChain.sensorReleaseMs, 20.0f);
    EXPECT_TRUE (p.sideChain.link);
    EXPECT_EQ (p.detectFilter.type, Orvo::Biquad::Bandpass);
    EXPECT_EQ (p.bellFilter.type, Orvo::Biquad::Bandpass);
    EXPECT_EQ (p.shelf.qPoles, 0.707f);
    EXPECT_EQ (p.shelf.qZeros, 0.707f);
    EXPECT_EQ (p.mode, 2);
    EXPECT_TRUE (p.specsApplied);
}

TEST (Sibilo, ComponentsAfterPrepare)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    EXPECT_EQ (p.sampleRate, 48000.0f);
    EXPECT_EQ (p.reductionAmount, 1.0f);
    EXPECT_EQ (p.sideChain.ratio, 20.0f);
    EXPECT_EQ (p.sideChain.attackMs, 1.0f) << "the lookahead time";
    EXPECT_EQ (p.sideChain.sensorHoldMs, 1.0f);
    EXPECT_EQ (p.sideChain.sensor.left.holdSamples, 48);
    EXPECT_EQ (p.shelf.freqHz, 4000.0f);
    EXPECT_EQ (p.shelf.sampleRate, 48000.0f);
    EXPECT_EQ (p.detectFilter.freqHz, 4000.0f);
    EXPECT_EQ (p.detectFilter.q, 1.0f);
    EXPECT_EQ (p.bellFilter.freqHz, 4000.0f);
    EXPECT_EQ (p.bellFilter.q, 1.0f);
    EXPECT_EQ (p.lookahead.delaySamples, 48);
    EXPECT_EQ (p.latencySamples, 48u);

    // "Reduction" sets the ratio to a fifth of its value; "Lookahead" 0 leaves the attack at 0.1 ms.
    h->set ("Reduction", 50.0f);
    h->set ("Lookahead", 0.0f);
    h->run (stereo (std::vector<float> (64, 0.0f)));
    EXPECT_EQ (p.sideChain.ratio, 10.0f);
    EXPECT_EQ (p.sideChain.attackMs, 0.1f);
    EXPECT_EQ (p.sideChain.sensorHoldMs, 0.0f);
    EXPECT_EQ (p.latencySamples, 0u);
}

// A sibilant tone at the centre frequency, above the threshold, settles to the gain
// 1 / (1 + slope level / threshold); each mode applies it its own way: the whole signal, a
// shelf whose gain at 4 kHz follows from its formula, or a cut of the band that is exactly
// the gain at the centre. Every tone has a period of a multiple of 4 frames, so its samples
// reach its amplitude and the peak level is the amplitude itself.
TEST (Sibilo, SibilantAboveThresholdIsReducedByTheSettledGain)
{
    struct Case
    {
        int mode;
        float thresholdDb, reductionPercent, amplitude, frequency;
    };
    const Case cases[] = {
        { 0, -20, 100, 0.5f, 4000 },
        { 0, -30, 50, 0.5f, 4000 },
        { 1, -20, 100, 0.5f, 4000 },
        { 1, -12, 40, 0.3f, 6000 },
        { 2, -20, 100, 0.5f, 4000 },
        { 2, -10, 25, 0.8f, 4000 },
        { 2, -24, 100, 0.2f, 3000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (modeName (c.mode)) + " " + std::to_string (c.thresholdDb) + " dB " + std::to_string (c.frequency) + " Hz");
        auto h = makeHarness();
        auto& p = h->plugin();
        h->set ("Threshold", c.thresholdDb);
        h->set ("Reduction", c.reductionPercent);
        h->set ("Frequency", c.frequency);
        setMode (*h, c.mode);
        const size_t settle = 14400, measure = 4800;
        const auto x = sine (settle + measure, c.amplitude, c.frequency, rate);
        h->run (stereo (std::vector<float> (x.begin(), x.begin() + settle)));
        resetMeters (p);
        const auto out = h->run (stereo (std::vector<float> (x.begin() + settle, x.end())));

        const double g = settledGain (c.amplitude, c.thresholdDb, c.reductionPercent);
        ASSERT_LT (g, 0.7);
        EXPECT_NEAR (minOf (p.meterValues[2].load()), g, 2e-3 * g) << "GR meter";
        const double expected = modeFactor (c.mode, g, c.frequency, c.frequency);
        EXPECT_NEAR (amplitudeAt (out.left, 0, measure, c.frequency, rate) / c.amplitude, expected, 2e-3 * expected);
        EXPECT_NEAR (amplitudeAt (out.right, 0, measure, c.frequency, rate) / c.amplitude, expected, 2e-3 * expected);
        if (c.mode == 2)
        {
            EXPECT_NEAR (expected, g, 1e-9) << "the band-pass has unit gain at its centre";
        }
        EXPECT_NEAR (maxOf (p.meterValues[0].load()), c.amplitude, 1e-3);
    }
}

// Beside a sibilant that holds the gain down, a quiet 500-Hz tone passes the shelf and the
// bell nearly untouched but is reduced with the rest in "Wideband".
TEST (Sibilo, LowToneBesideTheSibilantIsCutOnlyInWideband)
{
    for (const int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE (modeName (mode));
        auto h = makeHarness();
        auto& p = h->plugin();
        h->set ("Threshold", -20.0f);
        setMode (*h, mode);
        const size_t settle = 14400, measure = 4800;
        const auto x = sum (sine (settle + measure, 0.5f, 4000, rate), sine (settle + measure, 0.02f, 500, rate));
        h->run (stereo (std::vector<float> (x.begin(), x.begin() + settle)));
        resetMeters (p);
        const auto out = h->run (stereo (std::vector<float> (x.begin() + settle, x.end())));

        const double g = minOf (p.meterValues[2].load());
        EXPECT_NEAR (g, settledGain (0.5, -20, 100), 0.01) << "the low tone barely moves the band level";
        const double low = amplitudeAt (out.left, 0, measure, 500, rate) / 0.02;
        EXPECT_NEAR (low, modeFactor (mode, g, 500), 5e-3);
        if (mode == 0)
        {
            EXPECT_LT (low, 0.3);
        }
        else
        {
            EXPECT_GT (low, 0.9);
        }
    }
}

// A sibilant below the knee and a loud tone far below the band leave the gain at exactly 1:
// "Wideband" and "Bell" return the delayed input bit for bit, "Shelf" within rounding.
TEST (Sibilo, ToneBelowThresholdOrOutOfBandIsLeftAlone)
{
    struct Case
    {
        float amplitude, hz;
    };
    // Knee edge: 0.1 / 10^(3/20) = 0.0708. The 200-Hz tone reaches the band as 0.5 |H| = 0.025.
    ASSERT_LT (0.5 * std::abs (biquadResponse (bandPass (4000, 1), 200, rate)), 0.03);
    for (const auto c : { Case { 0.06f, 4000 }, Case { 0.5f, 200 } })
        for (const int mode : { 0, 1, 2 })
        {
            SCOPED_TRACE (std::string (modeName (mode)) + " " + std::to_string (c.hz) + " Hz");
            auto h = makeHarness();
            auto& p = h->plugin();
            h->set ("Threshold", -20.0f);
            setMode (*h, mode);
            const size_t settle = 24000, measure = 4800;
            const auto x = sine (settle + measure, c.amplitude, c.hz, rate);
            h->run (stereo (std::vector<float> (x.begin(), x.begin() + settle)));
            resetMeters (p);
            const auto out = h->run (stereo (std::vector<float> (x.begin() + settle, x.end())));
            EXPECT_EQ (p.meterValues[2].load().left, 1.0f);
            EXPECT_EQ (p.meterValues[2].load().right, 1.0f);
            for (size_t n = 0; n < measure; ++n)
            {
                const float want = x[settle + n - delay];
                if (mode == 1)
                {
                    ASSERT_NEAR (out.left[n], want, 1e-5) << n;
                }
                else
                {
                    ASSERT_EQ (out.left[n], want) << n;
                }
            }
        }
}

// At 5 % the ratio is 1 and below it is held there: no reduction in any mode, however loud
// the sibilant, and at 0 % no division by zero.
TEST (Sibilo, ReductionAtOrBelowFivePercentNeverReduces)
{
    for (const float percent : { 5.0f, 2.0f, 0.0f })
        for (const int mode : { 0, 1, 2 })
        {
            SCOPED_TRACE (std::string (modeName (mode)) + " " + std::to_string (percent) + " %");
            auto h = makeHarness();
            auto& p = h->plugin();
            h->set ("Threshold", -60.0f);
            h->set ("Reduction", percent);
            setMode (*h, mode);
            EXPECT_EQ (p.sideChain.ratio, 20.0f) << "applied at the next block";
            const auto x = sine (9600, 0.9f, 4000, rate);
            resetMeters (p);
            const auto out = h->run (stereo (x));
            EXPECT_EQ (p.sideChain.ratio, 1.0f);
            EXPECT_EQ (p.sideChain.slope, 0.0f);
            EXPECT_EQ (minOf (p.meterValues[2].load()), 1.0f);
            for (size_t n = delay; n < x.size(); ++n)
            {
                if (mode == 1)
                {
                    ASSERT_NEAR (out.left[n], x[n - delay], 1e-5) << n;
                }
                else
                {
                    ASSERT_EQ (out.left[n], x[n - delay]) << n;
                }
            }
        }
}

// "SC Listen" plays the band of the undelayed input; the OUT meter still shows the de-essed
// output and GR the gain. "Bypass" wins over it.
TEST (Sibilo, ListenPlaysTheUndelayedBand)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    h->set ("Threshold", -20.0f);
    h->set ("Q", 1.5f);
    h->set ("Frequency", 5000.0f);
    h->set ("SC_Listen", 1.0f);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> x (9600);
    for (auto& v : x)
        v = noise (rng);
    const auto s = sum (sine (9600, 0.5f, 5000, rate), x);
    resetMeters (p);
    const auto out = h->run (Signal { s, x });
    const auto bandLeft = filter (bandPass (5000, 1.5), s);
    const auto bandRight = filter (bandPass (5000, 1.5), x);
    for (size_t n = 0; n < s.size(); ++n)
    {
        ASSERT_NEAR (out.left[n], bandLeft[n], 1e-5) << n;
        ASSERT_NEAR (out.right[n], bandRight[n], 1e-5) << n;
    }

    // The meters saw the de-essed signal: with the gain down, OUT stays well below the band's peak.
    const float gr = minOf (p.meterValues[2].load());
    EXPECT_LT (gr, 0.5f);
    EXPECT_LT (maxOf (p.meterValues[1].load()), maxOf (p.meterValues[0].load()));

    h->set ("Bypass", 1.0f);
    const auto bypassed = h->run (Signal { s, x });
    EXPECT_EQ (h->processor->getLatencySamples(), 47);
    const auto kept = slice (Signal { s, x }, 0, s.size() - 47);
    EXPECT_EQ (slice (bypassed, 47, s.size() - 47).left, kept.left);
    EXPECT_EQ (slice (bypassed, 47, s.size() - 47).right, kept.right);
}

// With "Link" off each channel follows its own band level in "Wideband" and "Bell"; "Shelf"
// applies the deeper gain to both channels. With it on both get the deeper gain.
TEST (Sibilo, LinkOffReducesTheChannelsIndependently)
{
    for (const bool link : { false, true })
        for (const int mode : { 0, 1, 2 })
        {
            SCOPED_TRACE (std::string (modeName (mode)) + (link ? " linked" : " unlinked"));
            auto h = makeHarness();
            auto& p = h->plugin();
            h->set ("Threshold", -20.0f);
            h->set ("Link", link ? 1.0f : 0.0f);
            setMode (*h, mode);
            const size_t settle = 14400, measure = 4800;
            const auto loud = sine (settle + measure, 0.5f, 4000, rate);
            const auto quiet = sine (settle + measure, 0.03f, 4000, rate);
            h->run (Signal { { loud.begin(), loud.begin() + settle }, { quiet.begin(), quiet.begin() + settle } });
            resetMeters (p);
            const auto out = h->run (Signal { { loud.begin() + settle, loud.end() }, { quiet.begin() + settle, quiet.end() } });

            const double g = settledGain (0.5, -20, 100);
            const double left = amplitudeAt (out.left, 0, measure, 4000, rate) / 0.5;
            const double right = amplitudeAt (out.right, 0, measure, 4000, rate) / 0.03;
            EXPECT_NEAR (left, modeFactor (mode, g, 4000), 2e-3);
            const auto gains = p.meterValues[2].load();
            if (link || mode == 1)
            {
                EXPECT_NEAR (right, modeFactor (mode, g, 4000), 2e-3);
            }
            else
            {
                EXPECT_NEAR (right, 1.0, 1e-5);
            }
            EXPECT_NEAR (gains.left, g, 2e-3 * g);
            if (link)
            {
                EXPECT_EQ (gains.right, gains.left);
            }
            else
            {
                EXPECT_EQ (gains.right, 1.0f);
            }
        }
}

// "Lookahead" delays the audio by D - 1 frames, D = floor (ms rate / 1000) at the processing
// rate, less what makes D - 1 a multiple of F; the host is told D - 1 with oversampling off
// and 22 + (D - 1) / F with it on.
TEST (Sibilo, LookaheadDelaysTheAudioByTheReportedLatency)
{
    struct Case
    {
        double fs;
        float lookaheadMs, oversampling;
        int factor, d, reported;
    };
    const Case cases[] = {
        { 48000, 0, 0, 1, 0, -1 },
        { 48000, 1, 0, 1, 48, 47 },
        { 48000, 10, 0, 1, 480, 479 },
        { 44100, 2.5f, 0, 1, 110, 109 },
        { 48000, 1, 1, 2, 95, 69 },
        { 48000, 10, 2, 4, 1917, 501 },
        { 192000, 10, 3, 8, 15353, 1941 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.lookaheadMs) + " ms, factor " + std::to_string (c.factor) + " at " + std::to_string (c.fs));
        auto h = makeHarness (c.fs);
        h->set ("Oversampling", c.oversampling);
        h->set ("Lookahead", c.lookaheadMs);
        std::vector<float> x (8000, 0.0f);
        x[3000] = 0.25f; // far below the 0 dB threshold: the gain stays 1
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
            EXPECT_EQ (*peak, 0.25f);
        }
        else
        {
            // The oversampled line delays by (D - 1) / F base frames.
            EXPECT_NEAR (at, 22.0 + (c.d - 1.0) / c.factor, 1.0);
        }
    }
}

// The plug-in's "Bypass" returns the input delayed by the reported latency; IN and OUT show
// it, GR is not written.
TEST (Sibilo, BypassReturnsTheUndelayedInput)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    h->set ("Threshold", -60.0f);
    h->set ("Bypass", 1.0f);
    const Signal in = noise (6000, 11);
    resetMeters (p);
    p.meterValues[2] = Orvo::Stereo<float> { 1.5f, 1.5f }; // any gain offered would replace this mark
    const auto out = h->run (in);
    EXPECT_EQ (h->processor->getLatencySamples(), 47);
    const auto want = delayed (in, 47);
    EXPECT_EQ (out.left, want.left);
    EXPECT_EQ (out.right, want.right);
    EXPECT_EQ (p.meterValues[2].load().left, 1.5f) << "not written";
    EXPECT_EQ (maxOf (p.meterValues[1].load()), peakOf (out)) << "OUT shows the output";

    // Off again: the line kept filling, so the delayed audio continues at once, and reduced.
    h->set ("Bypass", 0.0f);
    setMode (*h, 0);
    const auto more = h->run (in);
    EXPECT_LT (minOf (p.meterValues[2].load()), 0.5f);
    // The first frame comes from the ring filled during bypass, scaled by a gain in (0, 1].
    const double first = more.left[0] / in.left[6000 - delay];
    EXPECT_GT (first, 0.0);
    EXPECT_LE (first, 1.0);
}

// A state block restores every target; a default block brings back "Bell".
TEST (Sibilo, StateRoundTrip)
{
    juce::MemoryBlock defaults, changed;
    {
        auto h = makeHarness();
        defaults = h->saveState();
        h->set ("Frequency", 6500.0f);
        h->set ("Threshold", -27.5f);
        h->set ("Reduction", 60.0f);
        h->set ("Q", 1.6f);
        h->set ("Lookahead", 2.5f);
        h->set ("Release", 55.0f);
        h->set ("SC_Listen", 1.0f);
        h->set ("Link", 0.0f);
        setMode (*h, 0);
        h->run (stereo (std::vector<float> (64, 0.0f)));
        changed = h->saveState();
    }
    auto h = makeHarness();
    h->loadState (changed);
    auto& p = h->plugin();
    EXPECT_NEAR (p.frequency, 6500.0f, 1e-2f);
    EXPECT_EQ (p.sideChain.thresholdDb, -27.5f);
    EXPECT_EQ (p.reductionPercent, 60.0f);
    EXPECT_EQ (p.sideChain.ratio, 12.0f);
    EXPECT_NEAR (p.q, 1.6f, 1e-6f);
    EXPECT_EQ (p.lookahead.delayMs, 2.5f);
    EXPECT_EQ (p.latencySamples, 120u);
    EXPECT_EQ (p.sideChain.attackMs, 2.5f);
    EXPECT_EQ (p.sideChain.releaseMs, 55.0f);
    EXPECT_TRUE (p.scListen);
    EXPECT_FALSE (p.sideChain.link);
    EXPECT_FALSE (p.bypass);
    EXPECT_EQ (p.mode, 0);
    EXPECT_NEAR (p.detectFilter.freqHz, 6500.0f, 1e-2f);

    h->loadState (defaults);
    EXPECT_EQ (p.mode, 2);
    EXPECT_EQ (h->get ("rb:Mode:Bell"), 1.0f);
    EXPECT_EQ (h->get ("rb:Mode:Wideband"), 0.0f);
    EXPECT_EQ (p.frequency, 4000.0f);
    EXPECT_EQ (p.lookahead.delayMs, 1.0f);
    EXPECT_TRUE (p.sideChain.link);
    EXPECT_FALSE (p.scListen);
    EXPECT_EQ (p.latencySamples, 48u);
}
