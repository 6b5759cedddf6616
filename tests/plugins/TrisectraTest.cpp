#include "plugins/Trisectra/Trisectra.h"
#include "support/ParameterTable.h"
#include "support/PluginFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/StereoSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

using Harness = ProcessorHarness<Trisectra>;
using Bands = std::array<std::vector<double>, 3>; // high, mid, low

const char* const bandIds[] = { "High", "Mid", "Low" };

std::string id (const char* band, const char* suffix) { return std::string (band) + suffix; }

std::unique_ptr<Harness> makeHarness() { return preparedHarness<Trisectra> (rate); }

void setAllCompOff (Harness& h)
{
    for (const char* b : bandIds)
        h.set (std::string ("tg:Comp_Off:") + b, 1.0f);
}

// One-pole coefficients: w = 2 pi fc / rate rounded to float; low-pass a = w / (w + 1),
// high-pass b = 1 / (w + 1), both rounded to float.
double lowPassCoefficient (double fc)
{
    const double w = static_cast<float> (2.0 * pi * fc / rate);
    return static_cast<float> (w / (w + 1.0));
}

double highPassCoefficient (double fc)
{
    const double w = static_cast<float> (2.0 * pi * fc / rate);
    return static_cast<float> (1.0 / (w + 1.0));
}

// a / (1 - (1 - a) z^-1) and b (1 - z^-1) / (1 - b z^-1) at hz.
std::complex<double> lowPass (double fc, double hz)
{
    const double a = lowPassCoefficient (fc);
    const auto z1 = std::polar (1.0, -2.0 * pi * hz / rate);
    return a / (1.0 - (1.0 - a) * z1);
}

std::complex<double> highPass (double fc, double hz)
{
    const double b = highPassCoefficient (fc);
    const auto z1 = std::polar (1.0, -2.0 * pi * hz / rate);
    return b * (1.0 - z1) / (1.0 - b * z1);
}

// The three bands of x by the difference equations, in double.
Bands referenceBands (const std::vector<float>& x, double lo, double hi)
{
    struct LowPass
    {
        double a, y = 0.0;
        double operator() (double in) { return y = (1.0 - a) * y + a * in; }
    };
    struct HighPass
    {
        double b, y = 0.0, x1 = 0.0;
        double operator() (double in)
        {
            y = b * ((in + y) - x1);
            x1 = in;
            return y;
        }
    };
    HighPass highHp { highPassCoefficient (hi) }, midHp { highPassCoefficient (lo) };
    LowPass midLp { lowPassCoefficient (hi) }, lowLp { lowPassCoefficient (lo) };
    Bands bands;
    for (const float v : x)
    {
        bands[0].push_back (highHp (v));
        bands[1].push_back (midHp (midLp (v)));
        bands[2].push_back (lowLp (v));
    }
    return bands;
}

// amplitude * sin (2 pi n / period), the phase taken within one period so that whole
// periods repeat exactly; the right channel scaled. An optional raised-cosine fade-in keeps
// the filters' onset transients from overshooting the steady level.
Signal tone (size_t frames, float amplitude, int period, float rightScale = 1.0f, size_t fadeIn = 0)
{
    Signal s { std::vector<float> (frames), std::vector<float> (frames) };
    for (size_t n = 0; n < frames; ++n)
    {
        const double fade = n < fadeIn ? 0.5 - 0.5 * std::cos (pi * static_cast<double> (n) / static_cast<double> (fadeIn)) : 1.0;
        s.left[n] = amplitude * static_cast<float> (fade * std::sin (2.0 * pi * static_cast<double> (n % static_cast<size_t> (period)) / period));
        s.right[n] = rightScale * s.left[n];
    }
    return s;
}

// The linear gain law's slope for a ratio: (1/sqrt 2 - m^5) (1 - 1/ratio), m = 1/sqrt 2 - (ratio - 3) / 18.
double slopeOf (double ratio)
{
    const double h = static_cast<double> (0.70710677f);
    const double m = h - (ratio - 3.0) / 18.0;
    return (h - std::pow (m, 5.0)) * (1.0 - 1.0 / ratio);
}

void markMeters (Trisectra& p, float level, float gain)
{
    for (size_t i = 0; i < 5; ++i)
        p.meterValues[i] = i < 2 ? Orvo::Stereo<float> { level, level } : Orvo::Stereo<float> { gain, gain };
}
} // namespace

TEST (Trisectra, DeclaresItsControlsAndMetersInOrder)
{
    using namespace OrvoTest;
    Harness h;
    auto& p = h.plugin();
    EXPECT_EQ (h.processor->getName().toStdString(), "Trisectra");
    EXPECT_EQ (h.processor->valueTreeState.state.getType().toString().toStdString(), "Trisectra");

    // The band knobs' declared names are their ids: "High_Threshold".
    std::vector<ParameterRow> bands;
    const auto add = [&bands] (ParameterRow row)
    { bands.push_back (declaredAs (row.id, row)); };
    for (size_t i = 0; i < 3; ++i)
    {
        auto& c = p.chains[i];
        add (knob (id (bandIds[i], "_Threshold"), " dB", -60, 0, 0, &c.thresholdDb));
        add (knob (id (bandIds[i], "_Ratio"), "", 1, 20, 2, &c.ratio, 2));
        add (knob (id (bandIds[i], "_Attack"), " ms", 0.01f, 50, 0.1f, &c.attackMs, 5));
        add (knob (id (bandIds[i], "_Release"), " ms", 10, 1000, 100, &c.releaseMs, 100));
        add (knob (id (bandIds[i], "_Makeup"), " dB", 0, 24, 0, &p.makeupDb[i]));
    }
    std::vector<ParameterRow> sets;
    const std::pair<const char*, std::array<bool, 3>*> setTargets[] = { { "Solo", &p.solo }, { "Mute", &p.mute }, { "Comp_Off", &p.compOff } };
    for (const auto& [set, targets] : setTargets)
        for (size_t i = 0; i < 3; ++i)
            sets.push_back (toggle (std::string ("tg:") + set + ":" + bandIds[i], false, &(*targets)[i]));
    const std::vector<ParameterRow> own {
        knob ("Lo_Xover", " Hz", 20, 2000, 200, &p.loXoverHz, 200),
        knob ("Hi_Xover", " Hz", 200, 20000, 4000, &p.hiXoverHz, 2000),
        knob ("Out", " dB", -12, 12, 0, &p.outDb),
        toggle ("Link", false, &p.linkOn),
        toggle ("Feedback", false, &p.feedbackOn),
        toggle ("Bypass", false, &p.bypass),
    };
    expectParameterTable (*h.processor, rows ({ bands, own, frameworkRows(), sets }));
    EXPECT_EQ (p.gridKnobs.size(), 15u) << "the bands' knobs in the grid, the rest in the row";
    EXPECT_EQ (p.rowKnobs.size(), 3u);

    const MeterRow meters[] = {
        { "IN", false, false, true, -50.0f, 0.0f, 0.75f },
        { "OUT", false, true, true, -50.0f, 0.0f, 0.75f },
        { "Low", true, false, false, -50.0f },
        { "Mid", true, false, false, -50.0f },
        { "High", true, true, false, -50.0f },
    };
    expectMeters (p.meters, meters);
    EXPECT_EQ (p.uiSpec.gridMaxRows, 3);
    EXPECT_EQ (p.uiSpec.gridMaxColumns, 5);
    EXPECT_EQ (p.uiSpec.meterSegments, 25);
    EXPECT_TRUE (p.specsApplied);

    // What no control reaches keeps the chains' own values.
    for (const auto& c : p.chains)
    {
        EXPECT_EQ (c.kneeDb, 12.0f);
        EXPECT_EQ (c.sensorReleaseMs, 20.0f);
        EXPECT_EQ (c.sensorHoldMs, 0.0f);
        EXPECT_EQ (c.rmsWindowMs, 10.0f);
        EXPECT_FALSE (c.link);
    }
}

TEST (Trisectra, PrepareSetsTheCrossoversAndGains)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    EXPECT_EQ (p.sampleRate, 48000.0f);
    EXPECT_EQ (p.highHighPass.left.cutoffHz, 4000.0f);
    EXPECT_EQ (p.midLowPass.right.cutoffHz, 4000.0f);
    EXPECT_EQ (p.midHighPass.left.cutoffHz, 200.0f);
    EXPECT_EQ (p.lowLowPass.right.cutoffHz, 200.0f);
    EXPECT_NEAR (p.lowLowPass.left.coefficient, lowPassCoefficient (200.0), 2e-7);
    EXPECT_NEAR (p.highHighPass.right.coefficient, highPassCoefficient (4000.0), 2e-7);
    EXPECT_EQ (p.outGain, 1.0f);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (p.makeupGain[i], 1.0f);
        EXPECT_EQ (p.chains[i].sampleRate, 48000.0f);
        EXPECT_FALSE (p.bandMuted[i]);
    }
    EXPECT_EQ (p.latencySamples, 0u);
}

// With "Comp Off" everywhere and no gain the output is the sum of the three bands,
// HP(hi) + HP(lo) LP(hi) + LP(lo). A first-order low-pass and high-pass at one cutoff sum
// to 1 (a + b = 1), so the sum is 1 + LP(lo) HP(hi): neither flat nor an all-pass, but
// the input plus a band-pass bump peaking near sqrt (lo hi), about +0.39 dB for 200 Hz
// and 4 kHz. Crossovers in the wrong order are accepted and change only the shapes.
TEST (Trisectra, BandsSumToTheInputPlusTheirBandPass)
{
    struct Case
    {
        float lo, hi;
    };
    for (const auto c : { Case { 200, 4000 }, Case { 1000, 1000 }, Case { 2000, 300 }, Case { 20, 20000 } })
    {
        SCOPED_TRACE (std::to_string (c.lo) + " / " + std::to_string (c.hi));
        auto h = makeHarness();
        setAllCompOff (*h);
        h->set ("Lo_Xover", c.lo);
        h->set ("Hi_Xover", c.hi);
        h->run (Signal { { 0.0f }, { 0.0f } }); // applies the settings; silence keeps the filters clear
        markMeters (h->plugin(), 0.0f, 1.5f);

        const auto in = noise (4800, 3);
        const auto out = h->run (in);
        const auto refL = referenceBands (in.left, c.lo, c.hi);
        const auto refR = referenceBands (in.right, c.lo, c.hi);
        for (size_t n = 0; n < in.left.size(); ++n)
        {
            const double sumL = refL[0][n] + refL[1][n] + refL[2][n];
            const double sumR = refR[0][n] + refR[1][n] + refR[2][n];
            ASSERT_NEAR (out.left[n], sumL, 2e-6) << n;
            ASSERT_NEAR (out.right[n], sumR, 2e-6) << n;
        }

        // The gain meters rest at no reduction.
        for (size_t m = 2; m < 5; ++m)
        {
            EXPECT_EQ (h->plugin().meterValues[m].load().left, 1.0f) << m;
            EXPECT_EQ (h->plugin().meterValues[m].load().right, 1.0f) << m;
        }
    }

    // Steady tones at the default crossovers: the amplitude follows |1 + LP(lo) HP(hi)|.
    struct Tone
    {
        int period;
        double minDb, maxDb; // where the derived bump must lie
    };
    for (const auto t : { Tone { 480, 0.05, 0.15 }, Tone { 48, 0.35, 0.45 }, Tone { 12, 0.18, 0.26 }, Tone { 4, 0.07, 0.14 } })
    {
        auto h = makeHarness();
        setAllCompOff (*h);
        const double hz = rate / t.period;
        const auto in = tone (24000, 0.5f, t.period);
        const auto out = h->run (in);
        const double expected = std::abs (1.0 + lowPass (200.0, hz) * highPass (4000.0, hz));
        const double bands = std::abs (highPass (4000.0, hz) + highPass (200.0, hz) * lowPass (4000.0, hz) + lowPass (200.0, hz));
        EXPECT_NEAR (bands, expected, 1e-6) << hz;
        EXPECT_GT (20.0 * std::log10 (expected), t.minDb) << hz;
        EXPECT_LT (20.0 * std::log10 (expected), t.maxDb) << hz;
        EXPECT_NEAR (amplitudeAt (out.left, 14400, 9600, hz, rate) / 0.5, expected, 1e-5) << hz;
    }
}

// Solo, Mute, the makeups and Out through the band sum: out = 10^(Out/20) times the sum
// over the bands not muted of 10^(Makeup_i/20) band_i. A soloed band mutes the others;
// soloed and muted stays muted.
TEST (Trisectra, SoloMuteMakeupAndOutSelectAndScaleTheBands)
{
    struct Case
    {
        const char* what;
        std::array<bool, 3> solo, mute;
        std::array<float, 3> makeupDb;
        float outDb;
        std::array<bool, 3> heard;
    };
    const Case cases[] = {
        { "all bands", {}, {}, { 0, 0, 0 }, 0, { true, true, true } },
        { "solo Mid", { false, true, false }, {}, { 0, 0, 0 }, 0, { false, true, false } },
        { "solo Mid and Low", { false, true, true }, {}, { 0, 0, 0 }, 0, { false, true, true } },
        { "mute High", {}, { true, false, false }, { 0, 0, 0 }, 0, { false, true, true } },
        { "solo High, mute Mid", { true, false, false }, { false, true, false }, { 0, 0, 0 }, 0, { true, false, false } },
        { "solo and mute Low", { false, false, true }, { false, false, true }, { 0, 0, 0 }, 0, { false, false, false } },
        { "mute all", {}, { true, true, true }, { 0, 0, 0 }, 0, { false, false, false } },
        { "makeups and Out", {}, {}, { 6, 0, 24 }, -6, { true, true, true } },
        { "Out +12 dB, unlimited", {}, {}, { 0, 12, 0 }, 12, { true, true, true } },
        { "solo Low with makeup", { false, false, true }, {}, { 24, 24, 3 }, 0, { false, false, true } },
    };
    const auto in = noise (4096, 5);
    const auto refL = referenceBands (in.left, 200.0, 4000.0);
    const auto refR = referenceBands (in.right, 200.0, 4000.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto h = makeHarness();
        setAllCompOff (*h);
        for (size_t i = 0; i < 3; ++i)
        {
            h->set (std::string ("tg:Solo:") + bandIds[i], c.solo[i] ? 1.0f : 0.0f);
            h->set (std::string ("tg:Mute:") + bandIds[i], c.mute[i] ? 1.0f : 0.0f);
            h->set (id (bandIds[i], "_Makeup"), c.makeupDb[i]);
        }
        h->set ("Out", c.outDb);
        const auto out = h->run (in);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ (h->plugin().bandMuted[i], ! c.heard[i]) << i;

        double peak = 0.0;
        for (size_t n = 0; n < in.left.size(); ++n)
        {
            double l = 0.0, r = 0.0;
            for (size_t i = 0; i < 3; ++i)
            {
                if (! c.heard[i])
                    continue;
                l += gainOfDb (c.makeupDb[i]) * refL[i][n];
                r += gainOfDb (c.makeupDb[i]) * refR[i][n];
            }
            l *= gainOfDb (c.outDb);
            r *= gainOfDb (c.outDb);
            peak = std::max (peak, std::fabs (l));
            ASSERT_NEAR (out.left[n], l, 1e-5 * std::max (1.0, std::fabs (l))) << n;
            ASSERT_NEAR (out.right[n], r, 1e-5 * std::max (1.0, std::fabs (r))) << n;
        }
        if (c.heard == std::array<bool, 3> {})
        {
            EXPECT_EQ (peakOf (out.left), 0.0);
            EXPECT_EQ (peakOf (out.right), 0.0);
        }
        if (c.outDb == 12.0f)
        {
            EXPECT_GT (peak, 1.0) << "not limited";
        }
    }

    // Releasing the solo brings the other bands back once update has run.
    auto h = makeHarness();
    setAllCompOff (*h);
    h->set ("tg:Solo:Mid", 1.0f);
    h->run (in);
    EXPECT_EQ (h->plugin().bandMuted, (std::array<bool, 3> { true, false, true }));
    h->set ("tg:Solo:Mid", 0.0f);
    h->run (in);
    EXPECT_EQ (h->plugin().bandMuted, (std::array<bool, 3> {}));
}

// A tone in one band, soloed, threshold -20 dB (0.1), ratio 4, attack 0.01 ms (coefficient
// 0.0102, close to instant), release 1000 ms: the peak sensor rises to the band's peak P
// at every peak of the tone and the gain computer settles there, c = slope P / 0.1, gain
// 1 / (1 + c). Between peaks the gain releases by less than 0.5 %. With "Feedback" the
// detector is the band's compressed output, P g, so c = C / (1 + c) for C = slope P / 0.1:
// c = (sqrt (1 + 4 C) - 1) / 2. With "Link" both channels take the deeper gain. With
// "Comp Off" the band passes at gain 1. The gain meter of the band shows the settled gain.
TEST (Trisectra, EachBandCompressesItsToneByTheSettledGain)
{
    struct Case
    {
        const char* what;
        size_t band;
        int period;
        float rightScale;
        bool link, feedback, compOff;
        float makeupDb;
    };
    const Case cases[] = {
        { "High, 12 kHz", 0, 4, 0.5f, false, false, false, 6.0f },
        { "Mid, 1 kHz", 1, 48, 0.5f, false, false, false, 0.0f },
        { "Low, 100 Hz", 2, 480, 0.5f, false, false, false, 12.0f },
        { "Mid, linked", 1, 48, 0.25f, true, false, false, 0.0f },
        { "Low, linked", 2, 480, 0.25f, true, false, false, 0.0f },
        { "Mid, feedback", 1, 48, 0.5f, false, true, false, 3.0f },
        { "High, feedback", 0, 4, 0.5f, false, true, false, 0.0f },
        { "Mid, comp off", 1, 48, 0.5f, false, false, true, 6.0f },
    };
    const double slope = slopeOf (4.0);
    const float amplitude = 0.5f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto h = makeHarness();
        auto& p = h->plugin();
        const char* b = bandIds[c.band];
        for (size_t i = 0; i < 3; ++i)
        {
            const char* o = bandIds[i];
            h->set (id (o, "_Threshold"), -20.0f);
            h->set (id (o, "_Ratio"), 4.0f);
            h->set (id (o, "_Attack"), 0.01f);
            h->set (id (o, "_Release"), 1000.0f);
            if (i != c.band)
                h->set (std::string ("tg:Comp_Off:") + o, 1.0f);
        }
        h->set (std::string ("tg:Solo:") + b, 1.0f);
        h->set (id (b, "_Makeup"), c.makeupDb);
        h->set ("Link", c.link ? 1.0f : 0.0f);
        h->set ("Feedback", c.feedback ? 1.0f : 0.0f);
        if (c.compOff)
            h->set (std::string ("tg:Comp_Off:") + b, 1.0f);

        const size_t settle = 48000, measure = 4800;
        const auto in = tone (settle + measure, amplitude, c.period, c.rightScale, 4800);
        h->run (slice (in, 0, settle));
        markMeters (p, 0.0f, 1.0f);
        const auto out = h->run (slice (in, settle, measure));

        const auto refL = referenceBands (in.left, 200.0, 4000.0)[c.band];
        const auto refR = referenceBands (in.right, 200.0, 4000.0)[c.band];
        double peakL = 0.0;
        for (size_t n = in.left.size() - static_cast<size_t> (c.period); n < in.left.size(); ++n)
            peakL = std::max (peakL, std::fabs (refL[n]));
        const double peakR = peakL * c.rightScale;
        EXPECT_GT (peakR, 0.1) << "both channels above the threshold";

        auto settled = [&] (double level)
        {
            if (c.compOff)
                return 1.0;
            const double C = slope * level / 0.1;
            const double s = c.feedback ? (std::sqrt (1.0 + 4.0 * C) - 1.0) / 2.0 : C;
            return 1.0 / (1.0 + s);
        };
        const double gL = settled (peakL);
        const double gR = c.link ? gL : settled (peakR);
        const double makeup = gainOfDb (c.makeupDb);
        if (! c.compOff)
        {
            EXPECT_LT (gL, 0.6) << "deep reduction";
            EXPECT_GT (std::fabs (gR - settled (peakR)), c.link ? 0.05 : -1.0) << "linking changes the right gain";
        }

        // At the band's peaks the gain is the settled one; between them it releases a little.
        const double tolerance = c.feedback ? 1e-3 : 3e-4;
        size_t peaks = 0;
        for (size_t k = 0; k + 1 < measure; ++k)
        {
            const size_t n = settle + k;
            const double level = std::fabs (refL[n]);
            if (level > 0.99 * peakL && level >= std::fabs (refL[n - 1]) && level >= std::fabs (refL[n + 1]))
            {
                ++peaks;
                ASSERT_NEAR (out.left[k] / (makeup * refL[n]), gL, tolerance * gL) << k;
                ASSERT_NEAR (out.right[k] / (makeup * refR[n]), gR, tolerance * gR) << k;
            }
            if (std::fabs (refL[n]) > 0.5 * peakL)
            {
                const double gain = out.left[k] / (makeup * refL[n]);
                ASSERT_GE (gain, gL * (1.0 - tolerance)) << k;
                ASSERT_LE (gain, gL * 1.005) << k;
            }
        }

        EXPECT_GE (peaks, 2 * measure / static_cast<size_t> (c.period) - 1);

        // The band's gain meter; the others (Comp Off) rest at 1. Slot 2 is Low, 4 High.
        const size_t slot = 4 - c.band;
        EXPECT_NEAR (p.meterValues[slot].load().left, gL, tolerance * gL);
        EXPECT_NEAR (p.meterValues[slot].load().right, gR, 0.005);
        for (size_t m = 2; m < 5; ++m)
        {
            if (m != slot)
            {
                EXPECT_EQ (p.meterValues[m].load().left, 1.0f) << m;
            }
        }
        EXPECT_NEAR (std::fabs (p.meterValues[0].load().left), amplitude, 1e-6);
        EXPECT_NEAR (std::fabs (p.meterValues[1].load().left), peakOf (out.left), 1e-7);
    }
}

// Muting stops neither a band's chain nor its feedback: the output is silent while the
// gain meters move, and a band unmuted later resumes at its settled gain.
TEST (Trisectra, MutedBandsKeepTheirChainsRunning)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    for (const char* b : bandIds)
    {
        h->set (id (b, "_Threshold"), -20.0f);
        h->set (id (b, "_Ratio"), 4.0f);
        h->set (id (b, "_Attack"), 0.01f);
        h->set (id (b, "_Release"), 1000.0f);
        h->set (std::string ("tg:Mute:") + b, 1.0f);
    }
    const auto in = tone (48000 + 480, 0.5f, 48, 1.0f, 4800);
    const auto silent = h->run (slice (in, 0, 48000));
    EXPECT_EQ (peakOf (silent.left), 0.0);
    EXPECT_EQ (peakOf (silent.right), 0.0);
    EXPECT_LT (p.meterValues[2].load().left, 1.0f) << "the Low meter moves";
    EXPECT_LT (p.meterValues[3].load().left, 0.5f) << "the Mid meter moves";
    EXPECT_LT (p.meterValues[4].load().left, 1.0f) << "the High meter moves";

    const auto mid = referenceBands (in.left, 200.0, 4000.0)[1];
    double peak = 0.0;
    for (size_t n = 48000 - 48; n < 48000; ++n)
        peak = std::max (peak, std::fabs (mid[n]));
    const double g = 1.0 / (1.0 + slopeOf (4.0) * peak / 0.1);

    h->set ("tg:Mute:Mid", 0.0f);
    markMeters (p, 0.0f, 1.0f);
    const auto out = h->run (slice (in, 48000, in.left.size() - 48000));
    size_t peaks = 0;
    for (size_t k = 0; k + 1 < out.left.size(); ++k)
    {
        const double band = mid[48000 + k];
        const double level = std::fabs (band);
        if (level > 0.99 * peak && level >= std::fabs (mid[48000 + k - 1]) && level >= std::fabs (mid[48000 + k + 1]))
        {
            ASSERT_NEAR (out.left[k] / band, g, 3e-4 * g) << k;
            ++peaks;
        }
    }
    EXPECT_GE (peaks, 19u);
    EXPECT_NEAR (p.meterValues[3].load().left, g, 3e-4 * g);
}

// No delay of its own: the processor reports D - 1 = -1 (the wrapper shows 0) without
// oversampling and the oversampler's 22 frames with it. An impulse comes out at once as
// b_hi + b_lo a_hi + a_lo, the first sample of the three bands' responses.
TEST (Trisectra, LatencyIsTheOversamplersOnly)
{
    struct Case
    {
        float choice;
        int reported;
    };
    for (const auto c : { Case { 0, -1 }, Case { 1, 22 }, Case { 2, 22 }, Case { 3, 22 } })
    {
        auto h = makeHarness();
        setAllCompOff (*h);
        h->set ("Oversampling", c.choice);
        auto in = constant (2048, 0.0f, 0.0f);
        in.left[100] = 0.25f;
        in.right[100] = -0.25f;
        const auto out = h->run (in);
        EXPECT_EQ (h->plugin().latencySamples, 0u) << c.choice;
        EXPECT_EQ (h->processor->getLatencySamples(), c.reported) << c.choice;
        if (c.choice == 0)
        {
            const double first = highPassCoefficient (4000.0) + highPassCoefficient (200.0) * lowPassCoefficient (4000.0) + lowPassCoefficient (200.0);
            EXPECT_EQ (peakOf (std::vector<float> (out.left.begin(), out.left.begin() + 100)), 0.0);
            EXPECT_NEAR (out.left[100], 0.25 * first, 1e-7);
            EXPECT_NEAR (out.right[100], -0.25 * first, 1e-7);
        }
    }
}

// The plug-in's "Bypass" returns the input unchanged and freezes everything: filters,
// chains, feedback; no meter slot is written. Off again, processing resumes from there.
TEST (Trisectra, BypassPassesTheInputAndFreezesTheState)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    h->set ("Mid_Threshold", -40.0f);
    h->set ("Mid_Ratio", 10.0f);
    h->set ("Low_Makeup", 12.0f);
    h->set ("Feedback", 1.0f);
    h->run (tone (4800, 0.5f, 48));
    const auto lowState = p.lowLowPass.left.lastOutput;
    const auto midState = p.midHighPass.right.lastOutput;
    const float chainState = p.chains[1].stateLeft;
    const auto feedback = p.lastBandOutput[1];
    ASSERT_GT (chainState, 0.0f);

    h->set ("Bypass", 1.0f);
    h->run (Signal { { 0.0f }, { 0.0f } }); // applies the switch, then nothing moves
    markMeters (p, 0.0f, 1.5f);
    const auto in = noise (4800, 9);
    const auto out = h->run (in);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);
    for (size_t m = 0; m < 5; ++m)
    {
        EXPECT_EQ (p.meterValues[m].load().left, m < 2 ? 0.0f : 1.5f) << m << ": not written";
    }
    EXPECT_EQ (p.lowLowPass.left.lastOutput, lowState);
    EXPECT_EQ (p.midHighPass.right.lastOutput, midState);
    EXPECT_EQ (p.chains[1].stateLeft, chainState);
    EXPECT_EQ (p.lastBandOutput[1].left, feedback.left);
    EXPECT_EQ (p.lastBandOutput[1].right, feedback.right);

    h->set ("Bypass", 0.0f);
    const auto resumed = h->run (tone (480, 0.5f, 48));
    EXPECT_LT (p.meterValues[3].load().left, 1.0f);
    EXPECT_NE (resumed.left, tone (480, 0.5f, 48).left);
}

// A state block restores every target and what update derives from them.
TEST (Trisectra, StateRoundTrip)
{
    juce::MemoryBlock state;
    {
        auto h = makeHarness();
        h->set ("High_Threshold", -30.0f);
        h->set ("Mid_Ratio", 8.0f);
        h->set ("Low_Attack", 2.5f);
        h->set ("Mid_Release", 400.0f);
        h->set ("High_Makeup", 6.0f);
        h->set ("Lo_Xover", 150.0f);
        h->set ("Hi_Xover", 6000.0f);
        h->set ("Out", -3.0f);
        h->set ("Link", 1.0f);
        h->set ("Feedback", 1.0f);
        h->set ("tg:Solo:Mid", 1.0f);
        h->set ("tg:Mute:High", 1.0f);
        h->set ("tg:Comp_Off:Low", 1.0f);
        h->run (constant (64, 0.0f, 0.0f));
        state = h->saveState();
    }
    auto h = makeHarness();
    h->loadState (state);
    auto& p = h->plugin();
    EXPECT_EQ (p.chains[0].thresholdDb, -30.0f);
    EXPECT_EQ (p.chains[1].ratio, 8.0f);
    EXPECT_NEAR (p.chains[2].attackMs, 2.5f, 1e-6f);
    EXPECT_EQ (p.chains[1].releaseMs, 400.0f);
    EXPECT_EQ (p.makeupDb[0], 6.0f);
    EXPECT_NEAR (p.makeupGain[0], gainOfDb (6.0), 1e-6);
    EXPECT_NEAR (p.loXoverHz, 150.0f, 1e-3f);
    EXPECT_NEAR (p.hiXoverHz, 6000.0f, 1e-2f);
    EXPECT_EQ (p.lowLowPass.left.cutoffHz, p.loXoverHz);
    EXPECT_EQ (p.highHighPass.right.cutoffHz, p.hiXoverHz);
    EXPECT_NEAR (p.outGain, gainOfDb (-3.0), 1e-6);
    EXPECT_TRUE (p.linkOn);
    EXPECT_TRUE (p.feedbackOn);
    EXPECT_FALSE (p.bypass);
    EXPECT_EQ (p.solo, (std::array<bool, 3> { false, true, false }));
    EXPECT_EQ (p.mute, (std::array<bool, 3> { true, false, false }));
    EXPECT_EQ (p.compOff, (std::array<bool, 3> { false, false, true }));
    EXPECT_EQ (p.bandMuted, (std::array<bool, 3> { true, false, true }));
}
