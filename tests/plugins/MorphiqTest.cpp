/*
 * Plays tones, impulses and silence through a four-band dynamic equaliser and compares the output,
 * the meters and the inner state with formulas worked out here in double. Each test builds its own
 * harness, sets parameters by their string ids and runs a signal; the new values are applied by
 * that run or by loading a state, so fields are read after one of these. Two references carry most
 * of the tests: the slope of the linear gain computer and the complex response of a band-pass.
 * Tone levels are chosen against the knee's edge, threshold / 3.98: below it a band's gain is
 * exactly 1 and outputs can be compared bit for bit, above it the gain follows from the slope.
 */
#include "plugins/Morphiq/Morphiq.h"
#include "support/ParameterTable.h"
#include "support/ProcessorHarness.h"
#include "support/StereoSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

using namespace OrvoTest;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793;
// Kept as a float because it is compared with the plug-in's float fields by EXPECT_EQ; a double
// 0.707 would not compare equal to the stored value.
constexpr float q0707 = 0.707f;
// The index is the band number used for bands, chains and knob groups alike. The ids take an
// underscore where the displayed name has a space: "Low_Mid" here, "Low Mid" from bandName (1).
const char* const bandIds[] = { "Low", "Low_Mid", "High_Mid", "High" };

using Harness = ProcessorHarness<Morphiq>;

// One parameter change for makeHarness: the full id and the value in the parameter's own unit,
// with 0 and 1 for a toggle.
struct Setting
{
    std::string id;
    float value;
};

// Builds the id of a band's knob: knob (1, "Gain") gives "kg:Low_Mid:Gain". The row builder
// OrvoTest::knob is a different function and is called with its namespace.
std::string knob (int band, const char* name) { return std::string ("kg:") + bandIds[band] + ":" + name; }
// Here the set comes before the band, in the argument list and in the id: toggle ("Solo", 1) gives
// "tg:Solo:Low_Mid".
std::string toggle (const char* set, int band) { return std::string ("tg:") + set + ":" + bandIds[band]; }

// The two choices are separate parameters bound to the same attRelMode field, so both are written
// and exactly one is left on.
void setVariable (Harness& h, bool variable)
{
    h.set ("rb:Att/Rel:Relative", variable ? 0.0f : 1.0f);
    h.set ("rb:Att/Rel:Variable", variable ? 1.0f : 0.0f);
}

// Prepares first and then changes parameters, the mode ahead of the settings, so that Attack and
// Release values in the list are given with variable timing already chosen. Nothing is run here: a
// test that reads derived fields after changing settings has to run a block first.
std::unique_ptr<Harness> makeHarness (const std::vector<Setting>& settings = {}, bool variable = false)
{
    auto h = std::make_unique<Harness>();
    h->prepare (rate);
    if (variable)
        setVariable (*h, true);
    for (const auto& s : settings)
        h->set (s.id, s.value);
    return h;
}

// The linear computer's slope factor for a ratio.
double slopeOf (double ratio)
{
    // Worked for ratio 4: m = 0.7071 - 1 / 18 = 0.6516, m^5 = 0.1174, and (0.7071 - 0.1174) * 0.75
    // = 0.4423. This figure returns in the link, timing and solo tests, which all use ratio 4.
    const double h = 0.70710677;
    // Above a ratio of about 15.7 m turns negative. The exponent 5 is a whole number, so pow stays
    // defined and keeps the sign: ratio 20 gives m = -0.237 and m^5 = -0.00075, which makes the
    // slope slightly larger.
    const double m = h - (ratio - 3.0) / 18.0;
    return (h - std::pow (m, 5.0)) * (1.0 - 1.0 / ratio);
}

// 10^(12 / 20), the knee as a linear factor. Dividing the threshold by it gives the level where
// reduction starts: 0.251 for the default 0 dB, 0.0251 for -20 dB.
constexpr double kneeLin = 3.9810717055; // 12 dB

// amplitude * sin (2 pi f n / rate), the same on both channels unless scaled.
Signal tone (size_t frames, float amplitude, double freqHz, float rightScale = 1.0f)
{
    return stereoTone (frames, amplitude, freqHz, rate, rightScale);
}

// Takes a by value and uses the copy as the sum. The loop runs over a's length, so b and both of
// a's channels must be at least that long.
Signal add (Signal a, const Signal& b)
{
    for (size_t n = 0; n < a.left.size(); ++n)
    {
        a.left[n] += b.left[n];
        a.right[n] += b.right[n];
    }
    return a;
}

// Amplitude of the component at freqHz over the last `frames` frames (whole periods).
double amplitudeAt (const std::vector<float>& y, double freqHz, size_t frames)
{
    // Correlates with a sine and a cosine and takes the length of the pair, so the phase of the
    // output does not matter. Other frequencies, and the component itself, come out cleanly when
    // the window holds whole periods: 9600 frames are 20 periods of 100 Hz and 50 of 250 Hz.
    double s = 0.0, c = 0.0;
    for (size_t n = y.size() - frames; n < y.size(); ++n)
    {
        const double w = 2.0 * pi * freqHz * static_cast<double> (n) / rate;
        s += y[n] * std::sin (w);
        c += y[n] * std::cos (w);
    }
    return 2.0 / static_cast<double> (frames) * std::hypot (s, c);
}

// Response of the RBJ band-pass (0 dB peak) at f for a band at f0 with quality q.
std::complex<double> bandPass (double f0, double q, double f)
{
    // At f = f0 numerator and denominator are equal and the result is exactly 1, with no phase
    // shift. That is why tests at a band's centre can compare samples or ratios directly, without
    // this function.
    const double w0 = 2.0 * pi * f0 / rate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const auto z1 = std::polar (1.0, -2.0 * pi * f / rate);
    return alpha * (1.0 - z1 * z1) / ((1.0 + alpha) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha) * z1 * z1);
}

// Ratios out / in over the last `frames` frames at the samples whose magnitude is at least
// `fraction` of the largest.
struct Ratios
{
    // Start values beyond any expected ratio, so the first sample that qualifies replaces both. If
    // none did, lowest would stay above highest.
    double lowest = 1e9, highest = -1e9;
};

// Dividing sample by sample needs an output in phase with the input, as it is at a band's centre.
// The window must fit in the signal and must not be silent: with a peak of 0 no sample would be
// skipped and the ratio would be 0 / 0.
Ratios ratiosAtPeaks (const std::vector<float>& in, const std::vector<float>& out, size_t frames, double fraction)
{
    float peak = 0.0f;
    for (size_t n = in.size() - frames; n < in.size(); ++n)
        peak = std::max (peak, std::fabs (in[n]));
    Ratios r;
    for (size_t n = in.size() - frames; n < in.size(); ++n)
    {
        // Skips samples near the zero crossings, where a small rounding error in out becomes a
        // large error in the ratio. A fraction of 0.99999 keeps just the crests; 0.5 suits a gain
        // that is constant through the whole period.
        if (std::fabs (in[n]) < fraction * peak)
            continue;
        const double ratio = out[n] / in[n];
        r.lowest = std::min (r.lowest, ratio);
        r.highest = std::max (r.highest, ratio);
    }
    return r;
}

bool knobVisible (const Morphiq& p, int band, Morphiq::GroupKnob k) { return p.knobGroups[static_cast<size_t> (band)].knobs[k].visible; }
} // namespace

// The rows are compared in sequence, so their order is part of what is checked. The harness is not
// prepared: the parameters have to exist as soon as the plug-in is constructed.
TEST (Morphiq, DeclaresItsParametersInOrder)
{
    Harness h;
    auto& p = h.plugin();
    EXPECT_EQ (h.processor->getName(), "Morphiq");
    EXPECT_EQ (h.processor->valueTreeState.state.getType().toString(), "Morphiq");

    const float freqs[] = { 100.0f, 500.0f, 2000.0f, 10000.0f };
    // Kept as two lists because they stand at opposite ends of the table: the knobs run band by
    // band, while the toggles run set by set, with all four Solo before the first Bypass.
    std::vector<ParameterRow> groups, sets;
    for (size_t b = 0; b < 4; ++b)
    {
        const int band = static_cast<int> (b);
        auto& eq = p.bands[b];
        auto& c = p.chains[b];
        groups.insert (groups.end(), {
                                         OrvoTest::knob (knob (band, "Gain"), " dB", -20, 20, 0, &eq.gainDb),
                                         OrvoTest::knob (knob (band, "Freq"), " Hz", 20, 20000, freqs[b], &eq.freqHz, 2000),
                                         OrvoTest::knob (knob (band, "Q"), "", 0.5f, 10, q0707, &eq.q, 1),
                                         OrvoTest::knob (knob (band, "Thresh"), " dB", -60, 0, 0, &c.thresholdDb),
                                         OrvoTest::knob (knob (band, "Ratio"), "", 1, 20, 2, &c.ratio, 2),
                                         OrvoTest::knob (knob (band, "Attack"), " ms", 0.01f, 200, 0.1f, &c.attackMs, 5, false, false),
                                         OrvoTest::knob (knob (band, "Release"), " ms", 0.1f, 800, 100, &c.releaseMs, 100, false, false),
                                     });
    }
    // Solo and Bypass are arrays of the plug-in, so one loop can step a pointer through each. Link
    // is a field inside each chain and needs its own loop below.
    for (const auto& [set, targets] : { std::pair { "Solo", p.solo.data() }, std::pair { "Bypass", p.bandBypass.data() } })
        for (int b = 0; b < 4; ++b)
            sets.push_back (OrvoTest::toggle (toggle (set, b), false, targets + b));
    for (int b = 0; b < 4; ++b)
        sets.push_back (OrvoTest::toggle (toggle ("Link", b), false, &p.chains[static_cast<size_t> (b)].link));

    const std::vector<ParameterRow> own {
        OrvoTest::knob ("Relative_Att", "", 0.25f, 4, 0.25f, &p.relativeAttack, 1),
        OrvoTest::knob ("Relative_Rel", "", 1, 16, 4, &p.relativeRelease, 4),
        OrvoTest::toggle ("Bypass", false, &p.bypass),
    };
    // Both rows point at the one field attRelMode. Their defaults, on and off, make relative
    // timing the initial mode.
    const std::vector<ParameterRow> switches {
        OrvoTest::toggle ("rb:Att/Rel:Relative", true, &p.attRelMode),
        OrvoTest::toggle ("rb:Att/Rel:Variable", false, &p.attRelMode),
    };
    expectParameterTable (*h.processor, rows ({ groups, own, frameworkRows(), switches, sets }));
    EXPECT_EQ (std::string (Morphiq::bandName (1)), "Low Mid");
    EXPECT_TRUE (p.gridKnobs.empty()) << "the two relative times in the row";
}

// Reads the bands before and after prepare, because prepare is what turns each one from a bell
// into a band-pass.
TEST (Morphiq, KnobsMetersAndBands)
{
    Harness h;
    auto& p = h.plugin();

    for (size_t b = 0; b < 4; ++b)
    {
        // Before the first prepare a band is a 0 dB bell; the chains keep their own constants.
        EXPECT_EQ (p.bands[b].type, Orvo::Biquad::Bell);
        EXPECT_EQ (p.bands[b].q, q0707);
        EXPECT_EQ (p.chains[b].kneeDb, 12.0f);
        EXPECT_EQ (p.chains[b].sensorReleaseMs, 20.0f);
        EXPECT_EQ (p.chains[b].sensorHoldMs, 0.0f);
    }

    const MeterRow meters[] = {
        { "IN", false, false, true },
        { "OUT", false, true, true },
        { "Low", true, false, false },
        { "Low Mid", true, false, false },
        { "High Mid", true, false, false },
        { "High", true, false, false },
    };
    expectMeters (p.meters, meters);
    EXPECT_EQ (p.uiSpec.gridMaxRows, 8);
    EXPECT_EQ (p.uiSpec.gridMaxColumns, 4);
    EXPECT_EQ (p.uiSpec.fontHeight, 14.0f);
    EXPECT_EQ (p.uiSpec.knobHeight, 140.0f);
    EXPECT_EQ (p.uiSpec.meterSegments, 24);
    EXPECT_EQ (p.latencySamples, 0u);

    h.prepare (rate);
    for (const auto& band : p.bands)
        EXPECT_EQ (band.type, Orvo::Biquad::Bandpass);
}

// At the default settings (threshold 0 dB, knee edge -12 dBFS) nothing a band passes below
// the knee's edge changes the audio: every gain is exactly 1 and so is every band gain.
TEST (Morphiq, QuietAudioPassesBitForBitAtTheDefaults)
{
    // Even if all four peaks met, their sum is 0.06 + 0.06 + 0.05 + 0.05 = 0.22, under the knee's
    // edge of 0.251 at threshold 0 dB. The bands are therefore active but have nothing to do,
    // which is what allows EXPECT_EQ on whole buffers.
    auto h = makeHarness();
    const auto in = add (add (tone (24000, 0.06f, 100.0, -1.0f), tone (24000, 0.06f, 500.0)),
                         add (tone (24000, 0.05f, 2000.0, 0.5f), tone (24000, 0.05f, 10000.0)));
    const auto out = h->run (in);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);
}

// A tone at a band's centre passes its band-pass unchanged in amplitude and phase, so the
// output is the tone times G g. Fast attack and slow release hold the gain at its value for
// the tone's peak A: g = 1 / (1 + slope A / threshold). Ratios read at the peaks.
TEST (Morphiq, EachBandSettlesAtItsGainAboveThreshold)
{
    // The gain is expected from the tone's amplitude alone, without gainDb: the side chain
    // measures the band before its boost or cut. The first case stands at 0.4 / 0.1 = 4 times the
    // threshold, so g = 1 / (1 + 0.4423 * 4) = 0.361.
    struct Case
    {
        int band;
        double freqHz;
        float amplitude, thresholdDb, ratio, gainDb;
    };
    const Case cases[] = {
        { 0, 100.0, 0.4f, -20.0f, 4.0f, 0.0f },
        { 1, 500.0, 0.3f, -12.0f, 10.0f, 6.0f },
        { 2, 2000.0, 0.5f, -30.0f, 2.0f, -6.0f },
        { 3, 12000.0, 0.25f, -20.0f, 20.0f, 0.0f },
        { 3, 12000.0, 0.2f, -18.0f, 3.0f, 12.0f }, // boost, still pulled down
    };
    for (const auto& c : cases)
    {
        // Variable timing is needed for these times, since relative timing would derive them from
        // the band frequency. By exp (-2200 / (ms * rate)) 0.01 ms gives 0.010 and 800 ms gives
        // 0.99994 per frame: the gain drops to its value at a crest almost at once and barely
        // recovers before the next one.
        auto h = makeHarness ({ { knob (c.band, "Thresh"), c.thresholdDb }, { knob (c.band, "Ratio"), c.ratio }, { knob (c.band, "Gain"), c.gainDb }, { knob (c.band, "Attack"), 0.01f }, { knob (c.band, "Release"), 800.0f } },
                              true);
        if (c.band == 3)
            h->set (knob (3, "Freq"), static_cast<float> (c.freqHz)); // 4 frames per period: peaks on samples
        // The right channel is inverted. Its ratio to its own input is still positive, while a
        // sample taken from the left channel would give a negative one.
        const auto in = tone (48000, c.amplitude, c.freqHz, -1.0f);
        const auto out = h->run (in);

        // How far the crest lies above the threshold, as a linear ratio, times the slope. The form
        // holds from the threshold upward; below it the knee test uses slope / knee instead.
        const double cPeak = slopeOf (c.ratio) * c.amplitude / gainOfDb (c.thresholdDb);
        const double expected = gainOfDb (c.gainDb) / (1.0 + cPeak);
        for (const auto* ch : { &out.left, &out.right })
        {
            const auto& x = ch == &out.left ? in.left : in.right;
            const auto r = ratiosAtPeaks (x, *ch, 4800, 0.99999);
            EXPECT_NEAR (r.lowest, expected, 5e-4 * expected) << "band " << c.band << " ratio " << c.ratio;
            EXPECT_NEAR (r.highest, expected, 5e-4 * expected) << "band " << c.band << " ratio " << c.ratio;
            EXPECT_GE (r.lowest, expected * (1.0 - 1e-5)) << "the gain never goes below its settled value";
        }
        // The first two meters are IN and OUT, so band b has meter 2 + b.
        const auto meter = h->plugin().meterValues[static_cast<size_t> (2 + c.band)].load();
        EXPECT_NEAR (meter.left, 1.0 / (1.0 + cPeak), 2e-3) << "band " << c.band;
    }
}

// Below the threshold the linear computer is a step: nothing below threshold / knee, the
// constant slope / knee between there and the threshold, whatever the level or the timing.
TEST (Morphiq, BelowThresholdTheKneeSetsTheGain)
{
    const double freqs[] = { 100.0, 500.0, 2000.0, 10000.0 };
    for (int band = 0; band < 4; ++band)
    {
        // Two ratios show that the constant gain in the knee depends on the ratio and not on the
        // level: ratio 2 gives 1 / (1 + 0.2245 / 3.981) = 0.947.
        for (const float ratio : { 2.0f, 8.0f })
        {
            // 0.02 lies below the knee's edge 0.1 / 3.98 = 0.0251.
            auto quiet = makeHarness ({ { knob (band, "Thresh"), -20.0f }, { knob (band, "Ratio"), ratio } });
            const auto inQuiet = tone (24000, 0.02f, freqs[band]);
            const auto outQuiet = quiet->run (inQuiet);
            EXPECT_EQ (outQuiet.left, inQuiet.left) << "band " << band;
            EXPECT_EQ (outQuiet.right, inQuiet.right) << "band " << band;

            // 0.06: its envelope stays between the edge and the threshold.
            auto knee = makeHarness ({ { knob (band, "Thresh"), -20.0f }, { knob (band, "Ratio"), ratio } });
            const auto in = tone (48000, 0.06f, freqs[band]);
            const auto out = knee->run (in);
            const double expected = 1.0 / (1.0 + slopeOf (ratio) / kneeLin);
            // Half the peak is enough here: the gain does not move within a period, so the ratio
            // is the same at every sample and the tolerance can be as tight as 1e-5.
            const auto r = ratiosAtPeaks (in.left, out.left, 4800, 0.5);
            EXPECT_NEAR (r.lowest, expected, 1e-5) << "band " << band << " ratio " << ratio;
            EXPECT_NEAR (r.highest, expected, 1e-5) << "band " << band << " ratio " << ratio;
        }
    }
}

// The left channel stands at 4 times the threshold and settles at 0.361. Unlinked, the right one
// keeps a gain of exactly 1; linked, it must take the left one's 0.361 although its own level asks
// for no reduction.
TEST (Morphiq, LinkGivesBothChannelsTheSmallerGain)
{
    // The right channel alone stays below the knee's edge (0.02 < 0.0251).
    for (const float link : { 0.0f, 1.0f })
    {
        auto h = makeHarness ({ { knob (1, "Thresh"), -20.0f }, { knob (1, "Ratio"), 4.0f }, { knob (1, "Attack"), 0.01f }, { knob (1, "Release"), 800.0f }, { toggle ("Link", 1), link } },
                              true);
        const auto in = tone (48000, 0.4f, 500.0, 0.05f);
        const auto out = h->run (in);
        const double left = 1.0 / (1.0 + slopeOf (4.0) * 4.0);
        const auto rl = ratiosAtPeaks (in.left, out.left, 4800, 0.99999);
        const auto rr = ratiosAtPeaks (in.right, out.right, 4800, 0.99999);
        EXPECT_NEAR (rl.lowest, left, 5e-4 * left);
        if (link != 0.0f)
        {
            EXPECT_NEAR (rr.lowest, left, 5e-4 * left);
            EXPECT_NEAR (rr.highest, left, 5e-4 * left);
        }
        else
        {
            EXPECT_EQ (out.right, in.right) << "unlinked, the quiet channel is untouched";
        }
    }
}

// "Relative": attack and release are the given numbers of periods of the band frequency;
// "Variable": the knobs' times. The chain's state then approaches its target by the
// coefficient exp(-2200 / (ms * rate)) per frame: toward slope / knee when a tone in the
// knee starts, toward 0 when the envelope falls below the knee's edge.
TEST (Morphiq, RelativeAndVariableTiming)
{
    // In relative mode the expected times are periods * 1000 / frequency: 0.25 periods of 100 Hz
    // are 2.5 ms and 4 periods are 40 ms. Rows with audio false stop after these derived times.
    struct Case
    {
        const char* what;
        bool variable;
        int band;
        float freqHz, relAtt, relRel, attackMs, releaseMs;
        double expectedAttackMs, expectedReleaseMs;
        bool audio;
    };
    const Case cases[] = {
        { "relative, defaults, 100 Hz", false, 0, 100.0f, 0.25f, 4.0f, 0, 0, 2.5, 40.0, false },
        { "relative, defaults, 500 Hz", false, 1, 500.0f, 0.25f, 4.0f, 0, 0, 0.5, 8.0, true },
        { "relative, defaults, 10 kHz", false, 3, 10000.0f, 0.25f, 4.0f, 0, 0, 0.025, 0.4, true },
        { "relative, 1 and 16 periods, 2 kHz", false, 2, 2000.0f, 1.0f, 16.0f, 0, 0, 0.5, 8.0, true },
        { "relative, moved band, 1 kHz", false, 1, 1000.0f, 2.0f, 10.0f, 0, 0, 2.0, 10.0, true },
        { "relative, attack slower than release", false, 2, 2000.0f, 4.0f, 1.0f, 0, 0, 2.0, 0.5, true },
        { "variable, 500 Hz", true, 1, 500.0f, 0.25f, 4.0f, 1.0f, 50.0f, 1.0, 50.0, true },
        { "variable, 2 kHz", true, 2, 2000.0f, 0.25f, 4.0f, 0.2f, 20.0f, 0.2, 20.0, true },
    };
    // The target of the state for any envelope inside the knee: 0.4423 / 3.981 = 0.111.
    const double K = slopeOf (4.0) / kneeLin;
    for (const auto& c : cases)
    {
        std::vector<Setting> settings { { knob (c.band, "Thresh"), -20.0f }, { knob (c.band, "Ratio"), 4.0f }, { knob (c.band, "Freq"), c.freqHz }, { "Relative_Att", c.relAtt }, { "Relative_Rel", c.relRel } };
        if (c.variable)
        {
            settings.push_back ({ knob (c.band, "Attack"), c.attackMs });
            settings.push_back ({ knob (c.band, "Release"), c.releaseMs });
        }
        auto h = makeHarness (settings, c.variable);
        auto& p = h->plugin();
        // Applies the settings so that the derived times can be read. Being silent, it also leaves
        // the chain's state at 0, where the attack has to start.
        h->run (silence (512));
        const auto& chain = p.chains[static_cast<size_t> (c.band)];
        EXPECT_NEAR (chain.attackMs, c.expectedAttackMs, 1e-6 * c.expectedAttackMs) << c.what;
        EXPECT_NEAR (chain.releaseMs, c.expectedReleaseMs, 1e-6 * c.expectedReleaseMs) << c.what;
        if (! c.audio)
            continue;

        const double ka = std::exp (-2200.0 / (c.expectedAttackMs * rate));
        // The release is never faster than the attack. With an attack of 2 ms and a release of 0.5
        // ms the coefficients are 0.977 and 0.912, and the state falls by the slower 0.977.
        const double kr = std::max (ka, std::exp (-2200.0 / (c.expectedReleaseMs * rate)));
        const auto in = tone (48000 + 1440, 0.06f, c.freqHz);
        // Feeds one frame per run so the chain's state can be read after each. It continues from
        // whatever the harness played before, so the calls must follow each other in signal order.
        auto record = [&] (size_t from, size_t frames, const Signal& s)
        {
            std::vector<double> states;
            for (size_t n = from; n < from + frames; ++n)
            {
                h->run ({ { s.left[n] }, { s.right[n] } }, nullptr, 1);
                states.push_back (chain.stateLeft);
            }
            return states;
        };

        // Attack: from 0 the first step is (1 - ka) K, then the distance shrinks by ka.
        const auto attack = record (0, 960, in);
        // Finds the frame where the envelope first passes the knee's edge; the state stays at 0
        // until then. As the target jumps to K at once, the first step is already known: for 0.5
        // ms, (1 - 0.912) * 0.111 = 0.0097.
        const auto first = static_cast<size_t> (std::find_if (attack.begin(), attack.end(), [] (double s)
                                                              { return s > 0.0; })
                                                - attack.begin());
        ASSERT_LT (first, attack.size()) << c.what;
        EXPECT_NEAR (attack[first], (1.0 - ka) * K, 1e-4 * K) << c.what;
        for (size_t n = first + 1; n < first + 4; ++n)
            EXPECT_NEAR ((K - attack[n]) / (K - attack[n - 1]), ka, 2e-3) << c.what << " frame " << n;

        // Settled at K, then silence: the state holds while the envelope stays in the knee
        // and then falls by kr per frame.
        h->run ({ { in.left.begin() + 960, in.left.end() }, { in.right.begin() + 960, in.right.end() } });
        EXPECT_NEAR (chain.stateLeft, K, 1e-5 * K) << c.what;
        const auto quiet = silence (1440);
        const auto release = record (0, 1440, quiet);
        // Starts at 1 because each state is compared with the one before. The slack of 1e-5 passes
        // over rounding while the state holds, yet is far below the slowest real fall: a 50 ms
        // release loses about 9e-4 per frame.
        size_t start = 1;
        while (start < release.size() && release[start] >= release[start - 1] * (1.0 - 1e-5))
            ++start;
        ASSERT_LT (start + 4, release.size()) << c.what;
        EXPECT_NEAR (release[start - 1], K, 1e-5 * K) << c.what;
        for (size_t n = start; n < start + 4; ++n)
            EXPECT_NEAR (release[n] / release[n - 1], kr, 1e-4) << c.what << " frame " << n;
    }
}

TEST (Morphiq, AttRelChoiceShowsItsKnobsAndKeepsTheTimes)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    // The two relative knobs and the bands' attack and release knobs are shown in opposite modes.
    // The gain knob is the control: it has to stay visible in both.
    auto check = [&] (bool variable)
    {
        EXPECT_EQ (static_cast<bool> (p.rowKnobs[0].visible), ! variable);
        EXPECT_EQ (static_cast<bool> (p.rowKnobs[1].visible), ! variable);
        for (int b = 0; b < 4; ++b)
        {
            EXPECT_EQ (knobVisible (p, b, Morphiq::attackKnob), variable) << b;
            EXPECT_EQ (knobVisible (p, b, Morphiq::releaseKnob), variable) << b;
            EXPECT_TRUE (knobVisible (p, b, Morphiq::gainKnob)) << b;
        }
    };
    check (false);

    // Cleared first, so that a true value afterwards can come from nothing but the mode change.
    p.uiDirty = false;
    setVariable (*h, true);
    h->run (silence (16));
    EXPECT_EQ (p.attRelMode, Morphiq::variable);
    check (true);
    EXPECT_TRUE (p.uiDirty.load());
    // Switching keeps the times the relative mode computed until the knobs move.
    EXPECT_NEAR (p.chains[0].attackMs, 2.5f, 1e-5f);
    EXPECT_NEAR (p.chains[3].releaseMs, 0.4f, 1e-6f);
    // Moves one knob of each kind. The first band takes its new 7 ms, while the second keeps 0.5
    // ms, a quarter period of 500 Hz, although the relative attack now says 2 periods.
    h->set (knob (0, "Attack"), 7.0f);
    h->set ("Relative_Att", 2.0f);
    h->run (silence (16));
    EXPECT_NEAR (p.chains[0].attackMs, 7.0f, 1e-6f);
    EXPECT_NEAR (p.chains[1].attackMs, 0.5f, 1e-6f) << "the relative knob no longer acts";

    p.uiDirty = false;
    // Back in relative mode the times are derived again at once. The 2 periods set while that knob
    // had no effect now count, and 20 ms replaces the 7 ms of the first band's own knob.
    setVariable (*h, false);
    h->run (silence (16));
    check (false);
    EXPECT_TRUE (p.uiDirty.load());
    EXPECT_NEAR (p.chains[0].attackMs, 20.0f, 1e-5f) << "two periods of 100 Hz";
}

// With every gain at 1 the bands form a parallel equaliser:
// H(f) = 1 + sum over bands of (10^(Gain/20) - 1) BP(f).
TEST (Morphiq, StaticResponseIsTheParallelEqualiser)
{
    struct Case
    {
        const char* what;
        float gainDb[4];
        double freqHz;
    };
    const Case cases[] = {
        { "Low Mid +20 dB at its centre", { 0, 20, 0, 0 }, 500.0 },
        { "Low Mid +20 dB, an octave up", { 0, 20, 0, 0 }, 1000.0 },
        { "Low Mid +20 dB, an octave down", { 0, 20, 0, 0 }, 250.0 },
        { "High -20 dB at its centre", { 0, 0, 0, -20 }, 12000.0 },
        { "High -20 dB, below", { 0, 0, 0, -20 }, 6000.0 },
        { "Low +6, High Mid -9 between them", { 6, 0, -9, 0 }, 1000.0 },
        { "all four moved", { -3, 4, 8, -12 }, 3000.0 },
        { "Low -20 dB at its centre", { -20, 0, 0, 0 }, 100.0 },
    };
    const double f0[] = { 100.0, 500.0, 2000.0, 12000.0 };
    for (const auto& c : cases)
    {
        std::vector<Setting> settings { { knob (3, "Freq"), 12000.0f } };
        for (int b = 0; b < 4; ++b)
            settings.push_back ({ knob (b, "Gain"), c.gainDb[b] });
        auto h = makeHarness (settings);
        // An amplitude of 0.2 stays below the default knee edge of 0.251, so no band compresses
        // and only the static gains shape the result. The right channel has half the level, hence
        // the division by 0.1 further down.
        const auto in = tone (48000, 0.2f, c.freqHz, -0.5f);
        const auto out = h->run (in);
        // Starts from 1 for the direct signal; each band adds its gain minus 1, so a band at 0 dB
        // adds nothing. For +20 dB at the centre this is 1 + 9 * 1 = 10.
        std::complex<double> response = 1.0;
        for (int b = 0; b < 4; ++b)
            response += (gainOfDb (c.gainDb[b]) - 1.0) * bandPass (f0[b], q0707, c.freqHz);
        EXPECT_NEAR (amplitudeAt (out.left, c.freqHz, 9600) / 0.2, std::abs (response), 1e-4 * std::abs (response)) << c.what;
        EXPECT_NEAR (amplitudeAt (out.right, c.freqHz, 9600) / 0.1, std::abs (response), 1e-4 * std::abs (response)) << c.what;
    }

    // At a band's centre the boosted tone keeps its phase: the output is the tone times 10.
    auto h = makeHarness ({ { knob (1, "Gain"), 20.0f } });
    const auto in = tone (48000, 0.05f, 500.0);
    const auto out = h->run (in);
    // Compares the last 9600 frames, after the filters have settled, sample by sample; unlike the
    // amplitudes above this would also show a shift in phase.
    for (size_t n = 38400; n < 48000; ++n)
        ASSERT_NEAR (out.left[n], 10.0 * in.left[n], 1e-5) << n;
}

// A bypassed band neither boosts, cuts nor compresses; its meter still shows its gain.
TEST (Morphiq, BypassedBandsPassTheAudio)
{
    const double freqs[] = { 100.0, 500.0, 2000.0, 10000.0 };
    for (int band = 0; band < 4; ++band)
    {
        // Boost and heavy compression are both set, so either one leaking past the bypass would
        // change the output. At the tone's peak, 20 times the threshold, the gain formula gives 1
        // / (1 + 0.633 * 20) = 0.07, well under the 0.5 asked of the meter.
        auto h = makeHarness ({ { knob (band, "Gain"), 12.0f }, { knob (band, "Thresh"), -40.0f }, { knob (band, "Ratio"), 10.0f }, { toggle ("Bypass", band), 1.0f } });
        const auto in = tone (24000, 0.2f, freqs[band], -0.5f);
        const auto out = h->run (in);
        EXPECT_EQ (out.left, in.left) << band;
        EXPECT_EQ (out.right, in.right) << band;
        EXPECT_LT (h->plugin().meterValues[static_cast<size_t> (2 + band)].load().left, 0.5f) << band;

        // The counter-check: with the bypass off, the same settings on the same harness must
        // change the audio, so the equality above was not due to an idle band.
        h->set (toggle ("Bypass", band), 0.0f);
        const auto active = h->run (in);
        EXPECT_NE (active.left, in.left) << band;
    }
}

// Solo: only soloed bands are heard, as band-pass times gain and band gain; a soloed band
// that is also bypassed is heard as its plain band-pass.
TEST (Morphiq, SoloHearsTheSoloedBandsOnly)
{
    struct Case
    {
        const char* what;
        bool solo[4];
        bool bypass[4];
        double freqHz;
    };
    const Case cases[] = {
        { "Low Mid at its centre", { 0, 1, 0, 0 }, { 0, 0, 0, 0 }, 500.0 },
        { "Low Mid at 2 kHz", { 0, 1, 0, 0 }, { 0, 0, 0, 0 }, 2000.0 },
        { "Low Mid bypassed: plain band-pass", { 0, 1, 0, 0 }, { 0, 1, 0, 0 }, 1000.0 },
        { "High only at 1 kHz", { 0, 0, 0, 1 }, { 0, 0, 0, 0 }, 1000.0 },
        { "Low and High Mid", { 1, 0, 1, 0 }, { 0, 0, 0, 0 }, 500.0 },
        { "Low soloed, High Mid bypassed unsoloed", { 1, 0, 0, 0 }, { 0, 0, 1, 0 }, 250.0 },
    };
    const double f0[] = { 100.0, 500.0, 2000.0, 10000.0 };
    const float gainDb[] = { 6.0f, 6.0f, -6.0f, 3.0f };
    for (const auto& c : cases)
    {
        std::vector<Setting> settings;
        for (int b = 0; b < 4; ++b)
        {
            settings.push_back ({ knob (b, "Gain"), gainDb[b] });
            settings.push_back ({ toggle ("Solo", b), c.solo[b] ? 1.0f : 0.0f });
            settings.push_back ({ toggle ("Bypass", b), c.bypass[b] ? 1.0f : 0.0f });
        }
        auto h = makeHarness (settings);
        // Again below the default knee edge, so the soloed bands are heard with their static gain
        // alone.
        const auto in = tone (48000, 0.2f, c.freqHz);
        const auto out = h->run (in);
        EXPECT_TRUE (h->plugin().anySolo);
        // Starts from 0, not 1: with a solo on, the direct signal is not heard, and the output is
        // the plain sum of the soloed bands.
        std::complex<double> response = 0.0;
        for (int b = 0; b < 4; ++b)
            if (c.solo[b])
                response += (c.bypass[b] ? 1.0 : gainOfDb (gainDb[b])) * bandPass (f0[b], q0707, c.freqHz);
        EXPECT_NEAR (amplitudeAt (out.left, c.freqHz, 9600) / 0.2, std::abs (response), 1e-4 * std::abs (response) + 1e-6) << c.what;
    }

    // Soloed with compression: the band's tone times g and its band gain. The silent bands'
    // side chains still run: a loud low tone moves the Low meter while only High is heard.
    auto h = makeHarness ({ { knob (3, "Freq"), 12000.0f }, { knob (3, "Thresh"), -20.0f }, { knob (3, "Ratio"), 4.0f }, { knob (3, "Attack"), 0.01f }, { knob (3, "Release"), 800.0f }, { knob (3, "Gain"), 6.0f }, { knob (0, "Thresh"), -40.0f }, { toggle ("Solo", 3), 1.0f } },
                          true);
    const auto in = tone (48000, 0.3f, 12000.0);
    // The Low threshold of -40 dB is an amplitude of 0.01, the low tone's own peak. At the default
    // ratio 2 the formula gives 1 / (1 + 0.2245) = 0.82, below the 0.9 asked of the Low meter.
    const auto out = h->run (add (in, tone (48000, 0.01f, 100.0)));
    // The high tone stands at 0.3 / 0.1 = 3 times its threshold: 1.995 / (1 + 0.4423 * 3) = 0.857.
    const double expected = gainOfDb (6.0) / (1.0 + slopeOf (4.0) * 3.0);
    // The ratio is taken against the high tone alone. What the High band still passes of the low
    // tone is part of the error, which is why the tolerance is wider than in the single-tone
    // tests.
    const auto r = ratiosAtPeaks (in.left, out.left, 4800, 0.99999);
    EXPECT_NEAR (r.lowest, expected, 2e-3 * expected);
    EXPECT_NEAR (r.highest, expected, 2e-3 * expected);
    EXPECT_LT (h->plugin().meterValues[2].load().left, 0.9f);

    // The same band also bypassed: the plain band-pass, neither compressed nor boosted,
    // while its side chain keeps reducing on its meter.
    h->set (toggle ("Bypass", 3), 1.0f);
    // Sets the meter back to a gain of 1, so the reduction read below, 1 / (1 + 1.327) = 0.43,
    // must come from the run with the band bypassed.
    h->plugin().meterValues[5] = Orvo::Stereo<float> { 1.0f, 1.0f };
    const auto plain = h->run (add (in, tone (48000, 0.01f, 100.0)));
    const auto rp = ratiosAtPeaks (in.left, plain.left, 4800, 0.99999);
    EXPECT_NEAR (rp.lowest, 1.0, 2e-3);
    EXPECT_NEAR (rp.highest, 1.0, 2e-3);
    EXPECT_NEAR (h->plugin().meterValues[5].load().left, 1.0 / (1.0 + slopeOf (4.0) * 3.0), 2e-3);
}

TEST (Morphiq, BypassReturnsTheInput)
{
    // Boost, compression and a solo of another band are all set, and each of them would alter the
    // tone; the main bypass has to win over all three.
    auto h = makeHarness ({ { knob (1, "Gain"), 12.0f }, { knob (1, "Thresh"), -40.0f }, { knob (1, "Ratio"), 10.0f }, { toggle ("Solo", 2), 1.0f }, { "Bypass", 1.0f } });
    auto& p = h->plugin();
    for (size_t i = 2; i < 6; ++i)
        p.meterValues[i] = Orvo::Stereo<float> { 2.0f, 2.0f }; // any gain written would replace it
    const auto in = tone (4800, 0.7f, 500.0, -0.5f);
    const auto out = h->run (in);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);
    EXPECT_NEAR (p.meterValues[0].load().left, 0.7f, 1e-3f);
    EXPECT_NEAR (p.meterValues[1].load().left, 0.7f, 1e-3f);
    for (size_t i = 2; i < 6; ++i)
        EXPECT_EQ (p.meterValues[i].load().left, 2.0f) << "band meter " << i << " not written";

    // With the bypass off every band meter must be written again: the marks of 2 lie above any
    // gain the chains can give, so a value of at most 1 shows that they were replaced.
    h->set ("Bypass", 0.0f);
    h->run (in);
    for (size_t i = 2; i < 6; ++i)
        EXPECT_LE (p.meterValues[i].load().left, 1.0f) << i;
}

// No delay of its own: nothing reported without oversampling, the oversampler's 22 frames
// with it; an impulse comes out where it went in.
TEST (Morphiq, Latency)
{
    struct Case
    {
        float oversampling;
        int reported;
    };
    for (const auto& c : { Case { 0, 0 }, Case { 1, 22 }, Case { 2, 22 }, Case { 3, 22 } })
    {
        auto h = makeHarness ({ { "Oversampling", c.oversampling } });
        auto in = silence (1024);
        // The impulse stays under the knee's edge, so it is not compressed, and with the gains at
        // 0 dB it must come back bit for bit when oversampling is off.
        in.left[100] = 0.2f;
        in.right[100] = -0.2f;
        const auto out = h->run (in);
        EXPECT_EQ (h->plugin().latencySamples, 0u);
        // The raw number can be below 0 when a plug-in has no delay, so it is clamped before the
        // comparison.
        EXPECT_EQ (std::max (0, h->processor->getLatencySamples()), c.reported) << c.oversampling;
        if (c.oversampling == 0)
        {
            EXPECT_EQ (out.left, in.left);
            EXPECT_EQ (out.right, in.right);
        }
        else
        {
            // The oversampling filters spread the impulse over several frames, so its largest
            // magnitude is located and allowed to lie one frame off.
            const auto peak = std::max_element (out.left.begin(), out.left.end(), [] (float a, float b)
                                                { return std::fabs (a) < std::fabs (b); });
            EXPECT_NEAR (static_cast<int> (peak - out.left.begin()) - 100, c.reported, 1) << c.oversampling;
        }
    }
}

TEST (Morphiq, StateRoundTrip)
{
    // Touches each kind of parameter at least once and spreads the changes over the bands, so a
    // value restored to the wrong band would be noticed.
    const std::vector<Setting> settings {
        { knob (0, "Gain"), -7.5f },
        { knob (1, "Freq"), 750.0f },
        { knob (2, "Q"), 2.5f },
        { knob (3, "Thresh"), -33.0f },
        { knob (1, "Ratio"), 6.0f },
        { knob (2, "Attack"), 12.0f },
        { knob (2, "Release"), 250.0f },
        { "Relative_Rel", 9.0f },
        { toggle ("Solo", 2), 1.0f },
        { toggle ("Bypass", 0), 1.0f },
        { toggle ("Link", 3), 1.0f },
    };
    // Variable timing is part of the saved state: in relative mode the 12 ms and 250 ms below
    // would be replaced by times derived from the band frequency.
    auto a = makeHarness (settings, true);
    a->run (silence (16));
    const auto block = a->saveState();

    // Starts at the defaults and in relative mode, so each value checked below must come from the
    // block. No audio is run before the checks: loading alone has to update derived values such as
    // anySolo, bandGain and the visible knobs.
    auto b = makeHarness();
    b->loadState (block);
    auto& p = b->plugin();
    EXPECT_EQ (p.bands[0].gainDb, -7.5f);
    EXPECT_EQ (p.bands[1].freqHz, 750.0f);
    EXPECT_EQ (p.bands[2].q, 2.5f);
    EXPECT_EQ (p.chains[3].thresholdDb, -33.0f);
    EXPECT_EQ (p.chains[1].ratio, 6.0f);
    EXPECT_EQ (p.chains[2].attackMs, 12.0f);
    EXPECT_EQ (p.chains[2].releaseMs, 250.0f);
    EXPECT_EQ (p.relativeRelease, 9.0f);
    EXPECT_EQ (p.attRelMode, Morphiq::variable);
    EXPECT_TRUE (p.solo[2]);
    EXPECT_TRUE (p.anySolo);
    EXPECT_TRUE (p.bandBypass[0]);
    EXPECT_TRUE (p.chains[3].link);
    EXPECT_FALSE (p.chains[0].link);
    EXPECT_FALSE (p.bypass);
    // The derived linear gain: 10^(-7.5 / 20) = 0.4217.
    EXPECT_NEAR (p.bandGain[0], gainOfDb (-7.5), 1e-6);
    EXPECT_TRUE (knobVisible (p, 2, Morphiq::attackKnob));

    // Both from the same block: the untouched qualities are the parameters' 0.71 in both.
    a->loadState (block);
    // The first harness has played nothing but silence, so both start without any earlier signal
    // in their filters and can be compared bit for bit.
    const auto in = add (tone (9600, 0.3f, 2000.0), tone (9600, 0.2f, 750.0, -1.0f));
    const auto outA = a->run (in);
    const auto outB = b->run (in);
    EXPECT_EQ (outA.left, outB.left);
    EXPECT_EQ (outA.right, outB.right);
}
