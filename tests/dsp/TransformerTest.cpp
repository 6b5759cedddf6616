#include "plugins/dsp/Transformer.h"
#include "support/OnePoles.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace Orvo;
using OrvoTest::componentAt;
using OrvoTest::distortion;
using OrvoTest::preciseSine;

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;
using Complex = std::complex<double>;

// One-pole coefficients of the backward-difference sections at cutoff f.
double lowPassCoefficient (double f) { return OrvoTest::onePoleLowPassCoefficient (f, rate); }
double highPassCoefficient (double f) { return OrvoTest::onePoleHighPassCoefficient (f, rate); }

// (15u - 10u^3 + 3u^5) / 8, u = x / 1.875 held in [-1, 1].
double softClipReference (double x)
{
    const double u = std::clamp (x / 1.875, -1.0, 1.0);
    return (15.0 * u - 10.0 * u * u * u + 3.0 * std::pow (u, 5)) / 8.0;
}

// The model's linear part (1 + k LP(z)) HP(z) at f, from the sections' transfer functions.
Complex linearResponse (double f, double lowHz = 20.0, double highHz = 250.0)
{
    const double k = highHz / lowHz - 1.0;
    return (1.0 + k * OrvoTest::onePoleLowPassResponse (lowHz, f, rate)) * OrvoTest::onePoleHighPassResponse (highHz, f, rate);
}

struct Run
{
    std::vector<float> left, right;
};

Run process (Transformer& t, const std::vector<float>& left, const std::vector<float>& right)
{
    Run out { std::vector<float> (left.size()), std::vector<float> (left.size()) };
    for (size_t n = 0; n < left.size(); ++n)
    {
        const auto y = t.process ({ left[n], right[n] });
        out.left[n] = y.left;
        out.right[n] = y.right;
    }
    return out;
}

Transformer prepared()
{
    Transformer t;
    t.prepare (static_cast<float> (rate));
    return t;
}
}

TEST (Transformer, UpdateSetsCornersEmphasisAndCoefficients)
{
    Transformer fresh;
    EXPECT_EQ (fresh.highCornerHz, 250.0f);
    EXPECT_EQ (fresh.lowCornerHz, 20.0f);
    EXPECT_EQ (fresh.emphasis, 0.0f);
    EXPECT_EQ (fresh.lowPass.cutoffHz, 1000.0f);
    EXPECT_EQ (fresh.highPass.cutoffHz, 1000.0f);
    const auto silent = fresh.process ({ 0.7f, -0.4f });
    EXPECT_EQ (silent.left, 0.0f) << "never prepared: the high-pass has coefficient 0";
    EXPECT_EQ (silent.right, 0.0f);

    struct Case
    {
        float highCornerHz;
        float appliedHz;
        float emphasis;
    };
    for (const auto c : { Case { 250.0f, 250.0f, 11.5f }, Case { 10.0f, 20.0f, 0.0f }, Case { 20.0f, 20.0f, 0.0f },
                          Case { 1000.0f, 1000.0f, 49.0f }, Case { -5.0f, 20.0f, 0.0f } })
    {
        SCOPED_TRACE (c.highCornerHz);
        Transformer t;
        t.highCornerHz = c.highCornerHz;
        t.prepare (static_cast<float> (rate));
        EXPECT_EQ (t.sampleRate, static_cast<float> (rate));
        EXPECT_EQ (t.highCornerHz, c.appliedHz);
        EXPECT_EQ (t.emphasis, c.emphasis);
        EXPECT_EQ (t.lowPass.cutoffHz, 20.0f);
        EXPECT_EQ (t.highPass.cutoffHz, c.appliedHz);
        for (const auto* f : { &t.lowPass.left, &t.lowPass.right })
            EXPECT_NEAR (f->coefficient, lowPassCoefficient (20.0), 1e-7);
        for (const auto* f : { &t.highPass.left, &t.highPass.right })
            EXPECT_NEAR (f->coefficient, highPassCoefficient (c.appliedHz), 1e-7);
    }
}

// From cleared memories the first output is aH softClip ((1 + k aL) x): the static curve
// of the clipper seen through the first sample of both filters.
TEST (Transformer, FirstOutputFollowsTheLiftedStaticCurve)
{
    const double al = lowPassCoefficient (20.0);
    const double ah = highPassCoefficient (250.0);
    const double lift = 1.0 + 11.5 * al;
    for (const float x : { 0.01f, 0.5f, 1.0f, 1.5f, -1.6f, 1.875f / static_cast<float> (lift), 3.0f, -40.0f })
    {
        auto t = prepared();
        const auto y = t.process ({ x, -0.5f * x });
        EXPECT_NEAR (y.left, ah * softClipReference (lift * x), 2e-6) << x;
        EXPECT_NEAR (y.right, ah * softClipReference (lift * -0.5 * x), 2e-6) << x;
    }
}

// Small signals see only the linear part, which is close to a first-order high-pass at the
// low corner: -3 dB near 20 Hz and flat above a few hundred hertz.
TEST (Transformer, SmallSignalsFollowTheLinearResponse)
{
    for (const double f : { 10.0, 20.0, 50.0, 250.0, 1000.0, 10000.0 })
    {
        SCOPED_TRACE (f);
        auto t = prepared();
        const auto left = preciseSine (96000, 1e-3, f, rate);
        const auto right = preciseSine (96000, 2e-4, f, rate);
        const auto out = process (t, left, right);
        const Complex expected = linearResponse (f);
        const Complex inL = componentAt (left, f, rate, 48000, 48000);
        const Complex inR = componentAt (right, f, rate, 48000, 48000);
        const Complex gotL = componentAt (out.left, f, rate, 48000, 48000) / inL;
        const Complex gotR = componentAt (out.right, f, rate, 48000, 48000) / inR;
        EXPECT_NEAR (std::abs (gotL - expected), 0.0, 1e-4 * std::abs (expected) + 1e-6);
        EXPECT_NEAR (std::abs (gotR - expected), 0.0, 1e-4 * std::abs (expected) + 1e-5);

        // The analogue one-pole high-pass at 20 Hz, within the discretisation's error.
        const double analogue = (f / 20.0) / std::sqrt (1.0 + (f / 20.0) * (f / 20.0));
        EXPECT_NEAR (std::abs (expected), analogue, 0.01);
    }
}

// At 0.2 the 30-Hz sine reaches the clipper lifted about 7 times, near its knee; the
// 3-kHz sine arrives practically unlifted, where the clipper is nearly linear.
TEST (Transformer, LowFrequenciesSaturateFirst)
{
    const auto distortionAt = [] (double f)
    {
        auto t = prepared();
        const auto x = preciseSine (96000, 0.2, f, rate);
        return distortion (process (t, x, x).left, f, rate, 48000, 48000);
    };
    EXPECT_GT (distortionAt (30.0), 0.05);
    EXPECT_LT (distortionAt (3000.0), 0.005);
    EXPECT_NEAR (std::abs (linearResponse (30.0) / linearResponse (3000.0)), 0.83, 0.01) << "not a level difference";
}

// The clipper holds |u| <= 1 and the high-pass's impulse response sums to 2 aH in magnitude,
// so no input drives the output past 2 aH.
TEST (Transformer, OutputIsBoundedForAnyInput)
{
    const double bound = 2.0 * highPassCoefficient (250.0);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-20.0f, 20.0f);
    std::vector<float> left (48000), right (48000);
    for (size_t n = 0; n < left.size(); ++n)
    {
        left[n] = noise (rng);
        right[n] = n % 2 == 0 ? 50.0f : -50.0f;
    }
    auto t = prepared();
    const auto out = process (t, left, right);
    float peakL = 0.0f, peakR = 0.0f;
    for (size_t n = 0; n < out.left.size(); ++n)
    {
        peakL = std::max (peakL, std::fabs (out.left[n]));
        peakR = std::max (peakR, std::fabs (out.right[n]));
    }
    EXPECT_LE (peakL, bound * (1.0 + 1e-6));
    EXPECT_GT (peakL, 1.0) << "clipped noise still comes out loud";
    EXPECT_LE (peakR, bound * (1.0 + 1e-6));
    // Alternating +-1 after the clipper: magnitudes a, a (2 - a), ... settling to 2a / (1 + a).
    const double a = highPassCoefficient (250.0);
    EXPECT_NEAR (peakR, a * (2.0 - a), 1e-5);
    EXPECT_NEAR (std::fabs (out.right.back()), 2.0 * a / (1.0 + a), 1e-5);
}

// A high corner below 20 Hz is raised to 20 Hz: no emphasis, so the model is the clipper
// followed by a 20-Hz high-pass, whose step response from cleared memory is a^(n+1).
TEST (Transformer, HighCornerBelowTwentyLeavesClipperAndHighPass)
{
    const double a = highPassCoefficient (20.0);
    Transformer t;
    t.highCornerHz = 10.0f;
    t.prepare (static_cast<float> (rate));
    ASSERT_EQ (t.highCornerHz, 20.0f);
    ASSERT_EQ (t.emphasis, 0.0f);
    const double clippedRight = softClipReference (0.5);
    for (int n = 0; n < 2000; ++n)
    {
        const auto y = t.process ({ 3.0f, 0.5f });
        const double decay = std::pow (a, n + 1);
        ASSERT_NEAR (y.left, decay, 1e-5) << n;
        ASSERT_NEAR (y.right, clippedRight * decay, 1e-5) << n;
    }
}

// prepare clears the filter memories; update keeps them.
TEST (Transformer, PrepareClearsAndUpdateKeepsTheMemories)
{
    const auto first = preciseSine (3000, 0.8, 37.0, rate);
    const auto second = preciseSine (3000, 0.3, 440.0, rate);

    auto reference = prepared();
    const auto fresh = process (reference, second, second);

    auto t = prepared();
    process (t, first, first);
    t.prepare (static_cast<float> (rate));
    const auto again = process (t, second, second);
    EXPECT_EQ (again.left, fresh.left);
    EXPECT_EQ (again.right, fresh.right);

    auto continuous = prepared();
    auto interrupted = prepared();
    process (continuous, first, second);
    process (interrupted, first, second);
    interrupted.update();
    EXPECT_EQ (process (interrupted, second, first).left, process (continuous, second, first).left);
}
