#include "plugins/dsp/ShortRms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace Orvo;

namespace
{
using Sensor = ShortRmsSensorMono<40.0>;

// Sensors hold a 240 kB ring: keep them off the stack.
std::unique_ptr<Sensor> makeSensor (float rate, float windowMs)
{
    auto s = std::make_unique<Sensor>();
    s->windowMs = windowMs;
    s->prepare (rate);
    return s;
}

constexpr double twoPi = 6.283185307179586;
}

TEST (ShortRmsSensor, WindowLengthInSamples)
{
    struct Case
    {
        float rate, windowMs;
        int expected;
    };
    const Case cases[] = {
        { 48000.0f, 10.0f, 480 },
        { 44100.0f, 1.0f, 44 },
        { 1536000.0f, 40.0f, 61440 }, // the whole ring
        { 3072000.0f, 40.0f, 61440 }, // 8x at 384 kHz would exceed the ring
        { 0.0f, 10.0f, 1 }, // before the host's first preparation
        { 48000.0f, 0.0f, 1 },
        { 48000.0f, std::numeric_limits<float>::quiet_NaN(), 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (makeSensor (c.rate, c.windowMs)->windowLength, c.expected) << c.rate << " Hz, " << c.windowMs << " ms";
    EXPECT_EQ (Sensor::ringSize, 61440);
}

TEST (ShortRmsSensor, ConstantRisesAsTheWindowFillsThenHolds)
{
    auto s = makeSensor (48000.0f, 10.0f);
    const int n = 480;
    for (int k = 1; k <= 2 * n; ++k)
    {
        const float level = s->process (0.5f);
        const double expected = k < n ? std::sqrt (0.5 * k / n) : 0.5 * std::sqrt (2.0);
        ASSERT_NEAR (level, expected, 2e-6) << k;
    }
}

TEST (ShortRmsSensor, FullScaleSineReadsOne)
{
    auto s = makeSensor (48000.0f, 10.0f);
    float level = 0.0f;
    // 1 kHz: the 480-sample window holds ten whole periods.
    for (int k = 0; k < 4800; ++k)
    {
        level = s->process (static_cast<float> (std::sin (twoPi * 1000.0 * k / 48000.0)));
        if (k >= 480)
        {
            ASSERT_NEAR (level, 1.0f, 1e-4f) << k;
        }
    }

    // 150 Hz in a 120-sample window, 0.375 of a period (L = 0.75 pi rad): the mean of
    // 2 sin^2 over the window is 1 +- |sin L| / L, so the reading ripples within sqrt of that.
    const double L = 0.75 * 3.141592653589793;
    const double ripple = std::fabs (std::sin (L)) / L;
    auto t = makeSensor (48000.0f, 2.5f);
    double lowest = 2.0, highest = 0.0;
    for (int k = 0; k < 4800; ++k)
    {
        level = t->process (static_cast<float> (std::sin (twoPi * 150.0 * k / 48000.0)));
        if (k >= 120)
        {
            lowest = std::min (lowest, static_cast<double> (level));
            highest = std::max (highest, static_cast<double> (level));
        }
    }
    EXPECT_GE (lowest, std::sqrt (1.0 - ripple) - 1e-3);
    EXPECT_LE (highest, std::sqrt (1.0 + ripple) + 1e-3);
    EXPECT_LT (lowest, 0.9); // the ripple is really there
    EXPECT_GT (highest, 1.1);
}

TEST (ShortRmsSensor, WindowChangeRestartsAndSameWindowKeeps)
{
    auto s = makeSensor (48000.0f, 10.0f);
    for (int k = 0; k < 1000; ++k)
        s->process (0.5f);

    // Same window, same rate: undisturbed.
    s->update();
    s->prepare (48000.0f);
    EXPECT_NEAR (s->process (0.5f), 0.70710678f, 2e-6f);

    // 11 ms: restarts from silence (one square of 0.25 in a window of 528).
    s->windowMs = 11.0f;
    s->update();
    EXPECT_EQ (s->windowLength, 528);
    EXPECT_NEAR (s->process (0.5f), std::sqrt (0.5 / 528.0), 1e-6);

    // A new rate that changes the count restarts too.
    s->prepare (96000.0f);
    EXPECT_EQ (s->windowLength, 1056);
    EXPECT_NEAR (s->process (0.5f), std::sqrt (0.5 / 1056.0), 1e-6);
}

TEST (ShortRmsSensor, SilenceAfterLoudMaterialReadsZero)
{
    auto s = makeSensor (48000.0f, 10.0f);
    for (int k = 0; k < 48000; ++k)
        s->process (0.9f * static_cast<float> (std::sin (twoPi * 997.0 * k / 48000.0)));
    float level = 1.0f;
    for (int k = 0; k < 480; ++k)
        level = s->process (0.0f);
    // Any residue of the running sum is rounding; below 0 it reads exactly 0.
    EXPECT_LT (level, 1e-3f);
    EXPECT_GE (level, 0.0f);
    s->runningSum = -1e-6f;
    EXPECT_EQ (s->process (0.0f), 0.0f);
}

TEST (ShortRmsSensor, NonFiniteInputCountsAsSilence)
{
    auto s = makeSensor (48000.0f, 1.0f); // 48 samples
    for (int k = 0; k < 48; ++k)
        s->process (0.5f);
    s->process (std::numeric_limits<float>::quiet_NaN());
    s->process (std::numeric_limits<float>::infinity());
    const float level = s->process (0.5f);
    EXPECT_TRUE (std::isfinite (level));
    // 46 of 48 squares are 0.25.
    EXPECT_NEAR (level, std::sqrt (2.0 * 46 * 0.25 / 48), 1e-5);
    // And once the bad frames leave the window, the full level is back.
    for (int k = 0; k < 48; ++k)
        s->process (0.5f);
    EXPECT_NEAR (s->process (0.5f), 0.70710678f, 1e-5f);
}

TEST (ShortRmsSensor, IndexPastAShortenedWindowWrapsInsideTheRing)
{
    // A window handed over while audio runs may leave the index beyond the new length.
    auto s = makeSensor (48000.0f, 10.0f);
    for (int k = 0; k < 300; ++k)
        s->process (0.5f);
    s->windowLength = 100;
    s->process (0.5f);
    EXPECT_EQ (s->sampleIndex, 0);
}

TEST (ShortRmsSensor, StereoHalvesAreIndependent)
{
    auto s = std::make_unique<ShortRmsSensorStereo<40.0>>();
    s->left.windowMs = 10.0f;
    s->right.windowMs = 5.0f;
    s->prepare (48000.0f);
    EXPECT_EQ (s->sampleRate, 1.0f);
    EXPECT_EQ (s->left.windowLength, 480);
    EXPECT_EQ (s->right.windowLength, 240);
    Stereo<float> level;
    for (int k = 0; k < 480; ++k)
        level = s->process ({ 0.5f, 0.0f });
    EXPECT_NEAR (level.left, 0.70710678f, 2e-6f);
    EXPECT_EQ (level.right, 0.0f);
}
