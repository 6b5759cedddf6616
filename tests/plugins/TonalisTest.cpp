#include "plugins/Tonalis/Tonalis.h"
#include "support/DesignJumps.h"
#include "support/OnePoles.h"
#include "support/ParameterTable.h"
#include "support/ProcessorHarness.h"
#include "support/Response.h"
#include "support/StereoSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace OrvoTest;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793;
constexpr double nyquist = rate / 2.0;
constexpr float q707 = 0.707f;

using Harness = ProcessorHarness<Tonalis>;

struct Setting
{
    const char* id;
    float value;
};

std::unique_ptr<Harness> makeEq (std::initializer_list<Setting> settings, double sampleRate = rate)
{
    auto h = std::make_unique<Harness>();
    h->prepare (sampleRate);
    for (const auto& s : settings)
        h->set (s.id, s.value);
    return h;
}

// A probe at hz on the left channel and -0.5 times it on the right: a sine with a whole
// number of samples per period, a constant at 0 Hz, +-amplitude at half the rate.
Signal probe (size_t frames, double hz, float amplitude = 0.25f)
{
    Signal s { std::vector<float> (frames), std::vector<float> (frames) };
    for (size_t n = 0; n < frames; ++n)
    {
        double v = 0.0;
        if (hz == 0.0)
            v = 1.0;
        else if (hz == nyquist)
            v = (n % 2 == 0) ? 1.0 : -1.0;
        else
            v = std::sin (2.0 * pi * hz * static_cast<double> (n) / rate);
        s.left[n] = amplitude * static_cast<float> (v);
        s.right[n] = -0.5f * s.left[n];
    }
    return s;
}

// Gain in dB of the running plug-in at hz, after 0.2 s of settling, over 0.8 s (a whole
// number of periods of every probe); the right channel must carry the same response.
double measuredDb (Harness& h, double hz)
{
    constexpr size_t frames = 48000, from = 9600, count = 38400;
    const auto in = probe (frames, hz);
    const auto out = h.run (in);
    const double left = amplitudeAt (out.left, from, count, hz, rate, true) / amplitudeAt (in.left, from, count, hz, rate, true);
    const double right = amplitudeAt (out.right, from, count, hz, rate, true) / amplitudeAt (in.right, from, count, hz, rate, true);
    EXPECT_NEAR (right, left, 1e-5 * left + 1e-12) << "channels differ at " << hz << " Hz";
    return db (left);
}

// The cookbook section of the designer, written out here: H(z) at hz for type, f0, gain, q.
std::complex<double> cookbook (int type, double f0, double gainDb, double q, double hz, double fs = rate)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * f0 / fs, c = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
    const double beta = 2.0 * std::sqrt (A) * alpha;
    return biquadResponse (cookbookSection (type, A, c, alpha, beta), hz, fs);
}

// The first-order stages: the backward-difference one-poles.
std::complex<double> firstOrder (bool highPass, double fc, double hz, double fs = rate)
{
    return highPass ? onePoleHighPassResponse (fc, hz, fs) : onePoleLowPassResponse (fc, hz, fs);
}

// The high-pass (or low-pass) of an order 0 to 4 at fc: the first biquad with q, the second
// with 0.707, the first-order stage for the odd orders.
double filterResponseDb (bool highPass, int order, double fc, double q, double hz)
{
    std::complex<double> h = 1.0;
    const int type = highPass ? 4 : 5;
    if (order >= 2)
        h *= cookbook (type, fc, 0.0, q, hz);
    if (order == 4)
        h *= cookbook (type, fc, 0.0, q707, hz);
    if (order % 2 == 1)
        h *= firstOrder (highPass, fc, hz);
    return db (std::abs (h));
}

} // namespace

TEST (Tonalis, DeclaresSixKnobGroupsAndSixOptionListsInOrder)
{
    Harness h;
    auto& p = h.plugin();
    EXPECT_EQ (h.processor->getName(), "Tonalis");
    EXPECT_EQ (h.processor->valueTreeState.state.getType().toString(), "Tonalis");

    auto band = [&p] (const std::string& group, size_t b, float freq)
    {
        auto& s = p.cascade.sections[b];
        return std::vector<ParameterRow> {
            knob ("kg:" + group + ":Gain", " dB", -20, 20, 0, &s.gainDb),
            knob ("kg:" + group + ":Freq", " Hz", 20, 20000, freq, &s.freqHz, 2000),
            knob ("kg:" + group + ":Q", "", 0.5f, 10, q707, &s.q, 1),
        };
    };
    // The option lists, all shown without a name label.
    const std::vector<std::string> orders { "Off", "1st Order", "2nd Order", "3rd Order", "4th Order" };
    const std::vector<std::string> types { "Bell", "High Shelf", "Low Shelf", "Notch", "Highpass", "Lowpass", "Allpass", "Bandpass", "Off" };
    const std::vector<ParameterRow> highPass {
        knob ("kg:HPF:Freq", " Hz", 20, 20000, 20, &p.hpfFreqHz, 2000),
        knob ("kg:HPF:Q", "", 0.5f, 10, q707, &p.hpfQ),
    };
    const std::vector<ParameterRow> lowPass {
        knob ("kg:LPF:Freq", " Hz", 20, 20000, 20000, &p.lpfFreqHz, 2000),
        knob ("kg:LPF:Q", "", 0.5f, 10, q707, &p.lpfQ),
    };
    const std::vector<ParameterRow> optionLists {
        choice ("HPF_Order", orders, 0, &p.hpfOrder, true),
        choice ("Low", types, 2, &p.cascade.sections[0].type, true),
        choice ("Low_Mid", types, 0, &p.cascade.sections[1].type, true),
        choice ("High_Mid", types, 0, &p.cascade.sections[2].type, true),
        choice ("High", types, 1, &p.cascade.sections[3].type, true),
        choice ("LPF_Order", orders, 0, &p.lpfOrder, true),
    };
    expectParameterTable (*h.processor, rows ({ highPass, band ("Low", 0, 100), band ("Low_Mid", 1, 200), band ("High_Mid", 2, 2000),
                                                band ("High", 3, 12000), lowPass, optionLists, frameworkRows() }));
    ASSERT_EQ (p.knobGroups.size(), 6u);
    EXPECT_EQ (p.knobGroups[1].knobs.size(), 3u) << "groups as declared: HPF, Low, Low Mid, High Mid, High, LPF";
    EXPECT_EQ (p.knobGroups[5].knobs.size(), 2u);
    EXPECT_EQ (h.processor->getBypassParameter(), nullptr) << "the host's own Bypass is the only one";

    const MeterRow meters[] = { { "IN", false, false, true }, { "OUT", false, true, true } };
    expectMeters (p.meters, meters);
    EXPECT_EQ (p.uiSpec.groupWidth, 120.0f);
    EXPECT_EQ (p.uiSpec.groupColumnWidth, Orvo::UiSpec {}.groupColumnWidth);
    EXPECT_EQ (p.latencySamples, 0u);

    // The band sections as constructed; the filter sections start as identities on update.
    h.prepare (rate);
    const int bandTypes[] = { 2, 0, 0, 1 };
    const float bandFreqs[] = { 100, 200, 2000, 12000 };
    for (size_t b = 0; b < 4; ++b)
    {
        EXPECT_EQ (p.cascade.sections[b].type, bandTypes[b]) << b;
        EXPECT_EQ (p.cascade.sections[b].freqHz, bandFreqs[b]) << b;
        EXPECT_EQ (p.cascade.sections[b].gainDb, 0.0f) << b;
        EXPECT_EQ (p.cascade.sections[b].q, q707) << b;
    }
    for (size_t s = 4; s < 8; ++s)
    {
        EXPECT_EQ (p.cascade.sections[s].type, 8) << s;
        EXPECT_EQ (p.cascade.sections[s].gainDb, 0.0f) << s;
        EXPECT_EQ (p.cascade.sections[s].q, q707) << s;
        EXPECT_EQ (p.cascade.sections[s].freqHz, s < 6 ? 20.0f : 20000.0f) << s;
    }
}

// All gains at 0 dB and both filters off: every section designs to the identity.
TEST (Tonalis, ConstructedStatePassesTheInput)
{
    auto h = makeEq ({});
    const auto in = noise (4800);
    const auto out = h->run (in);
    for (size_t n = 0; n < in.left.size(); ++n)
    {
        ASSERT_NEAR (out.left[n], in.left[n], 1e-6f) << n;
        ASSERT_NEAR (out.right[n], in.right[n], 1e-6f) << n;
    }
}

// Each band type at a frequency where its response is known in closed form (a bell's gain
// at f0, a shelf's gain at the far end, a cookbook high- or low-pass's Q at f0, a band-pass's
// 0 dB at f0, an all-pass's 0 dB anywhere), and away from it against the cookbook formula.
TEST (Tonalis, EachBandTypeHasItsResponse)
{
    struct Case
    {
        const char* band;
        int type;
        float gainDb, freqHz, q;
        double probeHz;
        double expectedDb; // closed form; NAN where only the formula applies
    };
    const Case cases[] = {
        { "Low_Mid", 0, 12, 1000, 1, 1000, 12 },
        { "High_Mid", 0, -20, 2000, 4, 2000, -20 },
        { "High", 0, 6, 12000, 0.5f, 12000, 6 },
        { "Low", 0, 9, 100, 2, 200, NAN },
        { "Low", 2, 12, 100, 0.71f, 0, 12 },
        { "Low", 2, 12, 100, 0.71f, nyquist, 0 },
        { "Low", 2, -8, 300, 1.5f, 400, NAN },
        { "High", 1, -12, 3000, 0.71f, nyquist, -12 },
        { "High", 1, -12, 3000, 0.71f, 0, 0 },
        { "High", 1, 15, 6000, 3, 3000, NAN },
        { "Low_Mid", 3, 12, 1000, 2, 2000, NAN },
        { "Low_Mid", 4, 15, 1000, 2, 1000, 6.020599913 },
        { "Low_Mid", 4, -15, 1000, 2, 500, NAN },
        { "High_Mid", 5, 10, 2000, 0.5f, 2000, -6.020599913 },
        { "High_Mid", 5, 10, 2000, 0.5f, 6000, NAN },
        { "Low_Mid", 6, 20, 1000, 0.7f, 3000, 0 },
        { "Low_Mid", 7, -20, 1000, 3, 1000, 0 },
        { "Low_Mid", 7, -20, 1000, 3, 2000, NAN },
        { "High", 8, 20, 1000, 10, 1000, 0 },
    };
    for (const auto& c : cases)
    {
        const std::string band = c.band;
        auto h = makeEq ({ { c.band, static_cast<float> (c.type) } });
        h->set (("kg:" + band + ":Gain").c_str(), c.gainDb);
        h->set (("kg:" + band + ":Freq").c_str(), c.freqHz);
        h->set (("kg:" + band + ":Q").c_str(), c.q);
        const double measured = measuredDb (*h, c.probeHz);

        // The gain knob reaches only the bell and the shelves.
        const double gainUsed = c.type <= 2 ? c.gainDb : 0.0;
        const double formula = db (std::abs (cookbook (c.type, c.freqHz, gainUsed, c.q, c.probeHz)));
        const auto where = band + " type " + std::to_string (c.type) + " at " + std::to_string (c.probeHz) + " Hz";
        if (! std::isnan (c.expectedDb))
        {
            EXPECT_NEAR (formula, c.expectedDb, 1e-6) << where << " (the test's own formula)";
        }
        EXPECT_NEAR (measured, formula, 0.01) << where;
    }
}

// A notch removes its centre frequency whatever the gain knob says.
TEST (Tonalis, NotchRemovesItsCentre)
{
    auto h = makeEq ({ { "Low_Mid", 3.0f }, { "kg:Low_Mid:Gain", 20.0f }, { "kg:Low_Mid:Freq", 1000.0f }, { "kg:Low_Mid:Q", 2.0f } });
    EXPECT_LT (measuredDb (*h, 1000.0), -100.0);
}

// "Off" (and, through the processor, every band off) passes the input bit for bit whatever
// the band's knobs say.
TEST (Tonalis, BandsOffPassTheInputUnchanged)
{
    auto h = makeEq ({ { "Low", 8.0f }, { "Low_Mid", 8.0f }, { "High_Mid", 8.0f }, { "High", 8.0f }, { "kg:Low:Gain", 20.0f }, { "kg:Low_Mid:Gain", -20.0f }, { "kg:High_Mid:Gain", 12.0f }, { "kg:High:Gain", -7.0f }, { "kg:Low_Mid:Q", 10.0f }, { "kg:High_Mid:Freq", 50.0f } });
    const auto in = noise (4096, 11);
    const auto out = h->run (in);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);
}

// update puts the orders into the filter sections: 2 and 3 the first of the pair, 4 both;
// the first-order stage runs for 1 and 3. The Q knob reaches only the first section.
TEST (Tonalis, FilterOrdersSelectTheirSections)
{
    struct Case
    {
        int order;
        int first, second; // section types for the high-pass; the low-pass adds 1
    };
    const Case cases[] = { { 0, 8, 8 }, { 1, 8, 8 }, { 2, 4, 8 }, { 3, 4, 8 }, { 4, 4, 4 } };
    for (const auto& c : cases)
    {
        auto h = makeEq ({ { "HPF_Order", static_cast<float> (c.order) }, { "LPF_Order", static_cast<float> (c.order) }, { "kg:HPF:Freq", 150.0f }, { "kg:HPF:Q", 3.0f }, { "kg:LPF:Freq", 9000.0f }, { "kg:LPF:Q", 0.5f } });
        h->run (probe (16, 1000.0));
        const auto& s = h->plugin().cascade.sections;
        const auto lowPassType = [] (int t)
        { return t == 8 ? 8 : t + 1; };
        EXPECT_EQ (s[4].type, c.first) << c.order;
        EXPECT_EQ (s[5].type, c.second) << c.order;
        EXPECT_EQ (s[6].type, lowPassType (c.first)) << c.order;
        EXPECT_EQ (s[7].type, lowPassType (c.second)) << c.order;
        EXPECT_EQ (s[4].freqHz, 150.0f);
        EXPECT_EQ (s[5].freqHz, 150.0f);
        EXPECT_EQ (s[6].freqHz, 9000.0f);
        EXPECT_EQ (s[7].freqHz, 9000.0f);
        EXPECT_EQ (s[4].q, 3.0f);
        EXPECT_EQ (s[5].q, q707) << "the second section keeps 0.707";
        EXPECT_EQ (s[6].q, 0.5f);
        EXPECT_EQ (s[7].q, q707);
        for (size_t k = 4; k < 8; ++k)
            EXPECT_EQ (s[k].gainDb, 0.0f);
        EXPECT_EQ (h->plugin().highPass.cutoffHz, 150.0f);
        EXPECT_EQ (h->plugin().lowPass.cutoffHz, 9000.0f);
    }
}

// The response of every order, high-pass and low-pass, against the product of the cookbook
// sections and the first-order stage; deep in the stop band the slope is 6 dB per octave
// per order.
TEST (Tonalis, FilterOrdersHaveTheirResponseAndSlope)
{
    constexpr double octaveDb = 6.020599913;
    struct Case
    {
        bool highPass;
        float fc, q;
        double passHz, nearHz, stopHz; // stopHz and 2 stopHz (or stopHz / 2) lie deep in the stop band
    };
    const Case cases[] = {
        { true, 1000, 2, 8000, 1000, 100 }, // slope from 50 to 100 Hz
        { true, 400, 0.5f, 4000, 600, 50 },
        { false, 250, 1.5f, 25, 250, 2000 }, // slope from 2000 to 4000 Hz
        { false, 500, 0.71f, 100, 600, 2000 },
    };
    for (const auto& c : cases)
    {
        for (int order = 0; order <= 4; ++order)
        {
            const char* orderId = c.highPass ? "HPF_Order" : "LPF_Order";
            const std::string group = c.highPass ? "kg:HPF:" : "kg:LPF:";
            auto h = makeEq ({ { orderId, static_cast<float> (order) } });
            h->set ((group + "Freq").c_str(), c.fc);
            h->set ((group + "Q").c_str(), c.q);

            const double farHz = c.highPass ? c.stopHz / 2.0 : c.stopHz * 2.0;
            const auto where = std::string (c.highPass ? "high-pass" : "low-pass") + " order " + std::to_string (order)
                               + " at " + std::to_string (c.fc) + " Hz";
            for (const double hz : { c.passHz, c.nearHz, c.stopHz })
                EXPECT_NEAR (measuredDb (*h, hz), filterResponseDb (c.highPass, order, c.fc, c.q, hz), 0.01) << where << ", " << hz << " Hz";

            const double stop = measuredDb (*h, c.stopHz);
            const double far = measuredDb (*h, farHz);
            EXPECT_NEAR (stop - far, filterResponseDb (c.highPass, order, c.fc, c.q, c.stopHz) - filterResponseDb (c.highPass, order, c.fc, c.q, farHz), 0.02) << where;
            EXPECT_NEAR (stop - far, order * octaveDb, 1.0) << where << ": slope per octave";
        }
    }
}

// Both filters at the fourth order at once: four sections after the bands, and a band in
// between still has its gain.
TEST (Tonalis, HighPassAndLowPassAtOnce)
{
    auto h = makeEq ({ { "HPF_Order", 4.0f }, { "LPF_Order", 3.0f }, { "kg:HPF:Freq", 100.0f }, { "kg:HPF:Q", 1.2f }, { "kg:LPF:Freq", 5000.0f }, { "kg:LPF:Q", 0.9f }, { "kg:High_Mid:Gain", 6.0f }, { "kg:High_Mid:Freq", 1000.0f }, { "kg:High_Mid:Q", 2.0f } });
    for (const double hz : { 50.0, 1000.0, 12000.0 })
    {
        const double expected = filterResponseDb (true, 4, 100, 1.2f, hz) + filterResponseDb (false, 3, 5000, 0.9f, hz)
                                + db (std::abs (cookbook (0, 1000, 6, 2, hz)));
        EXPECT_NEAR (measuredDb (*h, hz), expected, 0.01) << hz;
    }
}

// An all-pass with Q 0.5 at a quarter of the rate has b0 = 0: H(z) = z^-2 exactly. The
// output is the input two frames late, finite.
TEST (Tonalis, AllpassWithVanishingB0IsATwoFrameDelay)
{
    auto h = makeEq ({ { "Low_Mid", 6.0f }, { "kg:Low_Mid:Freq", 12000.0f }, { "kg:Low_Mid:Q", 0.5f } });
    const auto in = noise (4800, 3);
    const auto out = h->run (in);
    for (size_t n = 0; n < in.left.size(); ++n)
    {
        ASSERT_TRUE (std::isfinite (out.left[n]) && std::isfinite (out.right[n])) << n;
        ASSERT_NEAR (out.left[n], n < 2 ? 0.0f : in.left[n - 2], 1e-5f) << n;
        ASSERT_NEAR (out.right[n], n < 2 ? 0.0f : in.right[n - 2], 1e-5f) << n;
    }
}

// The meters see the input before and the output after the equaliser; both carry the RMS flag.
TEST (Tonalis, MetersSeeInputAndOutput)
{
    auto h = makeEq ({ { "Low", 0.0f }, { "kg:Low:Gain", 12.0f }, { "kg:Low:Freq", 1000.0f }, { "kg:Low:Q", 1.0f } });
    auto& p = h->plugin();
    p.meterValues[0] = Orvo::Stereo<float> {};
    p.meterValues[1] = Orvo::Stereo<float> {};
    h->run (probe (9600, 1000.0));
    const auto in = p.meterValues[0].load();
    const auto out = p.meterValues[1].load();
    EXPECT_NEAR (std::max (std::fabs (in.left), std::fabs (in.right)), 0.25, 1e-6);
    EXPECT_NEAR (std::max (std::fabs (out.left), std::fabs (out.right)), 0.25 * std::pow (10.0, 12.0 / 20.0), 0.01);
    EXPECT_GT (p.inputRms.left.total.load(), 0.0f);
    EXPECT_GT (p.outputRms.left.total.load(), 0.0f);
}

// No latency of its own: an impulse leaves at its own frame, the host is told none; with
// oversampling the oversampler's 22 frames and the same band response.
TEST (Tonalis, LatencyIsTheOversamplersOnly)
{
    {
        auto h = makeEq ({ { "HPF_Order", 2.0f }, { "kg:Low_Mid:Gain", 6.0f } });
        Signal in = probe (256, 0.0, 0.0f);
        in.left[10] = 0.5f;
        in.right[10] = -0.5f;
        const auto out = h->run (in);
        EXPECT_LE (h->processor->getLatencySamples(), 0);
        EXPECT_EQ (h->plugin().latencySamples, 0u);
        for (size_t n = 0; n < 10; ++n)
            EXPECT_EQ (out.left[n], 0.0f) << n;
        EXPECT_NE (out.left[10], 0.0f);
    }
    for (const float choice : { 1.0f, 2.0f, 3.0f })
    {
        auto h = makeEq ({ { "Oversampling", choice }, { "kg:Low_Mid:Gain", 12.0f }, { "kg:Low_Mid:Freq", 1000.0f }, { "kg:Low_Mid:Q", 1.0f } });
        EXPECT_NEAR (measuredDb (*h, 1000.0), 12.0, 0.05) << choice;
        EXPECT_EQ (h->processor->getLatencySamples(), 22) << choice;
        EXPECT_EQ (h->plugin().latencySamples, 0u);
    }
}

// The host's bypass: the input unchanged (no latency here), the meters unfed; the equaliser
// runs on unheard, so that leaving the bypass resumes with current filter states.
TEST (Tonalis, HostBypassPassesTheInputUnchanged)
{
    auto h = makeEq ({ { "kg:Low_Mid:Gain", 12.0f }, { "HPF_Order", 3.0f }, { "kg:HPF:Freq", 2000.0f } });
    h->run (probe (512, 1000.0)); // applies the settings
    auto& p = h->plugin();
    p.meterValues[0] = Orvo::Stereo<float> {};
    const auto historyBefore = p.cascade.history;

    const auto in = noise (512, 5);
    juce::AudioBuffer<float> buffer (3, 512);
    buffer.clear();
    for (int k = 0; k < 512; ++k)
    {
        buffer.setSample (0, k, in.left[static_cast<size_t> (k)]);
        buffer.setSample (1, k, in.right[static_cast<size_t> (k)]);
    }
    juce::MidiBuffer midi;
    h->processor->processBlockBypassed (buffer, midi);
    for (int k = 0; k < 512; ++k)
    {
        ASSERT_EQ (buffer.getSample (0, k), in.left[static_cast<size_t> (k)]) << k;
        ASSERT_EQ (buffer.getSample (1, k), in.right[static_cast<size_t> (k)]) << k;
    }
    EXPECT_NE (std::memcmp (&p.cascade.history, &historyBefore, sizeof historyBefore), 0);
    EXPECT_EQ (p.meterValues[0].load().left, 0.0f);
}

// Every setting survives a save and a restore into a fresh processor, which then sounds the
// same as the one configured by hand.
TEST (Tonalis, StateRoundTrip)
{
    const std::initializer_list<Setting> settings {
        { "kg:HPF:Freq", 35.0f },
        { "kg:HPF:Q", 1.25f },
        { "kg:Low:Gain", 4.5f },
        { "kg:Low:Freq", 150.0f },
        { "kg:Low:Q", 0.9f },
        { "kg:Low_Mid:Gain", -6.0f },
        { "kg:Low_Mid:Freq", 450.0f },
        { "kg:Low_Mid:Q", 2.5f },
        { "kg:High_Mid:Gain", 3.0f },
        { "kg:High_Mid:Freq", 3300.0f },
        { "kg:High_Mid:Q", 7.0f },
        { "kg:High:Gain", -2.0f },
        { "kg:High:Freq", 9000.0f },
        { "kg:High:Q", 0.6f },
        { "kg:LPF:Freq", 15000.0f },
        { "kg:LPF:Q", 0.8f },
        { "HPF_Order", 3.0f },
        { "Low", 0.0f },
        { "Low_Mid", 3.0f },
        { "High_Mid", 7.0f },
        { "High", 2.0f },
        { "LPF_Order", 4.0f },
    };
    auto source = makeEq (settings);
    source->run (probe (16, 0.0)); // applies the settings
    const auto block = source->saveState();

    auto restored = makeEq ({});
    restored->loadState (block);
    auto reference = makeEq (settings);

    const auto& a = source->plugin();
    const auto& b = restored->plugin();
    for (size_t k = 0; k < 8; ++k)
    {
        EXPECT_EQ (b.cascade.sections[k].type, a.cascade.sections[k].type) << k;
        EXPECT_EQ (b.cascade.sections[k].freqHz, a.cascade.sections[k].freqHz) << k;
        EXPECT_EQ (b.cascade.sections[k].gainDb, a.cascade.sections[k].gainDb) << k;
        EXPECT_EQ (b.cascade.sections[k].q, a.cascade.sections[k].q) << k;
    }
    EXPECT_EQ (b.cascade.sections[2].type, 7);
    EXPECT_FLOAT_EQ (b.cascade.sections[1].freqHz, 450.0f);
    EXPECT_FLOAT_EQ (b.hpfFreqHz, 35.0f);
    EXPECT_FLOAT_EQ (b.hpfQ, 1.25f);
    EXPECT_FLOAT_EQ (b.lpfFreqHz, 15000.0f);
    EXPECT_FLOAT_EQ (b.lpfQ, 0.8f);
    EXPECT_EQ (b.hpfFreqHz, a.hpfFreqHz);
    EXPECT_EQ (b.hpfQ, a.hpfQ);
    EXPECT_EQ (b.lpfFreqHz, a.lpfFreqHz);
    EXPECT_EQ (b.lpfQ, a.lpfQ);
    EXPECT_EQ (b.hpfOrder, 3);
    EXPECT_EQ (b.lpfOrder, 4);

    // update ran after the restore: the same sound as the processor set up by hand.
    const auto in = noise (4800, 9);
    const auto expected = reference->run (in);
    const auto out = restored->run (in);
    EXPECT_EQ (out.left, expected.left);
    EXPECT_EQ (out.right, expected.right);
}

// Band types, filter orders and frequencies typed end to end, and a restore, while a tone
// plays: the sections continue from the signal they hold.
TEST (Tonalis, DesignJumpsWhilePlayingDoNotBurst)
{
    const float lowpass = Orvo::Biquad::Lowpass, bell = Orvo::Biquad::Bell, allpass = Orvo::Biquad::Allpass;
    const DesignJump jumps[] = {
        { "Low band Lowpass to Bell", { { "Low", lowpass } }, { { "Low", bell } } },
        { "Low band Bell to Lowpass", { { "Low", bell }, { "kg:Low:Gain", 12.0f } }, { { "Low", lowpass } } },
        { "Low Mid Allpass at a quarter of the rate to Bell",
          { { "Low_Mid", allpass }, { "kg:Low_Mid:Freq", 12000.0f }, { "kg:Low_Mid:Q", 0.5f } },
          { { "Low_Mid", bell }, { "kg:Low_Mid:Gain", 12.0f }, { "kg:Low_Mid:Freq", 1000.0f } } },
        { "LPF 4th Order 20 Hz to 20 kHz", { { "LPF_Order", 4.0f }, { "kg:LPF:Freq", 20.0f } }, { { "kg:LPF:Freq", 20000.0f } } },
        { "HPF 4th Order 20 kHz to 20 Hz", { { "HPF_Order", 4.0f }, { "kg:HPF:Freq", 20000.0f } }, { { "kg:HPF:Freq", 20.0f } } },
        { "HPF Off to 4th Order at 1 kHz", { { "kg:HPF:Freq", 1000.0f } }, { { "HPF_Order", 4.0f } } },
        { "restore defaults from a 20 Hz low-pass", { { "LPF_Order", 4.0f }, { "kg:LPF:Freq", 20.0f }, { "Low", lowpass } }, {}, true },
    };
    expectNoBurst<Tonalis> (jumps, 1000.0);
}
