#include "plugins/Ferrolo/Ferrolo.h"
#include "support/ParameterTable.h"
#include "support/PlayHead.h"
#include "support/PluginFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"
#include "support/StereoSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace OrvoTest;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793;

using Harness = ProcessorHarness<Ferrolo>;

std::unique_ptr<Harness> makeHarness() { return preparedHarness<Ferrolo> (rate); }

// A clean loop: no modulation, no soft clip, drive -20 dB (the cubic stays linear to 1e-5),
// the widest filters.
void plainLoop (Harness& h)
{
    h.set ("Mod", 0.0f);
    h.set ("Softclip", 0.0f);
    h.set ("Drive", -20.0f);
    h.set ("HPF", 20.0f);
    h.set ("LPF", 20000.0f);
}

// Where the line's single-precision glide from 0 towards ms comes to rest.
float restingMs (float ms)
{
    const float g = Orvo::Delay::glideCoefficient (static_cast<float> (rate));
    float v = 0.0f;
    for (float previous = -1.0f; previous != v;)
    {
        previous = v;
        v = v + (ms - v) * g;
    }
    return v;
}

// Frames from a write to its read for a line resting at ms: n - 1, n the whole samples.
int lineLag (float ms) { return static_cast<int> (static_cast<double> (restingMs (ms)) * 0.001 * rate) - 1; }

// Lets the lines' times settle after the settings are made (3 s of silence).
void settle (Harness& h) { h.run (constant (3 * 48000, 0.0f, 0.0f)); }

int firstAbove (const std::vector<float>& v, float threshold)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (std::fabs (v[i]) > threshold)
            return static_cast<int> (i);
    return -1;
}

// sqrt 2 times the RMS of count frames from start: a steady sine's amplitude over whole periods.
double amplitude (const std::vector<float>& v, size_t start, size_t count)
{
    double sum = 0.0;
    for (size_t i = start; i < start + count; ++i)
        sum += static_cast<double> (v[i]) * v[i];
    return std::sqrt (2.0 * sum / static_cast<double> (count));
}

// |H (f)| of an RBJ cookbook high- or low-pass at fs.
double rbjMagnitude (bool highPass, double fs, double f0, double q, double f)
{
    const double w0 = 2.0 * pi * f0 / fs, c = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
    const double b0 = highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
    const double b1 = highPass ? -(1.0 + c) : 1.0 - c;
    const std::complex<double> z = std::polar (1.0, -2.0 * pi * f / fs);
    const auto h = (b0 + b1 * z + b0 * z * z) / ((1.0 + alpha) - 2.0 * c * z + (1.0 - alpha) * z * z);
    return std::abs (h);
}

// A sine burst of the given length at the start of a silent signal, on both channels, with
// 10 ms raised-cosine edges so that little but the tone itself reaches the filters.
Signal burst (size_t frames, size_t length, double freq, float amplitude)
{
    auto s = constant (frames, 0.0f, 0.0f);
    const double edge = 480.0;
    for (size_t n = 0; n < length; ++n)
    {
        const double t = static_cast<double> (std::min (n, length - 1 - n));
        const double envelope = t >= edge ? 1.0 : 0.5 - 0.5 * std::cos (pi * t / edge);
        s.left[n] = s.right[n] = amplitude * static_cast<float> (envelope * std::sin (2.0 * pi * freq * static_cast<double> (n) / rate));
    }
    return s;
}

// Sum of |h| over the impulse response of the high-pass followed by the low-pass (RBJ, Q q):
// the largest gain the pair can give any bounded signal.
double responseL1 (double hpf, double lpf, double q)
{
    struct Section
    {
        double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    const auto design = [q] (bool high, double f0)
    {
        const double w0 = 2.0 * pi * f0 / rate, c = std::cos (w0), alpha = std::sin (w0) / (2.0 * q), a0 = 1.0 + alpha;
        const double b0 = (high ? (1.0 + c) : (1.0 - c)) / 2.0, b1 = high ? -(1.0 + c) : 1.0 - c;
        return Section { b0 / a0, b1 / a0, b0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
    };
    Section sections[] = { design (true, hpf), design (false, lpf) };
    double sum = 0.0;
    for (int n = 0; n < 10 * 48000; ++n)
    {
        double v = n == 0 ? 1.0 : 0.0;
        for (auto& sec : sections)
        {
            const double y = sec.b0 * v + sec.b1 * sec.x1 + sec.b2 * sec.x2 - sec.a1 * sec.y1 - sec.a2 * sec.y2;
            sec.x2 = sec.x1;
            sec.x1 = v;
            sec.y2 = sec.y1;
            sec.y1 = y;
            v = y;
        }
        sum += std::abs (v);
    }
    return sum;
}
} // namespace

TEST (Ferrolo, DeclaresItsParametersInOrder)
{
    Harness h;
    auto& p = h.plugin();
    EXPECT_EQ (h.processor->getName(), "Ferrolo");
    const std::vector<std::string> subdivisions { "half", "fourth", "eighth dot", "eighth", "sixteenth dot", "sixteenth" };
    const std::vector<ParameterRow> own {
        knob ("Time_Left", " ms", 20, 2000, 500, &p.timeLeftMs),
        knob ("Time_Right", " ms", 20, 2000, 500, &p.timeRightMs),
        knob ("Feedback", " %", 0, 200, 20, &p.feedbackPercent),
        knob ("Drive", " dB", -20, 20, 0, &p.driveDb),
        knob ("HPF", " Hz", 20, 2000, 300, &p.highPass.freqHz, 200),
        knob ("LPF", " Hz", 200, 20000, 2000, &p.lowPass.freqHz, 2000),
        knob ("Q_HP", "", 0.5f, 2, 0.6f, &p.highPass.q, 1),
        knob ("Q_LP", "", 0.5f, 2, 0.6f, &p.lowPass.q, 1),
        knob ("Mod_Freq", " Hz", 0.1f, 10, 0.25f, &p.modulator.rateHz, 1),
        knob ("Mod_Depth", " %", 0, 100, 25, &p.modulator.depthPercent),
        knob ("Mod_Phase", "deg", 0, 180, 90, &p.modulator.phaseDegrees),
        knob ("Offset", " ms", 0, 50, 0, &p.offsetMs),
        knob ("Noise", " dB", -100, 0, -100, &p.noiseDb),
        knob ("Mix", " %", 0, 100, 100, &p.mixPercent),
        toggle ("Link", true, &p.link),
        toggle ("Sync", false, &p.sync),
        toggle ("Mod", true, &p.modulation),
        toggle ("Softclip", true, &p.softClipOn),
        toggle ("Swap_FB", false, &p.swapFeedback),
        toggle ("Bypass", false, &p.bypass),
        choice ("Subdev_L", subdivisions, 1, &p.subdivisionLeft, true),
        choice ("Subdev_R", subdivisions, 1, &p.subdivisionRight, true),
    };
    expectParameterTable (*h.processor, rows ({ own, frameworkRows() }));
    EXPECT_EQ (p.gridKnobs.size(), 6u) << "times, feedback, drive and filters in the grid, the rest in the row";
    EXPECT_EQ (p.rowKnobs.size(), 8u);
    EXPECT_EQ (p.options[0].options, Ferrolo::subdivisionTexts);

    const MeterRow meters[] = { { "IN", false, false, false }, { "OUT", false, true, false } };
    expectMeters (p.meters, meters);
}

TEST (Ferrolo, DefaultsAndKnobVisibility)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    EXPECT_EQ (p.delayLeft.delayMs, 500.0f);
    EXPECT_EQ (p.delayRight.delayMs, 500.0f);
    EXPECT_FLOAT_EQ (p.feedbackGainLeft, 0.2f);
    EXPECT_FLOAT_EQ (p.feedbackGainRight, 0.2f);
    EXPECT_EQ (p.dryGain, 0.0f);
    EXPECT_EQ (p.wetGain, 1.0f);
    EXPECT_EQ (p.latencySamples, 0u);
    EXPECT_EQ (p.delayLeft.ringLength, 96000);
    EXPECT_EQ (h->processor->getLatencySamples(), -1) << "no latency: the wrapper reports 0";

    const auto visible = [&p] (const std::string& name)
    {
        for (auto* list : { &p.gridKnobs, &p.rowKnobs })
            for (auto& k : *list)
                if (k.name == name)
                    return static_cast<bool> (k.visible);
        ADD_FAILURE() << name;
        return false;
    };
    // Sync, Link -> Time Left, Time Right, Offset shown.
    struct Case
    {
        bool sync, link, left, right, offset;
    };
    const Case cases[] = {
        { false, false, true, true, false },
        { false, true, true, false, true },
        { true, false, false, false, false },
        { true, true, false, false, true },
    };
    for (const auto& c : cases)
    {
        h->set ("Sync", c.sync ? 1.0f : 0.0f);
        h->set ("Link", c.link ? 1.0f : 0.0f);
        h->run (constant (16, 0.0f, 0.0f));
        EXPECT_EQ (visible ("Time Left"), c.left) << c.sync << c.link;
        EXPECT_EQ (visible ("Time Right"), c.right) << c.sync << c.link;
        EXPECT_EQ (visible ("Offset"), c.offset) << c.sync << c.link;
    }
    EXPECT_TRUE (visible ("Mod Depth"));
    h->set ("Mod", 0.0f);
    h->run (constant (16, 0.0f, 0.0f));
    EXPECT_FALSE (visible ("Mod Freq"));
    EXPECT_FALSE (visible ("Mod Depth"));
    EXPECT_FALSE (visible ("Mod Phase"));
}

TEST (Ferrolo, FreeAndLinkedEchoTimes)
{
    struct Case
    {
        bool link;
        float left, right, offset;
        float expectedRight;
    };
    const Case cases[] = {
        { false, 400.0f, 800.0f, 0.0f, 800.0f },
        { false, 20.0f, 2000.0f, 0.0f, 2000.0f },
        { true, 300.0f, 900.0f, 20.0f, 320.0f }, // linked: left + offset, the right knob ignored
        { true, 500.0f, 100.0f, 0.0f, 500.0f },
    };
    for (const auto& c : cases)
    {
        auto h = makeHarness();
        plainLoop (*h);
        h->set ("Feedback", 0.0f);
        h->set ("Link", c.link ? 1.0f : 0.0f);
        h->set ("Time_Left", c.left);
        h->set ("Time_Right", c.right);
        h->set ("Offset", c.offset);
        settle (*h);
        EXPECT_FLOAT_EQ (h->plugin().timeRightMs, c.expectedRight);
        EXPECT_EQ (h->plugin().delayRight.delayMs, h->plugin().timeRightMs);

        // Each channel's impulse leaves its line n - 1 frames later and comes back once.
        const auto y = h->run (stereoImpulse (100000, 0.5f, -0.5f));
        const int lagL = lineLag (c.left), lagR = lineLag (c.expectedRight);
        EXPECT_EQ (firstAbove (y.left, 1e-3f), lagL) << c.left;
        EXPECT_EQ (firstAbove (y.right, 1e-3f), lagR) << c.expectedRight;
        EXPECT_GT (y.left[static_cast<size_t> (lagL)], 0.3f);
        EXPECT_LT (y.right[static_cast<size_t> (lagR)], -0.3f);
        EXPECT_LT (peakOf (y.left, static_cast<size_t> (2 * lagL), y.left.size()), 1e-3f); // feedback 0: no second repeat
    }
}

TEST (Ferrolo, TempoSyncedTimes)
{
    struct Case
    {
        double bpm;
        int subLeft, subRight;
        bool link;
        float offset, left, right;
    };
    const Case cases[] = {
        { 120.0, 1, 1, false, 0.0f, 500.0f, 500.0f }, // fourth
        { 120.0, 2, 0, false, 0.0f, 375.0f, 1000.0f }, // eighth dot, half
        { 120.0, 5, 3, false, 0.0f, 125.0f, 250.0f }, // sixteenth, eighth
        { 120.0, 4, 4, false, 0.0f, 187.5f, 187.5f }, // sixteenth dot
        { 120.0, 1, 5, true, 20.0f, 500.0f, 520.0f }, // linked: the right list is ignored
        { 90.0, 1, 3, false, 0.0f, 666.6667f, 333.33334f },
    };
    for (const auto& c : cases)
    {
        auto h = makeHarness();
        FixedTempo head;
        head.bpm = c.bpm;
        h->processor->setPlayHead (&head);
        h->set ("Sync", 1.0f);
        h->set ("Link", c.link ? 1.0f : 0.0f);
        h->set ("Offset", c.offset);
        h->set ("Subdev_L", static_cast<float> (c.subLeft));
        h->set ("Subdev_R", static_cast<float> (c.subRight));
        h->run (constant (512, 0.0f, 0.0f));
        EXPECT_FLOAT_EQ (h->plugin().timeLeftMs, c.left) << c.bpm << " " << c.subLeft;
        EXPECT_FLOAT_EQ (h->plugin().timeRightMs, c.right) << c.bpm << " " << c.subRight;
        EXPECT_EQ (h->plugin().delayLeft.delayMs, h->plugin().timeLeftMs);
        EXPECT_EQ (h->plugin().delayRight.delayMs, h->plugin().timeRightMs);
        h->processor->setPlayHead (nullptr);
    }

    // A tempo change reaches the lines, and an impulse comes back at the synced time.
    auto h = makeHarness();
    FixedTempo head;
    head.bpm = 120.0;
    h->processor->setPlayHead (&head);
    plainLoop (*h);
    h->set ("Feedback", 0.0f);
    h->set ("Sync", 1.0f);
    h->set ("Subdev_L", 3.0f); // eighth: 250 ms at 120
    h->run (constant (512, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ (h->plugin().timeLeftMs, 250.0f);
    head.bpm = 60.0;
    settle (*h);
    EXPECT_FLOAT_EQ (h->plugin().timeLeftMs, 500.0f);
    const auto y = h->run (stereoImpulse (30000, 0.5f, 0.0f));
    EXPECT_NEAR (firstAbove (y.left, 1e-3f), 24000 - 1, 10); // the glide rests a few samples short
    h->processor->setPlayHead (nullptr);
}

TEST (Ferrolo, SyncWithoutTempoKeepsTheKnobTimes)
{
    auto h = makeHarness();
    FixedTempo head; // no tempo reported
    h->processor->setPlayHead (&head);
    h->set ("Link", 0.0f);
    h->set ("Time_Left", 300.0f);
    h->set ("Time_Right", 700.0f);
    h->set ("Sync", 1.0f);
    h->run (constant (512, 0.0f, 0.0f));
    EXPECT_EQ (h->plugin().tempoBpm, 0.0f);
    EXPECT_EQ (h->plugin().timeLeftMs, 300.0f);
    EXPECT_EQ (h->plugin().timeRightMs, 700.0f);
    EXPECT_TRUE (std::isfinite (h->plugin().delayLeft.delayMs));
    h->processor->setPlayHead (nullptr);
}

TEST (Ferrolo, AbsurdHostTemposKeepTheLoopFiniteAndRecover)
{
    // Sync on, "half" on the left and "fourth" on the right, full feedback: whatever the host
    // reports, the times and gains stay finite, the output stays within the soft clip (plus
    // the down-sampling filter's overshoot), and a normal tempo afterwards brings the lines
    // back to its times.
    const double inf = std::numeric_limits<double>::infinity();
    const double tempos[] = { 0.001, 0.05, 1e-30, 1e-37, 0.0, -1.0, 1e30, inf, -inf, std::numeric_limits<double>::quiet_NaN() };
    struct Setup
    {
        double rate;
        float oversampling;
    }; // "Oversampling" 3: 8x
    for (const auto setup : { Setup { 48000.0, 0.0f }, Setup { 192000.0, 3.0f } })
        for (const double bpm : tempos)
        {
            SCOPED_TRACE (testing::Message() << setup.rate << " Hz, " << bpm << " bpm");
            auto h = preparedHarness<Ferrolo> (setup.rate);
            FixedTempo head;
            head.bpm = bpm;
            h->processor->setPlayHead (&head);
            h->set ("Oversampling", setup.oversampling);
            h->set ("Sync", 1.0f);
            h->set ("Link", 0.0f);
            h->set ("Subdev_L", 0.0f);
            h->set ("Feedback", 200.0f);
            const auto y = h->run (stereoTone (static_cast<size_t> (setup.rate / 4), 0.5f, 440.0, setup.rate));
            const auto& p = h->plugin();
            EXPECT_TRUE (std::isfinite (p.delayLeft.delayMs) && std::isfinite (p.delayRight.delayMs));
            for (const float g : { p.feedbackGainLeft, p.feedbackGainRight })
                EXPECT_TRUE (g >= 0.0f && g <= 2.0001f) << g; // 200 %, rounded
            EXPECT_TRUE (std::isfinite (p.delayLeft.delayMsSmoothed) && std::isfinite (p.delayRight.delayMsSmoothed));
            EXPECT_LE (std::max (peakOf (y.left), peakOf (y.right)), 1.1f);

            head.bpm = 120.0;
            h->run (silence (static_cast<size_t> (2 * setup.rate)));
            EXPECT_EQ (p.delayLeft.delayMs, 1000.0f);
            EXPECT_EQ (p.delayRight.delayMs, 500.0f);
            // The glide rests a little short: up to 0.5 % at 1,536,000 Hz.
            EXPECT_NEAR (p.delayLeft.delayMsSmoothed, 1000.0f, 6.0f);
            EXPECT_NEAR (p.delayRight.delayMsSmoothed, 500.0f, 3.0f);
            h->processor->setPlayHead (nullptr);
        }
}

TEST (Ferrolo, FeedbackGainsEqualiseTheDecay)
{
    struct Case
    {
        float left, right, feedback;
        float gainLeft, gainRight;
    };
    const Case cases[] = {
        { 400.0f, 800.0f, 50.0f, 0.70710677f, 0.5f },
        { 800.0f, 400.0f, 50.0f, 0.5f, 0.70710677f },
        { 500.0f, 500.0f, 30.0f, 0.3f, 0.3f },
        { 300.0f, 600.0f, 0.0f, 0.0f, 0.0f },
        { 300.0f, 600.0f, 100.0f, 1.0f, 1.0f },
        { 250.0f, 1000.0f, 200.0f, 1.1892071f, 2.0f }, // 2^(1/4)
    };
    for (const auto& c : cases)
    {
        auto h = makeHarness();
        h->set ("Link", 0.0f);
        h->set ("Time_Left", c.left);
        h->set ("Time_Right", c.right);
        h->set ("Feedback", c.feedback);
        h->run (constant (16, 0.0f, 0.0f));
        EXPECT_NEAR (h->plugin().feedbackGainLeft, c.gainLeft, 1e-6f) << c.left << " " << c.feedback;
        EXPECT_NEAR (h->plugin().feedbackGainRight, c.gainRight, 1e-6f) << c.right << " " << c.feedback;
    }
}

TEST (Ferrolo, RepeatsDecayByFeedbackAndFilters)
{
    // 1 kHz bursts, 100 ms repeats: each repeat is the previous one times g |Hhp Hlp|,
    // the first already filtered once.
    struct Case
    {
        float feedback, hpf, lpf;
        double freq;
    };
    const Case cases[] = {
        { 50.0f, 20.0f, 20000.0f, 1000.0 },
        { 80.0f, 20.0f, 20000.0f, 1000.0 },
        { 80.0f, 1000.0f, 20000.0f, 300.0 }, // high-pass above the tone
        { 80.0f, 20.0f, 1000.0f, 3000.0 }, // low-pass below the tone
        { 90.0f, 500.0f, 2000.0f, 1000.0 },
    };
    for (const auto& c : cases)
    {
        auto h = makeHarness();
        plainLoop (*h);
        h->set ("Feedback", c.feedback);
        h->set ("HPF", c.hpf);
        h->set ("LPF", c.lpf);
        h->set ("Time_Left", 100.0f);
        settle (*h);

        const double filters = rbjMagnitude (true, rate, c.hpf, 0.6, c.freq) * rbjMagnitude (false, rate, c.lpf, 0.6, c.freq);
        const auto y = h->run (burst (48000, 2400, c.freq, 0.5f));
        const int period = lineLag (100.0f) + 1; // line plus the loop's one frame
        for (int k = 0; k < 4; ++k)
        {
            // Amplitude over whole periods of the burst's steady middle within repeat k.
            const auto from = static_cast<size_t> (lineLag (100.0f) + k * period + 960);
            const double expected = 0.5 * filters * std::pow (c.feedback / 100.0 * filters, k);
            for (const auto* channel : { &y.left, &y.right })
            {
                const double a = amplitude (*channel, from, 480);
                if (expected > 1e-3)
                    EXPECT_NEAR (a, expected, 2e-3 * expected) << c.feedback << " " << c.hpf << " " << c.lpf << " repeat " << k;
                else
                    EXPECT_LT (a, 1.5e-3) << c.feedback << " " << c.hpf << " " << c.lpf << " repeat " << k;
            }
        }
    }
}

TEST (Ferrolo, SwappedFeedbackPingPongs)
{
    auto h = makeHarness();
    plainLoop (*h);
    h->set ("Swap_FB", 1.0f);
    h->set ("Feedback", 80.0f);
    h->set ("Time_Left", 50.0f);
    settle (*h);
    const auto y = h->run (stereoImpulse (4 * 2400, 0.5f, 0.0f));
    const int period = lineLag (50.0f) + 1;
    for (int k = 0; k < 3; ++k)
    {
        const auto from = static_cast<size_t> (lineLag (50.0f) + k * period);
        const float l = peakOf (y.left, from, from + 200), r = peakOf (y.right, from, from + 200);
        const bool leftRepeat = k % 2 == 0; // left, right, left
        EXPECT_GT (leftRepeat ? l : r, 0.05f) << k;
        EXPECT_LT (leftRepeat ? r : l, 1e-4f) << k;
    }
}

TEST (Ferrolo, DriveBoundsTheLoop)
{
    // +20 dB and 200 % feedback: the line outputs are held at 0.11481482 before the filters,
    // so the output (soft clip off) is within that times the filters' largest gain.
    auto h = makeHarness();
    h->set ("Drive", 20.0f);
    h->set ("Feedback", 200.0f);
    h->set ("Softclip", 0.0f);
    h->set ("HPF", 20.0f);
    h->set ("Q_HP", 0.5f);
    h->set ("LPF", 20000.0f);
    h->set ("Q_LP", 0.5f);
    h->set ("Time_Left", 20.0f);
    const auto y = h->run (burst (5 * 48000, 48000, 440.0, 1.0f));
    float m = 0.0f;
    for (size_t n = 0; n < y.left.size(); ++n)
    {
        ASSERT_TRUE (std::isfinite (y.left[n]) && std::isfinite (y.right[n])) << n;
        m = std::max ({ m, std::fabs (y.left[n]), std::fabs (y.right[n]) });
    }
    EXPECT_GT (m, 0.09f);
    EXPECT_LE (m, 0.11481482 * responseL1 (20.0, 20000.0, 0.5) * (1.0 + 1e-5));
    // Self-oscillation stays bounded after the input stops.
    EXPECT_GT (peakOf (y.left, 4 * 48000, 5 * 48000), 0.01f);

    // A non-finite loop state is cleared in the next frame.
    auto& p = h->plugin();
    p.feedbackLeft = std::numeric_limits<float>::quiet_NaN();
    p.feedbackRight = std::numeric_limits<float>::infinity();
    const auto out = p.process ({ 0.0f, 0.0f });
    EXPECT_TRUE (std::isfinite (out.left) && std::isfinite (out.right));
    EXPECT_TRUE (std::isfinite (p.feedbackLeft) && std::isfinite (p.feedbackRight));
}

TEST (Ferrolo, ModulationAddsItsDelayInsideTheLoop)
{
    // With depth 0 the modulator delays by its one-sample minimum: one frame more than off.
    for (const bool mod : { false, true })
    {
        auto h = makeHarness();
        plainLoop (*h);
        h->set ("Mod", mod ? 1.0f : 0.0f);
        h->set ("Mod_Depth", 0.0f);
        h->set ("Feedback", 50.0f);
        h->set ("Time_Left", 100.0f);
        settle (*h);
        const auto y = h->run (stereoImpulse (12000, 0.5f, 0.5f));
        const int lag = lineLag (100.0f) + (mod ? 1 : 0);
        EXPECT_EQ (firstAbove (y.left, 1e-3f), lag) << mod;
        EXPECT_EQ (firstAbove (y.right, 1e-3f), lag) << mod;
        // The second repeat comes one loop later.
        EXPECT_EQ (firstAbove (std::vector<float> (y.left.begin() + lag + 100, y.left.end()), 0.05f) + lag + 100, 2 * lag + 1) << mod;
    }

    // With depth the echo time swings: an impulse comes back later by the modulator's delay
    // at that moment, (1 + sin theta) amplitude, theta = 2 pi rate t.
    auto h = makeHarness();
    plainLoop (*h);
    h->set ("Mod", 1.0f);
    h->set ("Mod_Depth", 100.0f);
    h->set ("Mod_Freq", 5.0f);
    h->set ("Feedback", 0.0f);
    h->set ("Time_Left", 100.0f);
    std::vector<int> shifts;
    for (int k = 0; k < 6; ++k)
    {
        h->run (constant (3 * 48000 + 1234 * static_cast<size_t> (k), 0.0f, 0.0f));
        const auto& m = h->plugin().modulator;
        EXPECT_NEAR (m.amplitude, 100.0f * 90.0f / 2000000.0f / 5.0f, 1e-6f);
        const double theta = 5.0 * 2.0 * pi * static_cast<double> (m.lfoTime);
        const double modSamples = std::max (1.0, (std::sin (theta) + 1.0) * m.amplitude * rate);
        const auto y = h->run (stereoImpulse (6000, 0.5f, 0.0f));
        const auto top = std::max_element (y.left.begin(), y.left.end(), [] (float a, float b)
                                           { return std::fabs (a) < std::fabs (b); });
        const auto at = static_cast<double> (top - y.left.begin());
        // While the impulse is in the line its delay moves by up to 2.8 % per frame.
        EXPECT_NEAR (at, lineLag (100.0f) + modSamples, 1.0 + 0.03 * modSamples) << k;
        shifts.push_back (static_cast<int> (at) - lineLag (100.0f));
    }
    // The shifts span a good part of the 0 to 86 samples swing.
    EXPECT_GT (*std::max_element (shifts.begin(), shifts.end()) - *std::min_element (shifts.begin(), shifts.end()), 20);
}

TEST (Ferrolo, MixNoiseAndBypass)
{
    std::vector<float> ramp (9600);
    for (size_t n = 0; n < ramp.size(); ++n)
        ramp[n] = 0.5f * static_cast<float> (std::sin (0.01 * static_cast<double> (n)));
    const Signal in { ramp, ramp };

    // Mix 0: the input exactly, noise included in neither path.
    {
        auto h = makeHarness();
        h->set ("Mix", 0.0f);
        h->set ("Noise", 0.0f);
        const auto y = h->run (in);
        EXPECT_EQ (y.left, in.left);
        EXPECT_EQ (y.right, in.right);
    }
    // Mix 50: equal power, sqrt (0.5) each.
    {
        auto h = makeHarness();
        h->set ("Mix", 50.0f);
        h->run (constant (16, 0.0f, 0.0f));
        EXPECT_NEAR (h->plugin().dryGain, std::sqrt (0.5), 1e-7);
        EXPECT_NEAR (h->plugin().wetGain, std::sqrt (0.5), 1e-7);
    }
    // Noise at -100 dB still reaches the lines, at most 1e-5 before the filters.
    {
        auto h = makeHarness();
        h->set ("Mod_Phase", 0.0f);
        const auto y = h->run (constant (48000, 0.0f, 0.0f));
        const float m = std::max (peakOf (y.left, 0, y.left.size()), peakOf (y.right, 0, y.right.size()));
        EXPECT_GT (m, 0.0f);
        EXPECT_LT (m, 2e-5f);
        // The same noise value on both channels: with the modulator in phase, equal outputs.
        EXPECT_EQ (y.left, y.right);
    }
    // Bypass: the input exactly; the loop keeps running and its repeats follow afterwards.
    {
        auto h = makeHarness();
        plainLoop (*h);
        h->set ("Bypass", 1.0f);
        h->set ("Feedback", 90.0f);
        h->set ("Time_Left", 100.0f);
        settle (*h);
        const auto pulse = stereoImpulse (4800, 0.5f, 0.5f);
        const auto y = h->run (pulse);
        EXPECT_EQ (y.left, pulse.left);
        EXPECT_EQ (y.right, pulse.right);
        h->set ("Bypass", 0.0f);
        const auto after = h->run (constant (9600, 0.0f, 0.0f));
        EXPECT_GT (peakOf (after.left, 0, after.left.size()), 0.1f);
    }
}

TEST (Ferrolo, StateRoundTripAndBlockSplits)
{
    auto h = makeHarness();
    h->set ("Time_Left", 750.0f);
    h->set ("Feedback", 65.0f);
    h->set ("Link", 0.0f);
    h->set ("Time_Right", 330.0f);
    h->set ("Subdev_R", 4.0f);
    h->set ("Swap_FB", 1.0f);
    h->set ("Mod_Phase", 45.0f);
    h->run (constant (16, 0.0f, 0.0f));
    const auto block = h->saveState();

    auto g = makeHarness();
    g->loadState (block);
    for (const char* id : { "Time_Left", "Feedback", "Link", "Time_Right", "Subdev_R", "Swap_FB", "Mod_Phase" })
        EXPECT_FLOAT_EQ (g->get (id), h->get (id)) << id;
    EXPECT_EQ (g->plugin().timeLeftMs, 750.0f);
    EXPECT_FALSE (g->plugin().link);
    EXPECT_EQ (g->plugin().subdivisionRight, 4);
    EXPECT_TRUE (g->plugin().swapFeedback);

    // Processing in different block splits gives the same output (noise off the comparison:
    // the generator is shared, so both runs draw from it; noise -100 dB sits below 2e-5).
    auto a = makeHarness();
    auto b = makeHarness();
    const auto in = burst (20000, 5000, 700.0, 0.4f);
    const auto ya = a->run (in, nullptr, 512);
    const auto yb = b->run (in, nullptr, 97);
    for (size_t n = 0; n < ya.left.size(); ++n)
        ASSERT_NEAR (ya.left[n], yb.left[n], 1e-4f) << n;
}
