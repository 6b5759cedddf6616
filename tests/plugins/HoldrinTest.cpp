#include "plugins/Holdrin/Holdrin.h"
#include "support/ParameterTable.h"
#include "support/PluginFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/Response.h"
#include "support/StereoSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace OrvoTest;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793;
constexpr float openDb = -1e-20f;

using Harness = ProcessorHarness<Holdrin>;

std::unique_ptr<Harness> makeHarness() { return preparedHarness<Holdrin> (rate); }

// "Side Chain": 0 Internal, 1 External, 2 Ignore; one switch on.
void setMode (Harness& h, int mode)
{
    const char* const ids[] = { "rb:Side_Chain:Internal", "rb:Side_Chain:External", "rb:Side_Chain:Ignore" };
    selectRadio (h, ids, mode);
}

// amplitude * cos (2 pi (n + offset) / period) on both channels, the phase taken within one
// period so that whole periods repeat exactly.
std::vector<float> cosine (size_t frames, float amplitude, int period, size_t offset = 0)
{
    std::vector<float> v (frames);
    for (size_t n = 0; n < frames; ++n)
        v[n] = amplitude * static_cast<float> (std::cos (2.0 * pi * static_cast<double> ((n + offset) % static_cast<size_t> (period)) / period));
    return v;
}

// The gain the plug-in applied at frame n, from output over input.
double gainAt (const Signal& in, const Signal& out, size_t n) { return static_cast<double> (out.left[n]) / in.left[n]; }

// The cookbook high-pass (4) or low-pass (5) of the detector with q 0.707 at hz.
using Section = BiquadCoefficients<double>;

Section detectorSection (int type, double f0)
{
    const double w0 = 2.0 * pi * f0 / rate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * static_cast<double> (0.707f));
    return cookbookSection (type == 4 ? 4 : 5, 1.0, c, alpha, 0.0);
}

double magnitude (const Section& s, double hz) { return std::abs (biquadResponse (s, hz, rate)); }

// The dynamic high shelf with fixed poles at f0, both qualities 0.6, high gain g, from its
// bilinear coefficients with the unwarped w = 2 pi f0 / fs.
double shelfMagnitude (double f0, double g, double hz)
{
    const double w = 2.0 * pi * f0 / rate;
    const double w2 = w * w, p = 2.0 * w / 0.6, z = 2.0 * w / 0.6, r = std::sqrt (g) * z;
    return std::abs (biquadResponse<double> (w2 + 4 * g + r, 2 * (w2 - 4 * g), w2 + 4 * g - r, w2 + p + 4, 2 * w2 - 8, w2 - p + 4, hz, rate));
}

// The detector path as the Parts define it, independently of the plug-in: high-pass at hp,
// low-pass at lp (direct form I in double), then the 1-ms peak envelope in float.
std::vector<float> detectorEnvelope (const std::vector<float>& x, double hp = 20.0, double lp = 20000.0)
{
    std::vector<float> e (x.size());
    const Section sections[] = { detectorSection (4, hp), detectorSection (5, lp) };
    double state[2][4] = {};
    const auto c = static_cast<float> (std::exp (-2200.0 / static_cast<double> (1.0f * static_cast<float> (rate))));
    float envelope = 0.0f;
    for (size_t n = 0; n < x.size(); ++n)
    {
        double v = x[n];
        for (int k = 0; k < 2; ++k)
        {
            const auto& s = sections[k];
            auto& st = state[k];
            const double y = (s.b0 * v + s.b1 * st[0] + s.b2 * st[1] - s.a1 * st[2] - s.a2 * st[3]) / s.a0;
            st[1] = st[0];
            st[0] = v;
            st[3] = st[2];
            st[2] = y;
            v = y;
        }
        const float a = std::fabs (static_cast<float> (v));
        envelope = std::max (a, (1.0f - c) * a + c * envelope);
        e[n] = envelope;
    }
    return e;
}

// Last frame whose detector level is above thresholdDb; the nearest levels on either side of
// the crossing must be far enough from it that no rounding can move the frame.
size_t lastFrameAbove (const std::vector<float>& envelope, double thresholdDb, size_t from)
{
    size_t last = from;
    for (size_t n = from; n < envelope.size(); ++n)
        if (db (envelope[n]) > thresholdDb)
            last = n;
    EXPECT_GT (db (envelope[last]) - thresholdDb, 0.01);
    EXPECT_GT (thresholdDb - db (envelope[last + 1]), 0.01);
    return last;
}

} // namespace

TEST (Holdrin, DeclaresItsControlsAndMetersInOrder)
{
    Harness h;
    auto& p = h.plugin();
    EXPECT_EQ (std::string (h.processor->getName().toStdString()), "Holdrin");
    const std::vector<ParameterRow> own {
        knob ("Threshold", " dB", -60, 0, 0, &p.fullBandGate.thresholdDb),
        knob ("Range", " dB", -60, -0.0f, 0, &p.fullBandGate.rangeDb),
        knob ("Attack", " ms", 0.01f, 100, 0.1f, &p.fullBandGate.attackMs, 10),
        knob ("Hold", " ms", 0.01f, 1000, 50, &p.fullBandGate.holdMs, 100),
        knob ("Release", " ms", 10, 1000, 200, &p.fullBandGate.releaseMs, 100),
        knob ("SC_HPF", " Hz", 20, 20000, 20, &p.detectorHighPass.freqHz, 632.45544f, true),
        knob ("SC_LPF", " Hz", 20, 20000, 20000, &p.detectorLowPass.freqHz, 632.45544f, true),
        knob ("Xover", " Hz", 200, 20000, 2000, &p.highShelf.freqHz, 2000, true, false),
        knob ("HF_Hold", " ms", 0.1f, 1000, 50, &p.highBandGate.holdMs, 100, false, false),
        knob ("HF_Release", " ms", 0.1f, 1000, 200, &p.highBandGate.releaseMs, 100, false, false),
        knob ("Ignore_Sens", " dB", -80, 0, 0, &p.duckingSideChain.thresholdDb, 0, false, false),
        knob ("Lookahead", " ms", 0, 10, 0, &p.lookahead.delayMs),
        toggle ("SC_Listen", false, &p.sideChainListen),
        toggle ("Dual_Band", false, &p.dualBand),
        toggle ("Bypass", false, &p.bypass),
    };
    const std::vector<ParameterRow> switches {
        toggle ("rb:Side_Chain:Internal", true, &p.sideChainMode),
        toggle ("rb:Side_Chain:External", false, &p.sideChainMode),
        toggle ("rb:Side_Chain:Ignore", false, &p.sideChainMode),
    };
    expectParameterTable (*h.processor, rows ({ own, frameworkRows(), switches }), 1e-3f);
    EXPECT_EQ (p.gridKnobs.size(), 5u) << "Threshold to Release in the grid, the rest in the row";
    EXPECT_EQ (p.rowKnobs.size(), 7u);
    EXPECT_TRUE (std::signbit (p.gridKnobs[1].max)) << "the range's maximum is -0";

    const MeterRow meters[] = { { "IN", false, false, true }, { "OUT", false, true, true }, { "GR", true, false, false }, { "HF GR", true, true, false } };
    expectMeters (p.meters, meters);
    EXPECT_TRUE (p.specsApplied);
}

TEST (Holdrin, ComponentsAfterPrepare)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    EXPECT_EQ (p.sampleRate, 48000.0f);
    EXPECT_EQ (p.fullBandGate.attackMs, 0.1f);
    EXPECT_EQ (p.fullBandGate.gainDb, -100.0f);
    EXPECT_EQ (p.highBandGate.attackMs, 0.1f) << "copied from the full-band gate";
    EXPECT_EQ (p.highBandGate.holdMs, 50.0f);
    EXPECT_EQ (p.highBandGate.releaseMs, 200.0f);
    EXPECT_EQ (p.detectorHighPass.type, Orvo::Biquad::Highpass);
    EXPECT_EQ (p.detectorLowPass.type, Orvo::Biquad::Lowpass);
    EXPECT_EQ (p.detectorHighPass.q, 0.707f);
    EXPECT_EQ (p.highShelf.qPoles, 0.6f);
    EXPECT_EQ (p.highShelf.qZeros, 0.6f);
    EXPECT_EQ (p.duckingSideChain.ratio, 20.0f);
    EXPECT_EQ (p.duckingSideChain.kneeDb, 3.0f);
    EXPECT_EQ (p.duckingSideChain.attackMs, 0.1f);
    EXPECT_EQ (p.duckingSideChain.releaseMs, 20.0f);
    EXPECT_EQ (p.duckingSideChain.sensorHoldMs, 10.0f);
    EXPECT_EQ (p.duckingSideChain.sensorReleaseMs, 20.0f);
    EXPECT_FALSE (p.duckingSideChain.link);
    EXPECT_FALSE (p.lookaheadActive);
    EXPECT_EQ (p.latencySamples, 0u);
    h->run (stereo (cosine (512, 0.1f, 48)));
    EXPECT_EQ (h->processor->getLatencySamples(), -1) << "no latency: the wrapper reports 0";
}

// A 1-kHz burst at 0.509 (-5.9 dB) and then a quiet tone at 0.01 (-40 dB), threshold -20 dB,
// range -60 dB, attack 0.01 ms, hold 50 ms, release 200 ms: the gate opens on the burst's
// first frame, stays open until 2400 frames after the last frame whose detector level is
// above -20 dB, then falls 20 dB per 9600 frames to -60 dB and stays there.
TEST (Holdrin, ToneBurstHoldsThenFallsLinearlyToTheRange)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    h->set ("Threshold", -20.0f);
    h->set ("Range", -60.0f);
    h->set ("Attack", 0.01f);
    h->set ("Hold", 50.0f);
    h->set ("Release", 200.0f);

    constexpr size_t burst = 4801; // ends on a peak
    const auto x = concat (cosine (burst, 0.509f, 48), cosine (45000, 0.01f, 48, burst));
    const auto in = stereo (x);

    const size_t lastAbove = lastFrameAbove (detectorEnvelope (x), -20.0, burst);
    ASSERT_GT (lastAbove, burst + 30);
    ASSERT_LT (lastAbove, burst + 40);
    const size_t firstFall = lastAbove + 2400;

    resetMeters (p);
    const auto out = h->run (in);
    const double c = std::exp (-2200.0 / (48000.0 * 0.01)); // attack coefficient
    const double step = 20.0 / 9600.0; // dB per frame

    // Opening at the first frame, from the -100 dB of prepare.
    EXPECT_NEAR (db (gainAt (in, out, 0)), -100.0 * c, 1e-3);
    EXPECT_NEAR (db (gainAt (in, out, 1)), -100.0 * c * c, 1e-4);
    for (size_t n = 10; n < firstFall; ++n)
        ASSERT_GT (db (gainAt (in, out, n)), -1e-5) << "open at frame " << n;

    // The hold ends to the frame: the first lowered target is 2400 frames after the last
    // frame above, smoothed by the attack one-pole.
    EXPECT_NEAR (db (gainAt (in, out, firstFall)), -(1.0 - c) * step, 2e-5);
    EXPECT_NEAR (db (gainAt (in, out, firstFall + 1)), -(2.0 - c - c * c) * step, 2e-5);

    // The linear fall: 20 dB per release time (the one-pole lags by c / (1 - c) frames), to
    // the rounding of the float target's repeated subtraction.
    for (const size_t j : { 100u, 4800u, 9600u, 19200u, 28000u })
        EXPECT_NEAR (db (gainAt (in, out, firstFall + j)), -(static_cast<double> (j) + 1.0 - c / (1.0 - c)) * step, 0.02) << j;

    // The range floor, reached after 28800 steps: the target alternates between -60 dB and
    // one step below.
    for (size_t n = firstFall + 28800 + 30; n < x.size(); ++n)
    {
        const double g = db (gainAt (in, out, n));
        ASSERT_LT (g, -60.0 + 1e-3) << n;
        ASSERT_GT (g, -60.0 - step - 1e-3) << n;
    }

    // Meters: the input peak, the lowest gain on both gain-reduction meters (dual band off:
    // slot 3 shows the full-band gain), the output peak at the range.
    EXPECT_NEAR (maxOf (p.meterValues[0].load()), 0.509f, 1e-6f);
    EXPECT_NEAR (db (minOf (p.meterValues[2].load())), -60.0 - step, 2e-3);
    EXPECT_EQ (minOf (p.meterValues[3].load()), minOf (p.meterValues[2].load()));
    resetMeters (p);
    h->run (stereo (cosine (4800, 0.01f, 48)));
    const auto gr = p.meterValues[2].load();
    EXPECT_NEAR (db (minOf (gr)), -60.0 - step, 2e-3);
    EXPECT_EQ (gr.left, gr.right);
    EXPECT_EQ (p.meterValues[3].load().left, gr.left);
    EXPECT_NEAR (maxOf (p.meterValues[1].load()), 0.01 * std::pow (10.0, -3.0), 1e-6);
}

// "External": the key on the side-chain bus drives the detector, the main input does not.
TEST (Holdrin, ExternalKeyOpensTheGateOnASilentInput)
{
    for (const int mode : { 0, 1 })
    {
        auto h = makeHarness();
        auto& p = h->plugin();
        h->set ("Threshold", -20.0f);
        h->set ("Range", -60.0f);
        h->set ("Attack", 0.01f);
        h->set ("Hold", 10.0f);
        setMode (*h, mode);

        const std::vector<float> silence (4800, 0.0f);
        const std::vector<float> noKey (4800, 0.0f);
        const auto key = cosine (4800, 0.5f, 48);
        resetMeters (p);
        h->run (stereo (silence), &noKey);
        const double c = std::exp (-2200.0 / (48000.0 * 0.01));
        EXPECT_NEAR (db (minOf (p.meterValues[2].load())), -60.0 - 40.0 * c, 0.01) << "closed since prepare's -100 dB";
        resetMeters (p);
        h->run (stereo (silence), &noKey);
        EXPECT_NEAR (db (minOf (p.meterValues[2].load())), -60.0, 0.05) << "at the range";

        h->run (stereo (silence), &key);
        resetMeters (p);
        const auto out = h->run (stereo (silence), &key);
        if (mode == 1)
            EXPECT_GT (db (minOf (p.meterValues[2].load())), -1e-4) << "the key holds the gate open";
        else
            EXPECT_NEAR (db (minOf (p.meterValues[2].load())), -60.0, 0.05) << "Internal ignores the key";
        EXPECT_EQ (peakOf (out.left, 0, out.left.size()), 0.0);
    }
}

// The key opens the gate at the key's first frame: a step of the key to 0.5 leaves the
// detector filters as 0.5 b0(high-pass) b0(low-pass), far above -20 dB, so the gain jumps
// there from the range by the attack one-pole. A non-finite key before the step reaches the
// filters as 0, so it leaves them clear and the gate closed, exactly as a silent key does.
TEST (Holdrin, ExternalKeyOpensToTheFrame)
{
    const auto hp = detectorSection (4, 20.0), lp = detectorSection (5, 20000.0);
    ASSERT_GT (db (0.5 * hp.b0 / hp.a0 * lp.b0 / lp.a0), -20.0 + 10.0);
    const double c = std::exp (-2200.0 / (48000.0 * 0.01));
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr size_t keyStart = 10000;

    for (const bool nonFinite : { false, true })
    {
        auto h = makeHarness();
        h->set ("Threshold", -20.0f);
        h->set ("Range", -60.0f);
        h->set ("Attack", 0.01f);
        setMode (*h, 1);

        std::vector<float> key (20000, 0.0f);
        if (nonFinite)
        {
            const float bad[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf };
            for (size_t n = 0; n < keyStart; ++n)
                key[n] = bad[n % 3];
        }
        std::fill (key.begin() + keyStart, key.end(), 0.5f);
        const auto in = Signal { std::vector<float> (key.size(), 0.25f), std::vector<float> (key.size(), -0.25f) };
        const auto out = h->run (in, &key, 256);

        SCOPED_TRACE (nonFinite ? "non-finite key before the step" : "silent key before the step");
        EXPECT_NEAR (db (gainAt (in, out, keyStart - 1)), -60.0, 0.01);
        EXPECT_NEAR (db (gainAt (in, out, keyStart)), -60.0 * c, 0.01);
        EXPECT_NEAR (db (gainAt (in, out, keyStart + 1)), -60.0 * c * c, 0.01);
        EXPECT_EQ (out.right[keyStart + 100], -out.left[keyStart + 100]);
        EXPECT_TRUE (std::all_of (out.left.begin(), out.left.end(), [] (float v)
                                  { return std::isfinite (v); }));
    }
}

// "External" without a side-chain channel: the key keeps its last value, 0 from construction,
// and the gate stays at the range however loud the input.
TEST (Holdrin, ExternalWithoutKeyChannelStaysClosed)
{
    auto h = std::make_unique<Harness>();
    auto layout = h->processor->getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (h->processor->setBusesLayout (layout));
    h->prepare (rate, 512);
    h->set ("Threshold", -40.0f);
    h->set ("Range", -30.0f);
    setMode (*h, 1);
    const auto x = cosine (24000, 0.8f, 48);
    const auto out = h->run (stereo (x));
    EXPECT_EQ (h->plugin().sideChainSample, 0.0f);
    EXPECT_NEAR (peakOf (out.left, 4800, out.left.size()), 0.8 * std::pow (10.0, -30.0 / 20.0), 2e-4);
}

// "Ignore": the key ducks the detector through the linear side chain (ratio 20, knee 3 dB):
// a key of 0.2 with "Ignore Sens" at -20 dB (0.1) settles at the gain 1 / (1 + slope * 2),
// slope = 0.67247 for ratio 20, so a 0.5 tone reaches the detector at 0.5 * 0.42645, -13.42 dB.
TEST (Holdrin, IgnoreModeDucksTheDetectorByTheKey)
{
    const double m = static_cast<double> (0.70710677f) - (20.0 - 3.0) / 18.0;
    const double slope = (static_cast<double> (0.70710677f) - std::pow (m, 5.0)) * (1.0 - 1.0 / 20.0);
    ASSERT_NEAR (slope, 0.67247, 1e-5);
    const double ducked = 0.5 / (1.0 + slope * 0.2 / 0.1);

    // The listened detector shows the ducked tone itself.
    {
        auto h = makeHarness();
        setMode (*h, 2);
        h->set ("Ignore_Sens", -20.0f);
        h->set ("SC_Listen", 1.0f);
        const std::vector<float> key (9600, 0.2f);
        const auto out = h->run (stereo (cosine (9600, 0.5f, 48)), &key);
        const double filters = magnitude (detectorSection (4, 20.0), 1000.0) * magnitude (detectorSection (5, 20000.0), 1000.0);
        EXPECT_NEAR (amplitudeAt (out.left, 4800, 4800, 1000.0, rate), ducked * filters, 3e-4 * ducked);
        EXPECT_TRUE (h->plugin().rowKnobs[5].visible) << "Ignore Sens shown";
    }

    // Whether the gate opens: the detector at -13.42 dB is above -14 dB and below -13 dB; an
    // absent key leaves the tone at -6 dB.
    struct Case
    {
        float key, thresholdDb;
        bool open;
    };
    for (const auto c : { Case { 0.0f, -13.0f, true }, Case { 0.2f, -13.0f, false }, Case { 0.2f, -14.0f, true } })
    {
        auto h = makeHarness();
        setMode (*h, 2);
        h->set ("Ignore_Sens", -20.0f);
        h->set ("Threshold", c.thresholdDb);
        h->set ("Range", -60.0f);
        const std::vector<float> key (48000, c.key);
        const auto in = stereo (cosine (48000, 0.5f, 48));
        const auto out = h->run (in, &key);
        const double g = db (gainAt (in, out, 48000 - 48));
        if (c.open)
            EXPECT_GT (g, -1e-4) << c.key << " " << c.thresholdDb;
        else
            EXPECT_NEAR (g, -60.0, 0.05) << c.key << " " << c.thresholdDb;
    }
}

// "SC Listen": the output is the band-limited detector (the gates do not run): the detector
// filters' response, or in "External" the filtered key on both channels.
TEST (Holdrin, SideChainListenPlaysTheFilteredDetector)
{
    struct Case
    {
        int mode;
        float hpHz, lpHz;
        int period; // frames of the tone
    };
    for (const auto c : { Case { 0, 1000.0f, 20000.0f, 480 }, Case { 0, 20.0f, 1000.0f, 12 }, Case { 0, 20.0f, 20000.0f, 48 },
                          Case { 1, 500.0f, 4000.0f, 48 } })
    {
        auto h = makeHarness();
        auto& p = h->plugin();
        h->set ("SC_Listen", 1.0f);
        h->set ("SC_HPF", c.hpHz);
        h->set ("SC_LPF", c.lpHz);
        h->set ("Threshold", -60.0f);
        h->set ("Range", -60.0f);
        setMode (*h, c.mode);
        resetMeters (p);

        const double hz = rate / c.period;
        const auto tone = cosine (19200, 0.5f, c.period);
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> noise (-0.9f, 0.9f);
        Signal in = stereo (tone);
        if (c.mode == 1)
        {
            for (size_t i = 0; i < tone.size(); ++i)
            {
                in.left[i] = noise (rng);
                in.right[i] = noise (rng);
            }
        }
        const auto out = h->run (in, &tone);

        const double expected = 0.5 * magnitude (detectorSection (4, c.hpHz), hz) * magnitude (detectorSection (5, c.lpHz), hz);
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " " << hz << " Hz");
        EXPECT_NEAR (amplitudeAt (out.left, 9600, 9600, hz, rate), expected, 1e-3 * expected + 1e-6);
        EXPECT_EQ (out.left, out.right);
        EXPECT_NEAR (maxOf (p.meterValues[1].load()), peakOf (out.left, 0, out.left.size()), 1e-7);
        EXPECT_EQ (p.meterValues[2].load().left, 1.0f) << "the gates do not run";
        EXPECT_EQ (p.meterValues[3].load().left, 1.0f);
    }
}

// "Dual Band": the high band closes through the shelf after its own shorter hold and release
// while the low band follows the full-band gate.
TEST (Holdrin, DualBandGatesTheHighBandSeparately)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    h->set ("Threshold", -20.0f);
    h->set ("Range", -60.0f);
    h->set ("Attack", 0.01f);
    h->set ("Hold", 500.0f);
    h->set ("Release", 200.0f);
    h->set ("Dual_Band", 1.0f);
    h->set ("HF_Hold", 10.0f);
    h->set ("HF_Release", 10.0f);
    h->set ("Xover", 2000.0f);

    // A loud burst, then two quiet tones at 100 Hz and 12 kHz, far below the threshold.
    constexpr size_t burst = 4801;
    const size_t quiet = 75000;
    const auto x = concat (cosine (burst, 0.509f, 48), sum (cosine (quiet, 0.004f, 480, burst), cosine (quiet, 0.004f, 4, burst)));
    const size_t lastAbove = lastFrameAbove (detectorEnvelope (x), -20.0, burst);

    // High band: closed 480 + 1440 frames after lastAbove; full band open until lastAbove + 24000.
    const size_t highClosed = lastAbove + 4800, bothClosed = lastAbove + 24000 + 28800 + 4800;
    ASSERT_LT (highClosed + 9600, lastAbove + 24000);
    ASSERT_LT (bothClosed + 9600, x.size());

    h->run (Signal { { x.begin(), x.begin() + highClosed }, { x.begin(), x.begin() + highClosed } });
    EXPECT_TRUE (p.rowKnobs[2].visible && p.rowKnobs[3].visible && p.rowKnobs[4].visible);
    resetMeters (p);
    const auto window = h->run (Signal { { x.begin() + highClosed, x.begin() + highClosed + 9600 }, { x.begin() + highClosed, x.begin() + highClosed + 9600 } });

    // High-band gain at rest: between the range and one HF step (20 dB / 480 frames) below.
    const double g = std::pow (10.0, -60.0 / 20.0);
    const double lowBand = amplitudeAt (window.left, 0, 9600, 100.0, rate);
    const double highBand = amplitudeAt (window.left, 0, 9600, 12000.0, rate);
    EXPECT_NEAR (lowBand / 0.004, shelfMagnitude (2000.0, g, 100.0), 2e-3);
    EXPECT_NEAR (highBand / 0.004, shelfMagnitude (2000.0, g, 12000.0), 0.01 * shelfMagnitude (2000.0, g, 12000.0));
    EXPECT_LT (highBand / 0.004, 0.05) << "the high band is well down";
    EXPECT_GT (db (minOf (p.meterValues[2].load())), -1e-4) << "full band open";
    const double hf = db (minOf (p.meterValues[3].load()));
    EXPECT_LE (hf, -60.0 + 1e-3);
    EXPECT_GE (hf, -60.0 - 20.0 / 480.0 - 1e-3);

    // Once the full band has closed too, both bands are at the range: the shelf gain is the
    // ratio of two gains at rest, near 1.
    h->run (Signal { { x.begin() + highClosed + 9600, x.begin() + bothClosed }, { x.begin() + highClosed + 9600, x.begin() + bothClosed } });
    const auto late = h->run (Signal { { x.begin() + bothClosed, x.begin() + bothClosed + 9600 }, { x.begin() + bothClosed, x.begin() + bothClosed + 9600 } });
    EXPECT_NEAR (amplitudeAt (late.left, 0, 9600, 100.0, rate) / 0.004, g, 0.01 * g);
    EXPECT_NEAR (amplitudeAt (late.left, 0, 9600, 12000.0, rate) / 0.004, g, 0.02 * g);
}

// The high band's hold and release are capped at the full band's, on their targets too.
TEST (Holdrin, HighBandTimesAreCappedByTheFullBand)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    h->set ("Hold", 50.0f);
    h->set ("Release", 200.0f);
    h->set ("HF_Hold", 500.0f);
    h->set ("HF_Release", 1000.0f);
    h->run (stereo (std::vector<float> (64, 0.0f)));
    EXPECT_EQ (p.highBandGate.holdMs, p.fullBandGate.holdMs);
    EXPECT_NEAR (p.highBandGate.holdMs, 50.0f, 1e-4f);
    EXPECT_EQ (p.highBandGate.releaseMs, p.fullBandGate.releaseMs);
    EXPECT_NEAR (p.highBandGate.releaseMs, 200.0f, 1e-4f);
    EXPECT_EQ (p.highBandGate.holdSamples, 2400);
    EXPECT_NEAR (h->get ("HF_Hold"), 500.0f, 1e-3f) << "the host parameter keeps its value";

    h->set ("HF_Hold", 20.0f);
    h->set ("Threshold", -33.0f);
    h->run (stereo (std::vector<float> (64, 0.0f)));
    EXPECT_NEAR (p.highBandGate.holdMs, 20.0f, 1e-4f);
    EXPECT_EQ (p.highBandGate.thresholdDb, p.fullBandGate.thresholdDb);
    EXPECT_NEAR (p.highBandGate.thresholdDb, -33.0f, 1e-4f);
    EXPECT_FALSE (p.rowKnobs[2].visible) << "Xover hidden while Dual Band is off";
}

// "Lookahead" delays the audio, not the detector, by its whole samples minus one: the
// processor reports D - 1 with oversampling off and 22 + (D - 1) / F with it on, where the
// line keeps D - 1 a multiple of F, so that the delay is whole base frames in every mode.
TEST (Holdrin, LookaheadDelaysTheAudioByTheReportedLatency)
{
    struct Case
    {
        float choice; // "Oversampling" index
        int factor;
        int d; // the line's setting: 240 F, less what makes D - 1 a multiple of F
        int reported;
        double delay; // base frames: the oversampler's 22 plus (D - 1) / F, whole
    };
    for (const auto c : { Case { 0, 1, 240, 239, 239.0 }, Case { 1, 2, 479, 261, 22 + 478.0 / 2 }, Case { 2, 4, 957, 261, 22 + 956.0 / 4 },
                          Case { 3, 8, 1913, 261, 22 + 1912.0 / 8 } })
    {
        auto h = makeHarness();
        h->set ("Oversampling", c.choice);
        h->set ("Lookahead", 5.0f);
        h->set ("Threshold", -60.0f); // range 0: the gate never reduces
        std::vector<float> x (4000, 0.0f);
        x[2000] = 0.5f;
        const auto out = h->run (stereo (x));
        SCOPED_TRACE (c.factor);
        EXPECT_EQ (h->plugin().lookahead.delaySamples, c.d);
        EXPECT_EQ (h->plugin().latencySamples, static_cast<std::uint64_t> (c.d));
        EXPECT_EQ (h->processor->getLatencySamples(), c.reported);

        double total = 0.0, moment = 0.0;
        for (size_t n = 0; n < out.left.size(); ++n)
        {
            total += out.left[n];
            moment += static_cast<double> (n) * out.left[n];
        }
        EXPECT_NEAR (total, 0.5, 1e-3);
        EXPECT_NEAR (moment / total - 2000.0, c.delay, 0.01);
        if (c.factor == 1)
        {
            EXPECT_EQ (out.left[2000 + 239], 0.5f);
            EXPECT_EQ (peakOf (out.left, 0, out.left.size()), 0.5);
        }
    }
}

// With the lookahead, the gate has opened before the burst reaches the output: with 1-ms
// attack (c per frame) the gain 239 frames after opening is -60 c^240 dB, -0.001 dB, where
// without lookahead the burst's first frame passes at -60 c dB.
TEST (Holdrin, LookaheadOpensTheGateBeforeTheBurst)
{
    for (const float lookaheadMs : { 0.0f, 5.0f })
    {
        auto h = makeHarness();
        h->set ("Threshold", -20.0f);
        h->set ("Range", -60.0f);
        h->set ("Attack", 1.0f);
        h->set ("Lookahead", lookaheadMs);
        constexpr size_t start = 10000;
        const auto x = concat (std::vector<float> (start, 0.0f), cosine (4800, 0.5f, 48));
        const auto out = h->run (stereo (x));
        const double c = std::exp (-2200.0 / 48000.0);
        SCOPED_TRACE (lookaheadMs);
        if (lookaheadMs == 0.0f)
        {
            EXPECT_NEAR (db (out.left[start] / x[start]), -60.0 * c, 0.01);
            EXPECT_EQ (h->plugin().latencySamples, 0u);
        }
        else
        {
            EXPECT_EQ (peakOf (out.left, 0, start + 239), 0.0);
            for (size_t m = 0; m < 48; ++m)
                EXPECT_NEAR (db (out.left[start + 239 + m] / x[start + m]), -60.0 * std::pow (c, 240.0 + m), 1e-4) << m;
        }
    }
}

// The plug-in's own "Bypass" returns the input unchanged, delayed by the reported latency,
// writes the GR meter as (1, 1) and leaves the HF GR meter alone.
TEST (Holdrin, BypassPassesTheInputUnchanged)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    h->set ("Threshold", 0.0f);
    h->set ("Range", -60.0f);
    h->set ("Lookahead", 5.0f);
    h->set ("Bypass", 1.0f);
    const Signal in = noise (6000, 11);
    resetMeters (p);
    p.meterValues[3] = Orvo::Stereo<float> { 1.5f, 1.5f }; // any gain offered would replace this mark
    const auto out = h->run (in);
    EXPECT_EQ (h->processor->getLatencySamples(), 239);
    const auto want = delayed (in, 239);
    EXPECT_EQ (out.left, want.left);
    EXPECT_EQ (out.right, want.right);
    EXPECT_EQ (p.meterValues[2].load().left, 1.0f);
    EXPECT_EQ (p.meterValues[2].load().right, 1.0f);
    EXPECT_EQ (p.meterValues[3].load().left, 1.5f) << "not written";
    EXPECT_EQ (maxOf (p.meterValues[1].load()), peakOf (out)) << "OUT shows the output";

    // Off again: the gate runs (closed: the threshold is 0 dB) on the delayed audio.
    h->set ("Bypass", 0.0f);
    const auto gated = h->run (in);
    EXPECT_LT (peakOf (gated.left, 1000, 6000), 0.5 * 1.1e-3);
}

// "Range" 0: once the smoothing has risen from prepare's -100 dB the output is the input,
// bit for bit, whatever the threshold and the level; the GR meter reads 1.
TEST (Holdrin, RangeZeroNeverReduces)
{
    for (const float threshold : { 0.0f, -30.0f, -60.0f })
    {
        auto h = makeHarness();
        auto& p = h->plugin();
        h->set ("Threshold", threshold);
        h->set ("Attack", 0.1f);
        const auto x = concat (concat (cosine (3000, 0.9f, 48), cosine (3000, 0.001f, 37)), cosine (3000, 0.05f, 480));
        Signal in = stereo (x);
        for (auto& v : in.right)
            v = -0.5f * v;
        h->run (Signal { { in.left.begin(), in.left.begin() + 100 }, { in.right.begin(), in.right.begin() + 100 } });
        resetMeters (p);
        const Signal rest { { in.left.begin() + 100, in.left.end() }, { in.right.begin() + 100, in.right.end() } };
        const auto later = h->run (rest);
        EXPECT_EQ (later.left, rest.left) << threshold;
        EXPECT_EQ (later.right, rest.right) << threshold;
        EXPECT_EQ (p.meterValues[2].load().left, 1.0f);
        EXPECT_EQ (p.meterValues[3].load().left, 1.0f);
    }
}

// A state block restores every target and the knobs' visibility.
TEST (Holdrin, StateRoundTrip)
{
    juce::MemoryBlock state;
    {
        auto h = makeHarness();
        h->set ("Threshold", -42.5f);
        h->set ("Range", -33.0f);
        h->set ("Hold", 120.0f);
        h->set ("Lookahead", 2.5f);
        h->set ("Dual_Band", 1.0f);
        h->set ("HF_Release", 80.0f);
        setMode (*h, 2);
        h->run (stereo (std::vector<float> (64, 0.0f)));
        state = h->saveState();
    }
    auto h = makeHarness();
    h->loadState (state);
    auto& p = h->plugin();
    EXPECT_EQ (p.fullBandGate.thresholdDb, -42.5f);
    EXPECT_EQ (p.fullBandGate.rangeDb, -33.0f);
    EXPECT_EQ (p.fullBandGate.holdMs, 120.0f);
    EXPECT_EQ (p.highBandGate.releaseMs, 80.0f);
    EXPECT_TRUE (p.dualBand);
    EXPECT_EQ (p.sideChainMode, 2);
    EXPECT_EQ (p.latencySamples, 120u);
    EXPECT_TRUE (p.rowKnobs[2].visible);
    EXPECT_TRUE (p.rowKnobs[5].visible);
}
