#include "plugins/Squamer/Squamer.h"
#include "support/ParameterTable.h"
#include "support/ProcessorHarness.h"
#include "support/StereoSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace OrvoTest;

namespace
{
constexpr double rate = 48000.0;

// A 1 kHz tone: 48 samples per period, so a 10 ms window holds ten whole periods.
Signal tone (size_t frames, float amplitude, double freqHz = 1000.0, float rightScale = 1.0f)
{
    return stereoTone (frames, amplitude, freqHz, rate, rightScale);
}

Signal impulse (size_t frames, size_t at, float value)
{
    auto s = silence (frames);
    s.left[at] = value;
    s.right[at] = -value;
    return s;
}

struct Setting
{
    const char* id;
    float value;
};

using Harness = ProcessorHarness<Squamer>;

// A prepared compressor with plain audio path: no soft clip unless asked for.
std::unique_ptr<Harness> makeCompressor (std::initializer_list<Setting> settings)
{
    auto h = std::make_unique<Harness>();
    h->prepare (rate);
    h->set ("Softclip", 0.0f);
    for (const auto& s : settings)
        h->set (s.id, s.value);
    return h;
}

// Gain over the last `frames` frames where the output is the undelayed input times a
// settled gain: the ratio at the larger samples of the left channel, and its spread.
struct Settled
{
    double gain, spread;
};

Settled settledGain (const Signal& in, const Signal& out, size_t frames = 480, size_t delay = 0)
{
    double lowest = 1e9, highest = -1e9;
    const float peak = *std::max_element (in.left.begin(), in.left.end());
    for (size_t k = in.left.size() - frames; k < in.left.size(); ++k)
    {
        const float x = in.left[k - delay];
        if (std::fabs (x) < 0.5f * peak)
            continue;
        const double r = out.left[k] / x;
        lowest = std::min (lowest, r);
        highest = std::max (highest, r);
    }
    return { 0.5 * (lowest + highest), highest - lowest };
}

Signal concat (Signal a, const Signal& b)
{
    a.left.insert (a.left.end(), b.left.begin(), b.left.end());
    a.right.insert (a.right.end(), b.right.begin(), b.right.end());
    return a;
}
}

TEST (Squamer, DeclaresItsParametersInOrder)
{
    Harness h;
    auto& p = h.plugin();
    auto& s = p.settings;
    EXPECT_EQ (h.processor->getName(), "Squamer");
    EXPECT_EQ (h.processor->valueTreeState.state.getType().toString(), "Squamer");
    const std::vector<ParameterRow> own {
        knob ("Threshold", " dB", -60, 0, 0, &s.thresholdDb),
        knob ("Ratio", "", 1, 20, 2, &s.ratio, 2),
        knob ("Attack", " ms", 0.1f, 50, 0.1f, &s.attackMs, 10),
        knob ("Release", " ms", 10, 1000, 100, &s.releaseMs, 100),
        knob ("Makeup", " dB", 0, 24, 0, &p.makeupDb),
        knob ("Knee", " dB", 0, 24, 12, &s.kneeDb),
        knob ("Lookahead", " ms", 0, 10, 0, &p.lookahead.delayMs),
        knob ("Peak_Hold", " ms", 0, 10, 0, &s.sensorHoldMs),
        knob ("RMS_Time", " ms", 1, 40, 10, &s.rmsWindowMs),
        knob ("SC_HPF", " hz", 20, 2000, 20, &p.scHighPass.freqHz, 200),
        declaredAs ("SC_Boost_Gain", knob ("SC_Boost_Gain", " dB", 0, 24, 0, &p.scBoost.gainDb)),
        declaredAs ("SC_Boost_Freq", knob ("SC_Boost_Freq", " Hz", 20, 20000, 3000, &p.scBoost.freqHz, 2000)),
        knob ("Mix", " %", 0, 100, 100, &p.mixPercent),
        toggle ("Link", false, &s.link),
        toggle ("SC_Listen", false, &p.scListen),
        toggle ("Softclip", true, &p.softClipOn),
        toggle ("Bypass", false, &p.bypass),
    };
    const std::vector<ParameterRow> switches {
        toggle ("rb:Domain:dB", true, &p.domain),
        toggle ("rb:Domain:Linear", false, &p.domain),
        toggle ("rb:Sensor:Peak", true, &p.sensorType),
        toggle ("rb:Sensor:RMS", false, &p.sensorType),
        toggle ("rb:Side_Chain:Normal", true, &p.sideChainMode),
        toggle ("rb:Side_Chain:Feedback", false, &p.sideChainMode),
        toggle ("rb:Side_Chain:External", false, &p.sideChainMode),
    };
    expectParameterTable (*h.processor, rows ({ own, frameworkRows(), switches }));
}

TEST (Squamer, KnobsMetersAndDetectorFilters)
{
    Harness h;
    auto& p = h.plugin();
    EXPECT_EQ (p.gridKnobs.size(), 5u) << "Threshold to Makeup in the grid, the rest in the row";
    EXPECT_EQ (p.rowKnobs.size(), 8u);
    const MeterRow meters[] = { { "IN", false, false, true }, { "OUT", false, true, true }, { "GR", true, true, false } };
    expectMeters (p.meters, meters);

    EXPECT_EQ (p.scHighPass.type, Orvo::Biquad::Highpass);
    EXPECT_EQ (p.scBoost.type, Orvo::Biquad::Bell);
    EXPECT_EQ (p.scHighPass.q, 0.707f);
    EXPECT_EQ (p.settings.sensorReleaseMs, 20.0f);
}

TEST (Squamer, SensorChoiceShowsItsOwnTimeKnob)
{
    Harness h;
    h.prepare (rate);
    auto& p = h.plugin();
    auto visible = [&p] (const char* name) -> bool
    {
        for (const auto& k : p.rowKnobs)
            if (k.name == name)
                return k.visible;
        return false;
    };
    EXPECT_TRUE (visible ("Peak Hold"));
    EXPECT_FALSE (visible ("RMS Time"));

    p.uiDirty = false;
    h.set ("rb:Sensor:RMS", 1.0f);
    h.run (silence (16));
    EXPECT_EQ (p.sensorType, 1);
    EXPECT_TRUE (visible ("RMS Time"));
    EXPECT_FALSE (visible ("Peak Hold"));
    EXPECT_TRUE (p.uiDirty.load());

    // The chosen switch turned off gives the choice back to the one still on.
    p.uiDirty = false;
    h.set ("rb:Sensor:RMS", 0.0f);
    h.run (silence (16));
    EXPECT_EQ (p.sensorType, 0);
    EXPECT_TRUE (visible ("Peak Hold"));
    EXPECT_FALSE (visible ("RMS Time"));
    EXPECT_TRUE (p.uiDirty.load());
}

// Settled gain for a steady 1 kHz tone. The peak cases hold each peak for 10 ms, longer
// than a period, so the peak level is constant; the RMS window holds whole periods. Both
// read the tone's amplitude A. dB law: G by the soft-knee curve, gain 10^(-G/20). Linear
// law with threshold -20 dB (0.1), knee 12 dB (3.98107) and ratio 4 (slope 0.44226): gain
// 1 above the knee's lower edge 0.02512, a constant 1 / (1 + slope / 3.98107) up to the
// threshold (the stepped knee), 1 / (1 + slope A / 0.1) above it.
TEST (Squamer, SettledGainReductionInEachDomainAndSensor)
{
    struct Case
    {
        const char* what;
        float domainLinear, sensorRms, thresholdDb, ratio, kneeDb, amplitude;
        double expected;
    };
    const double slope4 = 0.44226491;
    const double a05Db = 20.0 * std::log10 (0.5);
    const Case cases[] = {
        { "dB peak, defaults, 0 dBFS mid-knee", 0, 0, 0.0f, 2.0f, 12.0f, 1.0f, gainOfDb (-0.75) },
        { "dB peak, -8 dB above a -20 dB knee", 0, 0, -20.0f, 4.0f, 12.0f, 0.39810717f, gainOfDb (-9.0) },
        { "dB peak, at the threshold", 0, 0, -20.0f, 4.0f, 12.0f, 0.1f, gainOfDb (-1.125) },
        { "dB peak, below the knee", 0, 0, -20.0f, 4.0f, 12.0f, 0.04f, 1.0 },
        { "dB peak, hard knee", 0, 0, -12.0f, 4.0f, 0.0f, 0.5f, gainOfDb (-(a05Db + 12.0) * 0.75) },
        { "dB RMS, above a 6 dB knee", 0, 1, -10.0f, 3.0f, 6.0f, 0.5f, gainOfDb (-(a05Db + 10.0) * 2.0 / 3.0) },
        { "dB RMS, defaults, full-scale sine", 0, 1, 0.0f, 2.0f, 12.0f, 1.0f, gainOfDb (-0.75) },
        { "linear peak, above the threshold", 1, 0, -20.0f, 4.0f, 12.0f, 0.2f, 1.0 / (1.0 + slope4 * 2.0) },
        { "linear peak, in the knee", 1, 0, -20.0f, 4.0f, 12.0f, 0.05f, 1.0 / (1.0 + slope4 / 3.98107171) },
        { "linear peak, in the knee, same step", 1, 0, -20.0f, 4.0f, 12.0f, 0.09f, 1.0 / (1.0 + slope4 / 3.98107171) },
        { "linear peak, below the knee", 1, 0, -20.0f, 4.0f, 12.0f, 0.02f, 1.0 },
        { "linear RMS, above the threshold", 1, 1, -20.0f, 4.0f, 12.0f, 0.2f, 1.0 / (1.0 + slope4 * 2.0) },
        { "linear RMS, in the knee", 1, 1, -20.0f, 4.0f, 12.0f, 0.05f, 1.0 / (1.0 + slope4 / 3.98107171) },
        { "linear peak, ratio 1", 1, 0, -20.0f, 1.0f, 12.0f, 0.5f, 1.0 },
        { "dB peak, ratio 1", 0, 0, -20.0f, 1.0f, 12.0f, 0.5f, 1.0 },
    };
    for (const auto& c : cases)
    {
        auto h = makeCompressor ({ { "rb:Domain:Linear", c.domainLinear }, { "rb:Sensor:RMS", c.sensorRms }, { "Threshold", c.thresholdDb }, { "Ratio", c.ratio }, { "Knee", c.kneeDb }, { "Peak_Hold", 10.0f } });
        const auto in = tone (48000, c.amplitude, 1000.0, 0.5f);
        const auto out = h->run (in);
        const auto g = settledGain (in, out);
        EXPECT_NEAR (g.gain, c.expected, 2e-4) << c.what;
        EXPECT_LT (g.spread, 2e-4) << c.what << ": the gain has settled";
        if (c.expected == 1.0)
        {
            EXPECT_EQ (out.left, in.left) << c.what << ": no reduction passes the audio unchanged";
        }
    }
}

TEST (Squamer, LinkGivesBothChannelsTheSmallerGain)
{
    auto h = makeCompressor ({ { "Threshold", -20.0f }, { "Ratio", 4.0f }, { "Peak_Hold", 10.0f }, { "Link", 1.0f } });
    const auto in = tone (48000, 0.39810717f, 1000.0, 0.1f); // right at -28 dB: below the knee alone
    const auto out = h->run (in);
    for (size_t k = in.left.size() - 480; k < in.left.size(); ++k)
    {
        if (std::fabs (in.left[k]) > 0.2f)
        {
            ASSERT_NEAR (out.left[k] / in.left[k], gainOfDb (-9.0), 2e-4);
            ASSERT_NEAR (out.right[k] / in.right[k], out.left[k] / in.left[k], 1e-6);
        }
    }
}

// Silence after compression: the level drops to -inf dB (or below the knee) and the
// reduction releases with the release coefficient, frame after frame, instead of jumping
// to 0 or turning into NaN; also with a hard knee.
TEST (Squamer, ReleasesIntoDigitalSilence)
{
    struct Case
    {
        const char* what;
        float sensorRms, kneeDb;
    };
    const double k64 = std::pow (std::exp (-2200.0 / (rate * 100.0)), 64.0);
    for (const auto& c : { Case { "peak, soft knee", 0, 12.0f }, Case { "peak, hard knee", 0, 0.0f },
                           Case { "RMS, soft knee", 1, 12.0f }, Case { "RMS, hard knee", 1, 0.0f } })
    {
        auto h = makeCompressor ({ { "rb:Sensor:RMS", c.sensorRms }, { "Threshold", -20.0f }, { "Ratio", 4.0f }, { "Knee", c.kneeDb }, { "Release", 100.0f } });
        auto& p = h->plugin();
        const float& state = c.sensorRms != 0 ? p.chainRmsDb.stateLeft : p.chainPeakDb.stateLeft;
        h->run (tone (24000, 0.39810717f));
        ASSERT_GT (state, 8.0f) << c.what;

        std::vector<float> states;
        for (int block = 0; block < 750; ++block) // 1 s of silence in blocks of 64
        {
            const auto out = h->run (silence (64), nullptr, 64);
            ASSERT_EQ (peakOf (out.left), 0.0f) << c.what;
            ASSERT_TRUE (std::isfinite (state)) << c.what << " block " << block;
            states.push_back (state);
        }
        for (size_t b = 1; b < states.size(); ++b)
            ASSERT_LE (states[b], states[b - 1]) << c.what << " block " << b;
        // Past the sensor's own decay (137 ms for the peak envelope to fall below 2^-23,
        // 10 ms for the RMS window to empty), only the release acts: k^64 per block.
        for (size_t b = 200; b < states.size(); ++b)
            ASSERT_NEAR (states[b] / states[b - 1], k64, 1e-4) << c.what << " block " << b;
        EXPECT_GT (states.back(), 0.0f) << c.what << ": still releasing, not reset";
    }
}

// The lookahead delays the audio by D - 1 frames, D = floor(ms * rate / 1000) less what makes
// D - 1 a multiple of F; the host is told D - 1 without oversampling, 22 + (D - 1) / F with it.
TEST (Squamer, LookaheadDelayMatchesTheReportedLatency)
{
    struct Case
    {
        float lookaheadMs;
        float oversampling;
        int d;
        int reported;
    };
    for (const auto& c : { Case { 10.0f, 0, 480, 479 }, Case { 1.0f, 0, 48, 47 }, Case { 5.0f, 0, 240, 239 },
                           Case { 10.0f, 1, 959, 501 }, Case { 10.0f, 2, 1917, 501 } })
    {
        auto h = makeCompressor ({ { "Lookahead", c.lookaheadMs }, { "Oversampling", c.oversampling } });
        const auto out = h->run (impulse (2048, 100, 0.25f));
        EXPECT_EQ (h->plugin().latencySamples, static_cast<std::uint64_t> (c.d)) << c.lookaheadMs;
        EXPECT_EQ (h->processor->getLatencySamples(), c.reported) << c.lookaheadMs;

        const auto peak = std::max_element (out.left.begin(), out.left.end(), [] (float a, float b)
                                            { return std::fabs (a) < std::fabs (b); });
        const auto at = static_cast<int> (peak - out.left.begin()) - 100;
        if (c.oversampling == 0)
        {
            EXPECT_EQ (at, c.reported) << c.lookaheadMs;
            EXPECT_EQ (*peak, 0.25f) << "below the knee the impulse passes unchanged";
            EXPECT_EQ (out.right[static_cast<size_t> (at + 100)], -0.25f);
        }
        else
        {
            // The filtered impulse's largest sample, within a frame of the whole-frame delay.
            EXPECT_NEAR (at, c.reported, 1) << c.lookaheadMs;
        }
    }
    // No lookahead: no delay.
    auto h = makeCompressor ({});
    const auto out = h->run (impulse (256, 10, 0.25f));
    EXPECT_EQ (out.left[10], 0.25f);
    EXPECT_LE (h->processor->getLatencySamples(), 0);
}

// Dry and wet both come from the delayed input, so the mixed output is the input delayed
// by D - 1 frames times the constant (1 - m) + m g.
TEST (Squamer, MixWithLookaheadKeepsDryAndWetAligned)
{
    struct Case
    {
        float mixPercent;
    };
    const double g = gainOfDb (-9.0);
    for (const auto& c : { Case { 50.0f }, Case { 25.0f }, Case { 0.0f }, Case { 100.0f } })
    {
        auto h = makeCompressor ({ { "Threshold", -20.0f }, { "Ratio", 4.0f }, { "Peak_Hold", 10.0f }, { "Lookahead", 5.0f }, { "Mix", c.mixPercent } });
        const auto in = tone (48000, 0.39810717f);
        h->plugin().meterValues[2] = Orvo::Stereo<float> { 1.0f, 1.0f };
        const auto out = h->run (in);
        const double m = c.mixPercent / 100.0;
        const auto settled = settledGain (in, out, 480, 239);
        EXPECT_NEAR (settled.gain, (1.0 - m) + m * g, 2e-4) << c.mixPercent;
        EXPECT_LT (settled.spread, 2e-4) << c.mixPercent << ": dry and wet aligned";
        // The gain-reduction meter moves whatever the mix.
        EXPECT_NEAR (h->plugin().meterValues[2].load().left, g, 0.05) << c.mixPercent;
        if (c.mixPercent == 0.0f)
        {
            for (size_t k = 239; k < in.left.size(); ++k)
                ASSERT_EQ (out.left[k], in.left[k - 239]) << k;
        }
    }
}

TEST (Squamer, SoftclipBoundsTheMadeUpOutput)
{
    for (const float softclip : { 1.0f, 0.0f })
    {
        auto h = makeCompressor ({ { "Makeup", 24.0f }, { "Ratio", 1.0f }, { "Softclip", softclip } });
        const auto in = tone (4800, 0.9f);
        const auto out = h->run (in);
        const float peak = std::max (peakOf (out.left), peakOf (out.right));
        if (softclip != 0.0f)
        {
            EXPECT_LE (peak, 1.0000001f);
            EXPECT_GE (peak, 0.9999999f);
            // Below the clipper's knee it follows (15u - 10u^3 + 3u^5) / 8, u = x / 1.875.
            for (size_t k = 0; k < 48; ++k)
            {
                const double x = in.left[k] * gainOfDb (24.0);
                const double u = std::clamp (x / 1.875, -1.0, 1.0);
                ASSERT_NEAR (out.left[k], (15 * u - 10 * u * u * u + 3 * std::pow (u, 5)) / 8, 1e-5) << k;
            }
        }
        else
        {
            EXPECT_NEAR (peak, 0.9f * gainOfDb (24.0), 1e-3);
        }
    }
}

// Feedback: the detector is the previous frame's input times its gain (without makeup),
// so in steady state G = a (L - G - T) above a hard knee: G = a (L - T) / (1 + a).
TEST (Squamer, FeedbackDetectsTheGainReducedSignal)
{
    const double a = 0.75;
    const double G = a * 12.0 / (1.0 + a); // L = -8, T = -20
    for (const float makeupDb : { 0.0f, 6.0f })
    {
        auto h = makeCompressor ({ { "rb:Side_Chain:Feedback", 1.0f }, { "Threshold", -20.0f }, { "Ratio", 4.0f }, { "Knee", 0.0f }, { "Peak_Hold", 10.0f }, { "Makeup", makeupDb } });
        const auto in = tone (48000, 0.39810717f);
        const auto out = h->run (in);
        EXPECT_EQ (h->plugin().sideChainMode, Squamer::feedback);
        const auto settled = settledGain (in, out);
        EXPECT_NEAR (settled.gain, gainOfDb (makeupDb - G), 5e-4) << makeupDb;

        const auto fb = h->plugin().feedbackDetector;
        const size_t last = in.left.size() - 1;
        EXPECT_NEAR (fb.left, in.left[last] * gainOfDb (-G), 5e-4);
        EXPECT_NEAR (fb.right, in.right[last] * gainOfDb (-G), 5e-4);
    }
}

TEST (Squamer, ExternalSideChainDrivesTheGain)
{
    auto h = makeCompressor ({ { "rb:Side_Chain:External", 1.0f }, { "Threshold", -20.0f }, { "Ratio", 4.0f }, { "Peak_Hold", 10.0f } });
    const auto in = tone (48000, 0.05f); // alone below the knee
    auto key = tone (48000, 0.39810717f).left;
    key[3] = std::numeric_limits<float>::quiet_NaN(); // a broken host sample leaves the detector working
    const auto out = h->run (in, &key);
    EXPECT_EQ (h->plugin().sideChainMode, Squamer::external);
    const auto settled = settledGain (in, out);
    EXPECT_NEAR (settled.gain, gainOfDb (-9.0), 2e-4);

    // Listening: the filtered side chain, equal on both channels (1 kHz passes the 20 Hz
    // high-pass at full level, 0.028 rad early).
    h->set ("SC_Listen", 1.0f);
    const auto listened = h->run (tone (4800, 0.05f), &key);
    EXPECT_EQ (listened.left, listened.right);
    EXPECT_NEAR (peakOf (std::vector<float> (listened.left.begin() + 2400, listened.left.end())), 0.39810717f, 1e-3f);

    // With a silent side chain the detector sees nothing: no reduction.
    auto quiet = makeCompressor ({ { "rb:Side_Chain:External", 1.0f }, { "Threshold", -60.0f }, { "Ratio", 20.0f } });
    const auto loud = tone (4800, 0.9f);
    EXPECT_EQ (quiet->run (loud).left, loud.left);
}

TEST (Squamer, DetectorFiltersActOnTheDetectorOnly)
{
    // 100 Hz under a 2 kHz high-pass loses about 52 dB: the detector stays below the knee
    // and the audio passes unfiltered and unreduced.
    auto h = makeCompressor ({ { "Threshold", -20.0f }, { "Ratio", 4.0f }, { "SC_HPF", 2000.0f } });
    const auto in = tone (9600, 0.5f, 100.0);
    EXPECT_EQ (h->run (in).left, in.left);

    auto open = makeCompressor ({ { "Threshold", -20.0f }, { "Ratio", 4.0f }, { "Peak_Hold", 10.0f } });
    const auto reduced = open->run (in);
    EXPECT_LT (settledGain (in, reduced).gain, 0.5);

    // Listening returns the filtered detector while the OUT meter shows the output.
    auto listen = makeCompressor ({ { "SC_Listen", 1.0f }, { "SC_HPF", 2000.0f } });
    const auto heard = listen->run (in);
    EXPECT_LT (peakOf (std::vector<float> (heard.left.begin() + 4800, heard.left.end())), 0.5f * 0.004f);
    EXPECT_NEAR (std::fabs (listen->plugin().meterValues[1].load().left), 0.5f, 1e-3f);
}

// "Bypass" returns the input through the lookahead line, delayed by the reported latency.
TEST (Squamer, BypassReturnsTheDelayedInput)
{
    auto h = makeCompressor ({ { "Threshold", -40.0f }, { "Ratio", 10.0f }, { "Lookahead", 10.0f }, { "Makeup", 12.0f }, { "SC_Listen", 1.0f }, { "Bypass", 1.0f } });
    auto& p = h->plugin();
    p.meterValues[2] = Orvo::Stereo<float> { 1.0f, 1.0f };
    const auto in = tone (4800, 0.7f, 1000.0, -0.5f);
    const auto out = h->run (in);
    EXPECT_EQ (h->processor->getLatencySamples(), 479);
    const auto want = delayed (in, 479);
    EXPECT_EQ (out.left, want.left);
    EXPECT_EQ (out.right, want.right);
    EXPECT_NEAR (p.meterValues[0].load().left, 0.7f, 1e-3f);
    EXPECT_NEAR (p.meterValues[1].load().left, 0.7f, 1e-3f);
    EXPECT_EQ (p.meterValues[2].load().left, 1.0f) << "GR slot not written";
    EXPECT_EQ (p.meterValues[2].load().right, 1.0f);

    // The ring kept filling in bypass: after it the delayed audio continues without a gap.
    h->set ("Bypass", 0.0f);
    h->set ("SC_Listen", 0.0f);
    const auto resumed = h->run (in);
    EXPECT_GT (peakOf (std::vector<float> (resumed.left.begin(), resumed.left.begin() + 479)), 0.1f);
}

TEST (Squamer, NonFiniteFeedbackAndSilenceNeverReachTheAudio)
{
    auto h = makeCompressor ({ { "rb:Side_Chain:Feedback", 1.0f }, { "Knee", 0.0f }, { "Threshold", -60.0f } });
    auto& p = h->plugin();
    p.feedbackDetector = { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    const auto out = h->run (concat (silence (4800), tone (4800, 0.5f)));
    for (size_t k = 0; k < out.left.size(); ++k)
    {
        ASSERT_TRUE (std::isfinite (out.left[k])) << k;
        ASSERT_TRUE (std::isfinite (out.right[k])) << k;
    }
    EXPECT_TRUE (std::isfinite (p.feedbackDetector.left));
    EXPECT_TRUE (std::isfinite (p.feedbackDetector.right));
}

// The block path the processor takes with oversampling off gives the frame path's output,
// meter readings and feedback state to the bit, through every detector, domain and sensor,
// link, listening, bypass and lookahead changes between blocks of odd lengths; with and
// without the host's side-chain samples.
TEST (Squamer, BlockPathMatchesFramePathInEveryMode)
{
    struct Mode
    {
        int domain, sensor, sideChain;
        bool link, listen, softClip, bypass;
        float thresholdDb, lookaheadMs;
    };
    const Mode modes[] = {
        { 0, 0, Squamer::normal, false, false, true, false, -30.0f, 5.0f },
        { 0, 1, Squamer::normal, true, false, true, false, -24.0f, 0.0f },
        { 1, 0, Squamer::normal, false, false, false, false, -40.0f, 2.0f },
        { 1, 1, Squamer::external, false, false, true, false, -30.0f, 0.0f },
        { 0, 0, Squamer::external, true, true, true, false, -20.0f, 3.0f },
        { 0, 0, Squamer::feedback, false, false, true, false, -30.0f, 1.0f },
        { 0, 1, Squamer::normal, false, false, true, true, -30.0f, 5.0f },
    };
    auto frames = std::make_unique<Squamer>(), blocks = std::make_unique<Squamer>();
    for (Squamer* p : { frames.get(), blocks.get() })
    {
        p->prepare (static_cast<float> (rate));
        p->settings.ratio = 6.0f;
        p->settings.attackMs = 1.0f;
        p->makeupDb = 6.0f;
        p->mixPercent = 80.0f;
    }
    auto x = noise (12000, 5);
    for (size_t k = 0; k < x.left.size(); ++k) // a 4 Hz swell across the knee
    {
        const auto swell = static_cast<float> (0.55 + 0.45 * std::sin (6.283185307179586 * 4.0 * static_cast<double> (k) / rate));
        x.left[k] *= swell;
        x.right[k] *= 0.5f * swell;
    }
    const auto key = noise (12000, 9, 0.8f).left;
    std::vector<float> left = x.left, right = x.right;
    const int lengths[] = { 512, 1, 64, 7, 300, 256, 257 };
    size_t start = 0;
    for (int b = 0; start < left.size(); ++b)
    {
        const Mode& m = modes[static_cast<size_t> (b / 2) % std::size (modes)];
        for (Squamer* p : { frames.get(), blocks.get() })
        {
            p->domain = m.domain;
            p->sensorType = m.sensor;
            p->sideChainMode = m.sideChain;
            p->settings.link = m.link;
            p->scListen = m.listen;
            p->softClipOn = m.softClip;
            p->bypass = m.bypass;
            p->settings.thresholdDb = m.thresholdDb;
            p->lookahead.delayMs = m.lookaheadMs;
            p->update();
        }
        // Every third block comes without side-chain samples: the last one stays.
        const float* sc = b % 3 == 2 ? nullptr : key.data() + start;
        const auto n = std::min (left.size() - start, static_cast<size_t> (lengths[b % 7]));
        blocks->processFrames (left.data() + start, right.data() + start, sc, static_cast<int> (n));
        for (size_t k = start; k < start + n; ++k)
        {
            if (sc != nullptr)
                frames->sideChainSample = key[k];
            const auto y = frames->process ({ x.left[k], x.right[k] });
            ASSERT_EQ (left[k], y.left) << "block " << b << ", frame " << k;
            ASSERT_EQ (right[k], y.right) << "block " << b << ", frame " << k;
        }
        EXPECT_EQ (blocks->feedbackDetector.left, frames->feedbackDetector.left) << b;
        EXPECT_EQ (blocks->feedbackDetector.right, frames->feedbackDetector.right) << b;
        EXPECT_EQ (blocks->sideChainSample, frames->sideChainSample) << b;
        frames->publishMeters();
        blocks->publishMeters();
        for (size_t i = 0; i < 3; ++i)
        {
            const auto a = frames->meterValues[i].load(), c = blocks->meterValues[i].load();
            EXPECT_EQ (c.left, a.left) << b << " meter " << i;
            EXPECT_EQ (c.right, a.right) << b << " meter " << i;
        }
        start += n;
    }
}
