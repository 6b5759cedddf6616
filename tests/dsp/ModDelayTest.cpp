#include "plugins/dsp/ModDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace Orvo;
using Line = Delay::ShortFract<138240, float, 4>;

namespace
{
constexpr double twoPi = 6.283185307179586;

std::unique_ptr<Line> makeLine (float rate, float delayMs)
{
    auto line = std::make_unique<Line>();
    line->delayMs = delayMs;
    line->prepare (rate);
    return line;
}

// Lagrange basis of the points 0 ... 3 at d, in double precision.
std::array<double, 4> lagrange (double d)
{
    std::array<double, 4> h {};
    for (int k = 0; k < 4; ++k)
    {
        h[static_cast<size_t> (k)] = 1.0;
        for (int j = 0; j < 4; ++j)
            if (j != k)
                h[static_cast<size_t> (k)] *= (d - j) / (k - j);
    }
    return h;
}

std::unique_ptr<Delay::Mod> makeMod (float rate, float rateHz, float depthPercent, float phaseDegrees)
{
    auto mod = std::make_unique<Delay::Mod>();
    mod->rateHz = rateHz;
    mod->depthPercent = depthPercent;
    mod->phaseDegrees = phaseDegrees;
    mod->prepare (rate);
    mod->update();
    return mod;
}

// Places the glided values on their targets, as if the glides had come to rest exactly.
void settle (Delay::Mod& mod)
{
    mod.amplitude = mod.amplitudeTarget;
    mod.phaseOffset = mod.phaseOffsetTarget;
    mod.rateSmoothed = mod.rateHz;
}
} // namespace

TEST (ShortFract, ConstructionValues)
{
    auto line = std::make_unique<Line>();
    EXPECT_EQ (line->sampleRate, 1.0f);
    EXPECT_EQ (line->delayMs, 0.0f);
    EXPECT_EQ (line->writeIndex, 0);
    EXPECT_EQ (line->delaySamples, 1);
    EXPECT_EQ (sizeof (line->ring), 1105920u);
}

TEST (ShortFract, WeightsAndOutputAtKnownFractions)
{
    // At 1000 Hz a request in ms is a request in samples.
    struct Case
    {
        float samples;
        int whole;
        std::array<float, 4> weights;
    };
    const Case cases[] = {
        { 0.0f, 1, { 0.0f, 1.0f, 0.0f, 0.0f } }, // below the minimum: one sample
        { 0.5f, 1, { 0.0f, 1.0f, 0.0f, 0.0f } },
        { 1.0f, 1, { 0.0f, 1.0f, 0.0f, 0.0f } },
        { 1.5f, 1, { -0.0625f, 0.5625f, 0.5625f, -0.0625f } },
        { 1.25f, 1, { -0.0546875f, 0.8203125f, 0.2734375f, -0.0390625f } },
        { 2.0f, 2, { 0.0f, 1.0f, 0.0f, 0.0f } },
        { 3.75f, 3, { -0.0390625f, 0.2734375f, 0.8203125f, -0.0546875f } },
        { 10.5f, 10, { -0.0625f, 0.5625f, 0.5625f, -0.0625f } },
    };
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (400);
    for (auto& v : x)
        v = dist (rng);

    for (const auto& c : cases)
    {
        auto line = makeLine (1000.0f, c.samples);
        EXPECT_EQ (line->delaySamples, c.whole) << c.samples;
        const double frac = std::max (0.0, static_cast<double> (c.samples) - c.whole);
        const auto reference = lagrange (1.0 + frac);
        for (size_t k = 0; k < 4; ++k)
        {
            EXPECT_NEAR (line->coefficients[k], c.weights[k], 1e-7f) << c.samples << " weight " << k;
            EXPECT_NEAR (line->coefficients[k], reference[k], 1e-7) << c.samples << " weight " << k;
        }

        // Output at frame n: sum of weight k times the input D - 1 + k frames ago.
        const auto input = [&x] (int n)
        { return n < 0 ? 0.0 : static_cast<double> (x[static_cast<size_t> (n)]); };
        for (int n = 0; n < static_cast<int> (x.size()); ++n)
        {
            const float y = line->process (x[static_cast<size_t> (n)]);
            double expected = 0.0;
            for (int k = 0; k < 4; ++k)
                expected += c.weights[static_cast<size_t> (k)] * input (n - (c.whole - 1) - k);
            ASSERT_NEAR (y, expected, 1e-6) << c.samples << " at frame " << n;
        }
    }
}

TEST (ShortFract, CubicInputIsDelayedExactlyByTheRequest)
{
    // Third-order interpolation reproduces a cubic: the output is the cubic v frames earlier.
    const auto cubic = [] (double t)
    { return 1e-6 * (0.5 * t * t * t - 20.0 * t * t + 300.0 * t - 1000.0); };
    for (const float v : { 1.1f, 4.3f, 17.9f, 250.5f })
    {
        auto line = makeLine (1000.0f, v);
        const double d = static_cast<double> (line->delaySamples)
                         + static_cast<double> (static_cast<float> (static_cast<double> (v * 1000.0f) * 0.001 - line->delaySamples));
        for (int n = 0; n < 600; ++n)
        {
            const float y = line->process (static_cast<float> (cubic (n)));
            if (n >= 300)
            {
                ASSERT_NEAR (y, cubic (n - d), 2e-5 * std::abs (cubic (n - d)) + 1e-6) << v << " at " << n;
            }
        }
    }
}

TEST (ShortFract, DelayLimits)
{
    // 90 ms at 1,536,000 Hz is the ring length, limited to the ring minus the window's three.
    auto line = makeLine (1536000.0f, 90.0f);
    EXPECT_EQ (line->delaySamples, 138237);
    EXPECT_EQ (line->coefficients[1], 1.0f);

    // The longest delay returns the impulse 138237 frames later, through the wrap.
    int seen = -1;
    for (int n = 0; n < 2 * 138240 + 10; ++n)
    {
        const float y = line->process (n == 5 ? 1.0f : 0.0f);
        if (y != 0.0f)
        {
            EXPECT_EQ (seen, -1);
            seen = n;
            EXPECT_EQ (y, 1.0f);
        }
    }
    EXPECT_EQ (seen, 5 + 138237);

    // Beyond the ring and negative requests stay inside it.
    line->delayMs = 1000.0f;
    line->update();
    EXPECT_EQ (line->delaySamples, 138237);
    line->delayMs = -5.0f;
    line->update();
    EXPECT_EQ (line->delaySamples, 1);

    // So do absurd ones, NaN as the shortest; both are whole samples: weights (0, 1, 0, 0).
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float ms;
        int d;
    };
    for (const auto c : { Case { inf, 138237 }, Case { std::numeric_limits<float>::max(), 138237 }, Case { 1e30f, 138237 },
                          Case { -inf, 1 }, Case { std::numeric_limits<float>::quiet_NaN(), 1 } })
    {
        line->delayMs = c.ms;
        line->update();
        EXPECT_EQ (line->delaySamples, c.d) << c.ms;
        EXPECT_EQ (line->coefficients, (std::array<float, 4> { 0.0f, 1.0f, 0.0f, 0.0f })) << c.ms;
    }
}

TEST (ShortFract, PrepareSilencesButKeepsThePosition)
{
    auto line = makeLine (1000.0f, 3.0f);
    for (int n = 0; n < 10; ++n)
        line->process (1.0f);
    EXPECT_EQ (line->writeIndex, 10);
    line->prepare (2000.0f);
    EXPECT_EQ (line->writeIndex, 10);
    EXPECT_EQ (line->delaySamples, 6);
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ (line->process (0.0f), 0.0f);
}

TEST (DelayMod, ConstructionValues)
{
    auto mod = std::make_unique<Delay::Mod>();
    EXPECT_EQ (mod->amplitude, 0.0f);
    EXPECT_EQ (mod->amplitudeTarget, 0.0f);
    EXPECT_EQ (mod->phaseOffset, 0.0f);
    EXPECT_EQ (mod->rateHz, 0.25f);
    EXPECT_EQ (mod->rateSmoothed, 0.25f);
    EXPECT_EQ (mod->depthPercent, 25.0f);
    EXPECT_EQ (mod->phaseDegrees, 90.0f);
    EXPECT_EQ (mod->timeStep, 1.0f);
    EXPECT_EQ (mod->lfoTime, 0.0f);
}

TEST (DelayMod, TargetsAndGlideCoefficients)
{
    struct Case
    {
        float rateHz, depth, phase, rate;
        float expectedRate, amplitude;
    };
    const Case cases[] = {
        { 0.25f, 25.0f, 90.0f, 48000.0f, 0.25f, 0.0045f },
        { 1.0f, 100.0f, 0.0f, 44100.0f, 1.0f, 0.0045f }, // 4.5 ms at 100 % and 1 Hz
        { 10.0f, 50.0f, 180.0f, 96000.0f, 10.0f, 0.000225f },
        { 0.05f, 100.0f, 45.0f, 48000.0f, 0.1f, 0.045f }, // raised to 0.1 Hz
        { 2.0f, 0.0f, 90.0f, 48000.0f, 2.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto mod = makeMod (c.rate, c.rateHz, c.depth, c.phase);
        EXPECT_EQ (mod->rateHz, c.expectedRate);
        EXPECT_NEAR (mod->amplitudeTarget, c.amplitude, 1e-6 * c.amplitude);
        EXPECT_NEAR (mod->phaseOffsetTarget, c.phase * 3.141592653589793 / 180.0, 1e-7);
        EXPECT_FLOAT_EQ (mod->timeStep, 1.0f / c.rate);
        const double g = 1.0 - std::exp (-1.0 / (0.1 * c.rate));
        EXPECT_NEAR (mod->amplitudeGlide, g, 1e-6 * g);
        EXPECT_EQ (mod->rateGlide, mod->amplitudeGlide);
        EXPECT_EQ (mod->phaseOffsetGlide, mod->amplitudeGlide);
    }
    EXPECT_NEAR (Delay::glideCoefficient (48000.0f), 2.0831163e-4f, 1e-11f);
}

TEST (DelayMod, GlidesFadeInWithTheirTimeConstant)
{
    auto mod = makeMod (48000.0f, 0.25f, 25.0f, 90.0f);
    const double g = mod->amplitudeGlide;
    const double target = mod->amplitudeTarget;
    for (int n = 1; n <= 4800; ++n)
    {
        mod->process ({});
        if (n == 1 || n == 480 || n == 4800)
        {
            // One-pole progress from 0: target (1 - (1 - g)^n); 63 % after 0.1 s.
            const double progress = 1.0 - std::pow (1.0 - g, n);
            EXPECT_NEAR (mod->amplitude, target * progress, 1e-4 * target * progress) << n;
            EXPECT_NEAR (mod->phaseOffset, mod->phaseOffsetTarget * progress, 1e-4 * mod->phaseOffsetTarget * progress) << n;
        }
    }
    EXPECT_NEAR (mod->amplitude / target, 1.0 - std::exp (-1.0), 1e-4);

    // Single-precision glide: it rests where a step no longer changes the value.
    float rest = 0.0f;
    for (float previous = -1.0f; previous != rest;)
    {
        previous = rest;
        rest = rest + (mod->amplitudeTarget - rest) * mod->amplitudeGlide;
    }
    EXPECT_NEAR (rest, 0.0044988822f, 2e-10f);
    for (int n = 0; n < 48000 * 20; ++n)
        mod->process ({});
    EXPECT_EQ (mod->amplitude, rest);

    // A new rate glides from the old one.
    mod->rateHz = 1.25f;
    mod->update();
    mod->process ({});
    EXPECT_NEAR (mod->rateSmoothed, 0.25 + 1.0 * g, 1e-7);
}

TEST (DelayMod, DelayTimesFollowTheOscillator)
{
    // 48 kHz, 0.25 Hz, 25 %, 90 degrees, glides at rest: the left time is 4.5 ms (1 + sin),
    // swinging up to 9 ms and down to 0 (the one-sample minimum) over about 4 s; the right
    // one is a quarter cycle ahead.
    auto mod = makeMod (48000.0f, 0.25f, 25.0f, 90.0f);
    settle (*mod);
    const double amplitudeMs = mod->amplitude * 1000.0;
    std::vector<float> leftMs, rightMs;
    int restart = -1;
    // The cycle ends once the time, summed in single precision, reaches 4 s.
    int cycle = 0;
    for (float t = 0.0f; t < 1.0f / 0.25f; t += mod->timeStep)
        ++cycle;
    EXPECT_NEAR (cycle, 192000, 0.02 * 192000);
    for (int n = 0; n < cycle + 100; ++n)
    {
        const double t = static_cast<double> (mod->lfoTime);
        const double theta = 0.25 * twoPi * t;
        mod->process ({});
        leftMs.push_back (mod->left.delayMs);
        rightMs.push_back (mod->right.delayMs);
        ASSERT_NEAR (mod->left.delayMs, (std::sin (theta) + 1.0) * amplitudeMs, 1e-5) << n;
        ASSERT_NEAR (mod->right.delayMs, (std::sin (theta + 0.5 * 3.141592653589793) + 1.0) * amplitudeMs, 1e-5) << n;
        if (mod->lfoTime == 0.0f && restart < 0)
            restart = n;
    }
    EXPECT_NEAR (leftMs[0], 4.5, 1e-3);
    EXPECT_NEAR (rightMs[0], 9.0, 1e-3);
    ASSERT_EQ (restart + 1, cycle);
    const auto [lo, hi] = std::minmax_element (leftMs.begin(), leftMs.begin() + restart);
    EXPECT_NEAR (*hi, 9.0, 1e-3);
    EXPECT_NEAR (*lo, 0.0, 1e-3);
    EXPECT_NEAR (static_cast<double> (hi - leftMs.begin()), restart / 4.0, 0.01 * restart);
    EXPECT_NEAR (static_cast<double> (lo - leftMs.begin()), 3.0 * restart / 4.0, 0.01 * restart);
    // The right channel leads by a quarter cycle: its peak at the start (above), its trough at half.
    const auto rlo = std::min_element (rightMs.begin(), rightMs.begin() + restart);
    EXPECT_NEAR (static_cast<double> (rlo - rightMs.begin()), restart / 2.0, 0.01 * restart);
    // The lines follow the times: whole part of ms * rate / 1000, at least 1.
    EXPECT_EQ (mod->left.delaySamples, std::max (1, static_cast<int> (static_cast<double> (mod->left.delayMs * 48000.0f) * 0.001)));
}

TEST (DelayMod, DepthSetsTheLargestPitchDeviationWhateverTheRate)
{
    // The steepest slope of the delay time is 2 pi rate amplitude = 2.8274e-4 depth s/s.
    for (const float rateHz : { 0.5f, 2.0f, 8.0f })
    {
        auto mod = makeMod (48000.0f, rateHz, 100.0f, 0.0f);
        settle (*mod);
        // The slope is steepest at the start of the cycle: measured over the first 48 frames.
        mod->process ({});
        const float first = mod->left.delayMs;
        for (int n = 0; n < 48; ++n)
            mod->process ({});
        const double steepest = static_cast<double> (mod->left.delayMs - first) * 0.001 / (48.0 / 48000.0);
        EXPECT_NEAR (steepest, 2.8274e-4 * 100.0, 1e-3 * 2.8274e-2) << rateHz;
    }
}

TEST (DelayMod, DepthZeroAndPhaseZero)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    // Depth 0: both lines delay by exactly one sample.
    auto still = makeMod (48000.0f, 3.0f, 0.0f, 90.0f);
    float lastL = 0.0f, lastR = 0.0f;
    for (int n = 0; n < 5000; ++n)
    {
        const Stereo<float> x { dist (rng), dist (rng) };
        const auto y = still->process (x);
        ASSERT_EQ (y.left, lastL) << n;
        ASSERT_EQ (y.right, lastR) << n;
        lastL = x.left;
        lastR = x.right;
    }
    EXPECT_EQ (still->left.delaySamples, 1);

    // Phase 0: identical inputs come out identical.
    auto same = makeMod (48000.0f, 1.0f, 80.0f, 0.0f);
    for (int n = 0; n < 20000; ++n)
    {
        const float v = dist (rng);
        const auto y = same->process ({ v, v });
        ASSERT_EQ (y.left, y.right) << n;
    }
    EXPECT_GT (same->left.delaySamples, 1);
}

TEST (DelayMod, PrepareKeepsGlidesAndOscillator)
{
    auto mod = makeMod (48000.0f, 0.25f, 25.0f, 90.0f);
    for (int n = 0; n < 1000; ++n)
        mod->process ({ 1.0f, 1.0f });
    const float amplitude = mod->amplitude, lfoTime = mod->lfoTime;
    mod->prepare (96000.0f);
    EXPECT_EQ (mod->amplitude, amplitude);
    EXPECT_EQ (mod->lfoTime, lfoTime);
    EXPECT_EQ (mod->left.sampleRate, 96000.0f);
    EXPECT_EQ (mod->right.sampleRate, 96000.0f);
    EXPECT_EQ (mod->process ({}).left, 0.0f); // rings silenced
}
