#include "plugins/Cantoro/Cantoro.h"
#include "support/OnePoles.h"
#include "support/ParameterTable.h"
#include "support/PluginFixtures.h"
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

using Harness = ProcessorHarness<Cantoro>;

std::unique_ptr<Harness> makeHarness()
{
    auto h = std::make_unique<Harness>();
    h->prepare (rate, 512);
    return h;
}

Signal sine (size_t frames, double freq, float amplitude)
{
    auto s = constant (frames, 0.0f, 0.0f);
    for (size_t n = 0; n < frames; ++n)
        s.left[n] = s.right[n] = amplitude * static_cast<float> (std::sin (2.0 * pi * freq * static_cast<double> (n) / rate));
    return s;
}

// A deterministic broadband test signal in [-0.5, 0.5), different on the two channels.
Signal broadbandNoise (size_t frames)
{
    auto [left, right] = lcgNoise (frames, 12345u, 0.5f);
    return { std::move (left), std::move (right) };
}

// The wet path's backward-difference one-poles at f.
std::complex<double> highPassResponse (double fc, double f) { return onePoleHighPassResponse (fc, f, rate); }
std::complex<double> lowPassResponse (double fc, double f) { return onePoleLowPassResponse (fc, f, rate); }

// Impulse response of the two filters in series, from their difference equations.
std::vector<double> filterImpulseResponse (double hpf, double lpf, size_t frames)
{
    const double aH = onePoleHighPassCoefficient (hpf, rate);
    const double aL = onePoleLowPassCoefficient (lpf, rate);
    std::vector<double> h (frames);
    double hx1 = 0.0, hy1 = 0.0, ly1 = 0.0;
    for (size_t n = 0; n < frames; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        const double hy = aH * (hy1 + x - hx1);
        hx1 = x;
        hy1 = hy;
        ly1 = ly1 + aL * (hy - ly1);
        h[n] = ly1;
    }
    return h;
}

// Where a single-precision glide from `from` towards `to` comes to rest: a little short of
// `to` once the step (to - value) x g falls below half a unit in the last place of the value.
float resting (float from, float to)
{
    const float g = Orvo::Delay::glideCoefficient (static_cast<float> (rate));
    float v = from;
    for (float previous = v + 1.0f; previous != v;)
    {
        previous = v;
        v = v + (to - v) * g;
    }
    return v;
}

// Frames from input to wet output with depth 0: the base line's n - 1 plus the modulated
// lines' one sample; n = 0 passes the frame through.
int wetLag (float baseMs)
{
    const int n = static_cast<int> (static_cast<double> (baseMs) * 0.001 * rate);
    return (n == 0 ? 0 : n - 1) + 1;
}

// Phase of a tone of frequency f over one whole period starting at `start`, as the phi of
// sin (w n + phi).
double tonePhase (const std::vector<float>& v, size_t start, double f)
{
    const auto period = static_cast<size_t> (rate / f);
    std::complex<double> sum;
    for (size_t n = start; n < start + period; ++n)
        sum += static_cast<double> (v[n]) * std::polar (1.0, -2.0 * pi * f * static_cast<double> (n) / rate);
    return std::arg (sum) + pi / 2.0;
}

double wrap (double phase) { return std::remainder (phase, 2.0 * pi); }

// sqrt 2 times the RMS of count frames from start: a steady sine's amplitude over whole periods.
double amplitude (const std::vector<float>& v, size_t start, size_t count)
{
    double sum = 0.0;
    for (size_t i = start; i < start + count; ++i)
        sum += static_cast<double> (v[i]) * v[i];
    return std::sqrt (2.0 * sum / static_cast<double> (count));
}
} // namespace

TEST (Cantoro, DeclaresItsKnobsToggleMetersAndIdentity)
{
    Harness h;
    auto& p = h.plugin();
    EXPECT_EQ (h.processor->getName().toStdString(), "Cantoro");
    const std::vector<ParameterRow> own {
        knob ("Rate", " Hz", 0.1f, 10, 0.25f, &p.modulator.rateHz, 1),
        knob ("Depth", " %", 0, 100, 25, &p.modulator.depthPercent),
        knob ("Delay", " ms", 0, 100, 10, &p.delay.delayMs),
        knob ("Mod_phase", " deg", 0, 180, 90, &p.modulator.phaseDegrees),
        knob ("HPF", " Hz", 20, 20000, 200, &p.highPass.cutoffHz, 2000),
        knob ("LPF", " Hz", 20, 20000, 4000, &p.lowPass.cutoffHz, 2000),
        knob ("Dry_Mix", " %", 0, 100, 50, &p.dryMixPercent),
        toggle ("Bypass", false, &p.bypass),
    };
    expectParameterTable (*h.processor, rows ({ own, frameworkRows() }));
    EXPECT_EQ (p.gridKnobs.size(), 3u) << "Rate, Depth and Delay in the grid, the rest in the row";
    EXPECT_EQ (p.rowKnobs.size(), 4u);

    const MeterRow meters[] = { { "IN", false, false, true }, { "OUT", false, true, true } };
    expectMeters (p.meters, meters);

    // The base delay starts at its setting: no sweep after loading; the modulator glides in.
    EXPECT_EQ (p.delay.delayMsSmoothed, 10.0f);
    EXPECT_EQ (p.modulator.amplitude, 0.0f);
    EXPECT_EQ (p.latencySamples, 0u);
}

TEST (Cantoro, ReportsNoLatencyOfItsOwn)
{
    // Oversampler taps per phase - 2 + 0: -1 with it off (the wrapper reports 0), 22 with it on.
    for (const float choice : { 0.0f, 1.0f, 2.0f, 3.0f })
    {
        auto h = makeHarness();
        if (choice != 0.0f)
            h->set ("Oversampling", choice);
        h->run (constant (2048, 0.1f, 0.1f));
        EXPECT_EQ (h->processor->getLatencySamples(), choice == 0.0f ? -1 : 22) << choice;
        EXPECT_EQ (h->plugin().latencySamples, 0u);
    }
}

// With depth 0 the modulated lines rest at one sample, so the wet signal is the input delayed
// by the base delay plus one, through the high-pass and the low-pass; the default mix adds
// both at sqrt 0.5.
TEST (Cantoro, DepthZeroDelaysByTheBaseDelayPlusOneThroughTheFilters)
{
    struct Case
    {
        float delayMs;
        float hpf, lpf;
    };
    const Case cases[] = {
        { 10, 200, 4000 }, // the defaults: 479 + 1
        { 0, 200, 4000 }, // the base delay passes through: 0 + 1
        { 50, 200, 4000 },
        { 3.3f, 20, 20000 },
        { 10, 8000, 1000 }, // high-pass above low-pass: both as set, in series
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.delayMs << " ms, HPF " << c.hpf << ", LPF " << c.lpf);
        auto h = makeHarness();
        h->set ("Depth", 0.0f);
        h->set ("Delay", c.delayMs);
        h->set ("HPF", c.hpf);
        h->set ("LPF", c.lpf);
        h->run (constant (2 * 48000, 0.0f, 0.0f)); // the base delay settles
        const float restingMs = resting (10.0f, h->plugin().delay.delayMs);
        EXPECT_NEAR (h->plugin().delay.delayMsSmoothed, restingMs, 1e-6);
        EXPECT_EQ (h->plugin().modulator.amplitude, 0.0f);

        const auto lag = static_cast<size_t> (wetLag (restingMs));
        const size_t frames = lag + 4000;
        const auto out = h->run (stereoImpulse (frames, 1.0f, -0.5f));
        const auto response = filterImpulseResponse (c.hpf, c.lpf, frames);
        const double g = std::sqrt (0.5);
        double worst = 0.0;
        for (size_t n = 0; n < frames; ++n)
        {
            const double wet = n >= lag ? response[n - lag] : 0.0;
            const double dry = n == 0 ? 1.0 : 0.0;
            worst = std::max (worst, std::fabs (out.left[n] - g * (wet + dry)));
            worst = std::max (worst, std::fabs (out.right[n] - -0.5 * g * (wet + dry)));
        }
        EXPECT_LT (worst, 2e-6) << "lag " << lag;
    }
}

// A 40 Hz tone through the wet path alone: its phase over one period centred on the time the
// modulated lines are at a known oscillator phase gives the total delay. The lines add
// (sin (theta + offset) + 1) x A, A = depth x 90 / 2e6 / rate seconds (at least one sample);
// theta = 2 pi rate t, offset = "Mod phase"; the base delay adds 479 frames.
TEST (Cantoro, ModulatedDelaySwingsWithDepthRateAndPhase)
{
    constexpr double f = 40.0;
    constexpr int base = 479;
    struct Case
    {
        float rateHz, depth, phaseDeg;
        double theta; // oscillator phase at the probe, past the glides
        bool checkLeft, checkRight;
    };
    const Case cases[] = {
        { 0.25f, 25, 180, 0.5 * pi, true, true }, // left longest (9 ms), right one sample
        { 0.25f, 25, 180, 1.5 * pi, true, true }, // left one sample, right longest
        { 0.25f, 25, 0, 0.5 * pi, true, true }, // both longest
        { 0.25f, 25, 90, 1.0 * pi, false, true }, // right shortest, left mid-swing (not probed)
        { 0.25f, 50, 90, 0.5 * pi, true, false }, // 18 ms
        { 0.25f, 100, 0, 0.5 * pi, true, true }, // 36 ms
        { 1.0f, 25, 180, 4.5 * pi, true, true }, // 2.25 ms at 1 Hz, past the rate's glide
        { 0.25f, 0, 90, 0.5 * pi, true, true }, // one sample each
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rateHz << " Hz, " << c.depth << " %, " << c.phaseDeg << " deg, theta " << c.theta / pi << " pi");
        auto h = makeHarness();
        h->set ("Rate", c.rateHz);
        h->set ("Depth", c.depth);
        h->set ("Mod_phase", c.phaseDeg);
        h->set ("HPF", 20.0f);
        h->set ("LPF", 20000.0f);
        h->set ("Dry_Mix", 100.0f);

        // The cycle restarts at theta = 0 on the first frame; the rate's glide from 0.25 Hz ends
        // within the first cycle, so later cycles run at the set rate.
        const double cycleFrames = rate / c.rateHz;
        const auto probe = static_cast<size_t> ((c.theta / (2.0 * pi)) * cycleFrames);
        const size_t centre = probe + base;
        const auto period = static_cast<size_t> (rate / f);
        const auto out = h->run (sine (centre + period, f, 0.5f));

        // The amplitude glides from 0 to its target and rests just short of it.
        const double a = resting (0.0f, c.depth * 90.0f / 2.0e6f / c.rateHz) * rate; // samples
        const auto expectedDelay = [&] (double offset)
        {
            // Mean over the window: the delay is almost stationary at the probed phases.
            double sum = 0.0;
            for (size_t n = centre - period / 2; n < centre + period / 2; ++n)
            {
                const double theta = 2.0 * pi * c.rateHz * static_cast<double> (n - base) / rate;
                sum += base + std::max (1.0, (std::sin (theta + offset) + 1.0) * a);
            }
            return sum / static_cast<double> (period);
        };
        const double filterPhase = std::arg (highPassResponse (20.0, f) * lowPassResponse (20000.0, f));
        const double w = 2.0 * pi * f / rate;
        const auto measure = [&] (const std::vector<float>& v, double offset, const char* side)
        {
            const double expected = expectedDelay (offset);
            const double phase = tonePhase (v, centre - period / 2, f);
            const double errorSamples = wrap (phase - (filterPhase - w * expected)) / w;
            EXPECT_NEAR (errorSamples, 0.0, 0.1) << side << ", expected delay " << expected;
        };
        if (c.checkLeft)
            measure (out.left, 0.0, "left");
        if (c.checkRight)
            measure (out.right, c.phaseDeg * pi / 180.0, "right");
        if (c.phaseDeg == 0.0f)
        {
            EXPECT_EQ (out.left, out.right) << "identical modulation on both channels";
        }
    }
}

// The knobs' targets glide with the 0.1 s constant: N frames after a change the value in use
// has covered 1 - exp (-N / 4800) of the step at 48 kHz.
TEST (Cantoro, RateDepthPhaseAndDelayChangesGlide)
{
    struct Case
    {
        const char* id;
        float value;
        double from, to; // the glided value before and after
        float* (*member) (Cantoro&);
    };
    const Case cases[] = {
        { "Rate", 2.0f, 0.25, 2.0, [] (Cantoro& p)
          { return &p.modulator.rateSmoothed; } },
        // The amplitude is depth / rate: a rate change moves it too.
        { "Rate", 2.0f, 0.0045, 0.0005625, [] (Cantoro& p)
          { return &p.modulator.amplitude; } },
        { "Depth", 50.0f, 0.0045, 0.009, [] (Cantoro& p)
          { return &p.modulator.amplitude; } },
        { "Mod_phase", 180.0f, pi / 2.0, pi, [] (Cantoro& p)
          { return &p.modulator.phaseOffset; } },
        { "Delay", 30.0f, 10.0, 30.0, [] (Cantoro& p)
          { return &p.delay.delayMsSmoothed; } },
        { "Delay", 0.0f, 10.0, 0.0, [] (Cantoro& p)
          { return &p.delay.delayMsSmoothed; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << " " << c.value);
        auto h = makeHarness();
        h->run (constant (3 * 48000, 0.0f, 0.0f), nullptr, 480); // modulator glides settle
        // A single-precision glide comes to rest a little short of its target: where the step
        // (target - value) x g falls below half a unit in the last place of the value.
        const float* v = c.member (h->plugin());
        EXPECT_NEAR (*v, c.from, 1e-3 * std::fabs (c.from));
        const double start = *v;
        h->set (c.id, c.value);
        int done = 0;
        for (const int frames : { 480, 4800, 14400 })
        {
            h->run (constant (static_cast<size_t> (frames - done), 0.0f, 0.0f), nullptr, 480);
            done = frames;
            const double expected = c.to + (start - c.to) * std::exp (-frames / 4800.0);
            EXPECT_NEAR (*v, expected, 1e-3 * std::fabs (c.to - c.from)) << frames << " frames after the change";
        }
    }
}

// The base delay gliding to a longer time bends the pitch down: while the time grows by
// d ms per ms, the wet tone's frequency is scaled by 1 - d (here from 0.2 at the change).
TEST (Cantoro, DelayKnobBendsThePitchWhileItGlides)
{
    auto h = makeHarness();
    h->set ("Depth", 0.0f);
    h->set ("HPF", 20.0f);
    h->set ("LPF", 20000.0f);
    h->set ("Dry_Mix", 100.0f);
    constexpr double f = 1000.0;
    const auto tone = sine (48000 * 2, f, 0.5f);
    h->run (tone, nullptr, 480);
    h->set ("Delay", 30.0f);
    const auto out = h->run (tone, nullptr, 480);

    // Zero crossings of the wet tone between 0.1 s and 0.2 s after the change: the delay grows
    // by 20 x (exp (-1) - exp (-2)) ms over the 100 ms, so the tone loses that many cycles.
    const auto crossings = [&] (size_t from, size_t to)
    {
        int count = 0;
        for (size_t n = from + 1; n < to; ++n)
            count += (out.left[n - 1] < 0.0f && out.left[n] >= 0.0f) ? 1 : 0;
        return count;
    };
    const double lostMs = 20.0 * (std::exp (-1.0) - std::exp (-2.0));
    EXPECT_NEAR (crossings (4800, 9600), 100.0 - f * lostMs / 1000.0, 1.0); // 100 cycles - 4.65
    // Settled again at 30 ms: the full 1000 cycles per second.
    EXPECT_NEAR (crossings (48000 + 24000, 48000 * 2), 500, 1);
}

// "Dry Mix" v: output = sqrt (v) x wet + sqrt (1 - v) x input, the wet signal being the same
// whatever the mix; at 0 % the input exactly.
TEST (Cantoro, DryMixIsAnEqualPowerCrossfade)
{
    const auto in = broadbandNoise (20000);
    auto reference = makeHarness();
    reference->set ("Dry_Mix", 100.0f);
    const auto wet = reference->run (in);
    EXPECT_EQ (reference->plugin().dryGain, 0.0f);
    EXPECT_EQ (reference->plugin().wetGain, 1.0f);

    for (const float v : { 0.0f, 25.0f, 50.0f, 90.0f })
    {
        SCOPED_TRACE (v);
        auto h = makeHarness();
        h->set ("Dry_Mix", v);
        const auto out = h->run (in);
        const double wetGain = std::sqrt (v / 100.0), dryGain = std::sqrt (1.0 - v / 100.0);
        EXPECT_EQ (h->plugin().wetGain, static_cast<float> (wetGain));
        EXPECT_EQ (h->plugin().dryGain, static_cast<float> (dryGain));
        double worst = 0.0;
        for (size_t n = 0; n < in.left.size(); ++n)
        {
            worst = std::max (worst, std::fabs (out.left[n] - (wetGain * wet.left[n] + dryGain * in.left[n])));
            worst = std::max (worst, std::fabs (out.right[n] - (wetGain * wet.right[n] + dryGain * in.right[n])));
        }
        EXPECT_LT (worst, 1e-6);
        if (v == 0.0f)
        {
            EXPECT_EQ (out.left, in.left);
            EXPECT_EQ (out.right, in.right);
        }
    }
    // The wet signal really differs from the input.
    EXPECT_GT (amplitude (wet.left, 10000, 10000), 0.01);
    EXPECT_NE (wet.left, in.left);
}

// The filters at a frequency: a settled tone through the wet path with the delays out of the
// way (depth 0, delay 0) keeps |H_hp (f)| x |H_lp (f)| of its amplitude.
TEST (Cantoro, FiltersShapeTheWetSignal)
{
    struct Case
    {
        float hpf, lpf;
        double f;
    };
    const Case cases[] = {
        { 200, 4000, 1000 },
        { 200, 4000, 100 },
        { 200, 4000, 8000 },
        { 20, 20000, 12000 },
        { 8000, 1000, 100 },
        { 8000, 1000, 1000 },
        { 8000, 1000, 3000 },
        { 8000, 1000, 12000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "HPF " << c.hpf << ", LPF " << c.lpf << ", " << c.f << " Hz");
        auto h = makeHarness();
        h->set ("Depth", 0.0f);
        h->set ("Delay", 0.0f);
        h->set ("HPF", c.hpf);
        h->set ("LPF", c.lpf);
        h->set ("Dry_Mix", 100.0f);
        h->run (constant (48000, 0.0f, 0.0f));
        const auto out = h->run (sine (24000, c.f, 0.5f));
        const double expected = 0.5 * std::abs (highPassResponse (c.hpf, c.f)) * std::abs (lowPassResponse (c.lpf, c.f));
        EXPECT_NEAR (amplitude (out.left, 14400, 9600), expected, 1e-4 * 0.5 + 1e-3 * expected);
        EXPECT_NEAR (amplitude (out.right, 14400, 9600), expected, 1e-4 * 0.5 + 1e-3 * expected);
        if (c.hpf > c.lpf)
        {
            EXPECT_LT (expected, 0.5) << "crossed filters attenuate everywhere";
        }
    }
}

// Bypass passes the input exactly and feeds it to both meters; the modulator, the base delay
// and the filters stand still, so the processing resumes exactly where it stopped.
TEST (Cantoro, BypassPassesTheInputAndFreezesTheChorus)
{
    const auto first = broadbandNoise (24000);
    const auto rest = sine (24000, 300.0, 0.4f);
    auto held = constant (10240, 0.0f, 0.0f);
    for (size_t n = 0; n < held.left.size(); ++n)
    {
        held.left[n] = 0.1f * static_cast<float> (std::sin (0.01 * static_cast<double> (n)));
        held.right[n] = -0.05f;
    }
    held.left[777] = -0.8f;
    held.right[777] = 0.3f;

    auto straight = makeHarness();
    straight->run (first);
    const auto expected = straight->run (rest);

    auto h = makeHarness();
    h->run (first);
    h->set ("Bypass", 1.0f);
    h->plugin().meterValues[0].store ({ 0.0f, 0.0f });
    h->plugin().meterValues[1].store ({ 0.0f, 0.0f });
    const auto bypassed = h->run (held);
    EXPECT_EQ (bypassed.left, held.left);
    EXPECT_EQ (bypassed.right, held.right);
    for (const size_t slot : { 0u, 1u })
    {
        const auto m = h->plugin().meterValues[slot].load();
        EXPECT_EQ (m.left, -0.8f) << slot;
        EXPECT_EQ (m.right, 0.3f) << slot;
    }
    h->set ("Bypass", 0.0f);
    const auto resumed = h->run (rest);
    EXPECT_EQ (resumed.left, expected.left);
    EXPECT_EQ (resumed.right, expected.right);
}

TEST (Cantoro, StateRoundTrip)
{
    auto h = makeHarness();
    h->set ("Rate", 2.0f);
    h->set ("Depth", 40.0f);
    h->set ("Delay", 25.0f);
    h->set ("Mod_phase", 120.0f);
    h->set ("HPF", 300.0f);
    h->set ("LPF", 6000.0f);
    h->set ("Dry_Mix", 70.0f);
    h->set ("Bypass", 1.0f);
    applyParameters (*h);
    const auto block = h->saveState();

    auto restored = makeHarness();
    restored->loadState (block);
    auto& p = restored->plugin();
    const auto near = [] (float actual, float expected)
    { EXPECT_NEAR (actual, expected, 1e-4f * std::max (1.0f, expected)); };
    near (p.modulator.rateHz, 2.0f);
    near (p.modulator.depthPercent, 40.0f);
    near (p.delay.delayMs, 25.0f);
    near (p.modulator.phaseDegrees, 120.0f);
    near (p.highPass.cutoffHz, 300.0f);
    near (p.lowPass.cutoffHz, 6000.0f);
    near (p.dryMixPercent, 70.0f);
    EXPECT_TRUE (p.bypass);
    // update ran: the gains and the filters' channels follow the restored values.
    near (p.dryGain, static_cast<float> (std::sqrt (1.0 - p.dryMixPercent / 100.0)));
    near (p.wetGain, static_cast<float> (std::sqrt (p.dryMixPercent / 100.0)));
    EXPECT_EQ (p.highPass.left.cutoffHz, p.highPass.cutoffHz);
    EXPECT_EQ (p.lowPass.right.cutoffHz, p.lowPass.cutoffHz);
    near (p.modulator.amplitudeTarget, 40.0f * 90.0f / 2.0e6f / 2.0f);
    for (const char* id : { "Rate", "Depth", "Delay", "Mod_phase", "HPF", "LPF", "Dry_Mix", "Bypass" })
        EXPECT_EQ (restored->get (id), h->get (id)) << id;
}
