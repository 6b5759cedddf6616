#include "plugins/dsp/GlidedDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

using namespace Orvo;
using Long = Delay::LongGlided<2000.0, float>;
using Short = Delay::ShortGlided<100.0, Stereo<float>>;

namespace
{
// Where a single-precision glide from start towards target stops moving.
float restingPoint (float start, float target, float glide)
{
    float value = start;
    for (float previous = value - 1.0f; previous != value;)
    {
        previous = value;
        value = value + (target - value) * glide;
    }
    return value;
}

// Frames until an impulse sent now comes out of the line (its smoothed time held still).
template <typename Line, typename Frame>
int impulseLag (Line& line, Frame one, int limit)
{
    for (int n = 0; n < limit; ++n)
    {
        const auto y = line.process (n == 0 ? one : Frame {});
        if (! (y == Frame {}))
            return n;
    }
    return -1;
}

// Feeds frames numbered 1, 2, 3, ... and checks that each output is one the ring holds:
// the input of lag frames before, 0 <= lag < ringLength, or silence while the ring fills.
// Returns the last lag (-1 if there was none), or -2 at the first read from elsewhere.
template <typename Line>
int lastLagInsideTheRing (Line& line, int ringLength, int frames)
{
    int lag = -1;
    for (int k = 0; k < frames; ++k)
    {
        const float v = static_cast<float> (k + 1);
        float y = 0.0f;
        if constexpr (std::is_same_v<Line, Long>)
            y = line.process (v);
        else
            y = line.process ({ v, -v }).left;
        if (y == 0.0f && k < ringLength)
            continue;
        const double d = static_cast<double> (k + 1) - static_cast<double> (y);
        if (! (d >= 0.0 && d < ringLength && d == std::floor (d)))
        {
            ADD_FAILURE() << "frame " << k << " read " << y;
            return -2;
        }
        lag = static_cast<int> (d);
    }
    return lag;
}
} // namespace

namespace Orvo
{
static bool operator== (const Stereo<float>& a, const Stereo<float>& b) { return a.left == b.left && a.right == b.right; }
}

TEST (GlidedDelay, GlideCoefficient)
{
    for (const float rate : { 22050.0f, 44100.0f, 48000.0f, 96000.0f, 1536000.0f })
    {
        Long line;
        line.prepare (rate);
        const double expected = 1.0 - std::exp (-1.0 / (0.1 * rate));
        EXPECT_NEAR (line.glide, expected, 1e-6 * expected) << rate;
        line.glide = 0.0f;
        line.update();
        EXPECT_NEAR (line.glide, expected, 1e-6 * expected) << rate;
    }
    Long line;
    line.prepare (48000.0f);
    EXPECT_NEAR (line.glide, 2.0831163e-4f, 1e-11f);
}

TEST (LongGlided, ConstructionAndRingLength)
{
    Long line;
    EXPECT_EQ (line.ringLength, 1);
    EXPECT_EQ (line.writeIndex, 0);
    EXPECT_EQ (line.delayMsSmoothed, 0.0f);
    // Before any prepare the line passes audio through and stays inside its memory.
    line.delayMs = 500.0f;
    line.delayMsSmoothed = 500.0f;
    EXPECT_EQ (line.process (0.25f), 0.25f);

    struct Case
    {
        float rate;
        int length;
    };
    for (const auto c : { Case { 48000.0f, 96000 }, Case { 44100.0f, 88200 }, Case { 1536000.0f, 3072000 } })
    {
        Long l;
        l.prepare (c.rate);
        EXPECT_EQ (l.ringLength, c.length);
        EXPECT_EQ (l.ring.size(), static_cast<size_t> (c.length));
    }
}

TEST (LongGlided, GlideProgressFromZero)
{
    Long line;
    line.prepare (48000.0f);
    line.delayMs = 500.0f;
    const double g = line.glide;

    // First frame: 500 g = 0.10415581 ms, n = 4; the input comes back 3 frames later.
    line.process (0.0f);
    EXPECT_NEAR (line.delayMsSmoothed, 0.10415581f, 1e-7f);
    for (int n = 2; n <= 4800; ++n)
    {
        line.process (0.0f);
        if (n == 480 || n == 4800)
        {
            const double expected = 500.0 * (1.0 - std::pow (1.0 - g, n));
            EXPECT_NEAR (line.delayMsSmoothed, expected, 1e-4 * expected) << n;
        }
    }
    // After 0.1 s about 63 % of the way.
    EXPECT_NEAR (line.delayMsSmoothed / 500.0, 1.0 - std::exp (-1.0), 1e-4);
}

TEST (LongGlided, RestingTimeAndImpulsePosition)
{
    struct Case
    {
        float rate, rest;
        int n;
    };
    const Case cases[] = { { 48000.0f, 499.92676f, 23996 }, { 1536000.0f, 497.65625f, 764400 } };
    for (const auto& c : cases)
    {
        auto line = std::make_unique<Long>();
        line->prepare (c.rate);
        line->delayMs = 500.0f;
        const float rest = restingPoint (0.0f, 500.0f, line->glide);
        EXPECT_NEAR (rest, c.rest, 1e-4f) << c.rate;
        for (int k = 0; k < static_cast<int> (c.rate * 3.0f) && line->delayMsSmoothed != rest; ++k)
            line->process (0.0f);
        ASSERT_EQ (line->delayMsSmoothed, rest) << c.rate;
        EXPECT_EQ (static_cast<int> (static_cast<double> (rest) * 0.001 * c.rate), c.n);
        // The sample written n - 1 frames before.
        EXPECT_EQ (impulseLag (*line, 1.0f, c.n + 10), c.n - 1) << c.rate;
        EXPECT_EQ (line->delayMsSmoothed, rest);
    }
}

TEST (LongGlided, TimesAtTheEdges)
{
    struct Case
    {
        float smoothedMs;
        int lag;
    };
    // 48 kHz: 2500 ms is 120000 samples, limited to the ring's 96000 (the oldest sample);
    // 10 ms is 480; below one sample the input passes through.
    const Case cases[] = { { 2500.0f, 95999 }, { 2000.0f, 95999 }, { 10.0f, 479 }, { 0.02f, 0 }, { 0.0f, 0 } };
    for (const auto& c : cases)
    {
        Long line;
        line.prepare (48000.0f);
        for (int k = 0; k < 96000 + 17; ++k) // the write position wraps first
            line.process (0.0f);
        line.delayMs = c.smoothedMs;
        line.delayMsSmoothed = c.smoothedMs; // starts on its target: stays exactly there
        EXPECT_EQ (impulseLag (line, 1.0f, 96010), c.lag) << c.smoothedMs;
        EXPECT_EQ (line.delayMsSmoothed, c.smoothedMs);
    }
}

TEST (LongGlided, PrepareKeepsTimeAndBringsThePositionInside)
{
    Long line;
    line.prepare (96000.0f);
    line.delayMs = 100.0f;
    for (int k = 0; k < 150000; ++k)
        line.process (1.0f);
    EXPECT_EQ (line.writeIndex, 150000);
    const float smoothed = line.delayMsSmoothed;

    // A larger ring keeps the position; a smaller one below it brings it inside.
    line.prepare (192000.0f);
    EXPECT_EQ (line.writeIndex, 150000);
    EXPECT_EQ (line.delayMsSmoothed, smoothed);
    line.prepare (48000.0f);
    EXPECT_GE (line.writeIndex, 0);
    EXPECT_LT (line.writeIndex, line.ringLength);
    EXPECT_EQ (line.delayMsSmoothed, smoothed);
    for (int k = 0; k < 200000; ++k)
        ASSERT_EQ (line.process (0.0f), 0.0f); // silenced
}

// Prepared once at the highest rate, the ring is kept for any lower rate and that rate again.
TEST (LongGlided, ALowerRateKeepsTheRingOfTheHighest)
{
    Long line;
    line.prepare (384000.0f);
    const auto* storage = line.ring.data();
    for (const float fs : { 48000.0f, 384000.0f, 96000.0f })
    {
        line.prepare (fs);
        EXPECT_EQ (line.ring.data(), storage) << fs;
        EXPECT_EQ (line.ringLength, static_cast<int> (2.0f * fs)) << fs;
    }
}

// After prepare, at the same rate or a lower one, the old audio left in the ring never
// comes out: every time reads silence until the line has written that far.
TEST (GlidedDelay, PrepareSilencesTheLineWithoutClearingTheRing)
{
    auto longLine = std::make_unique<Long>();
    auto shortLine = std::make_unique<Short>();
    longLine->prepare (96000.0f);
    shortLine->prepare (96000.0f);
    for (const float rate : { 96000.0f, 48000.0f })
        for (const float ms : { 1.0f, 50.0f, 100.0f, 2000.0f })
        {
            for (int k = 0; k < 200000; ++k)
            {
                longLine->process (1.0f);
                shortLine->process ({ 1.0f, 1.0f });
            }
            longLine->prepare (rate);
            shortLine->prepare (rate);
            longLine->delayMs = longLine->delayMsSmoothed = ms;
            shortLine->delayMs = shortLine->delayMsSmoothed = std::min (ms, 100.0f);
            for (int k = 0; k < longLine->ringLength + 10; ++k)
            {
                ASSERT_EQ (longLine->process (0.0f), 0.0f) << rate << " Hz, " << ms << " ms, frame " << k;
                if (k < Short::ringLength)
                {
                    ASSERT_EQ (shortLine->process ({}).left, 0.0f) << rate << " Hz, " << ms << " ms, frame " << k;
                }
            }
        }

    // The line delays again once it has written that far.
    longLine->prepare (48000.0f);
    longLine->delayMs = longLine->delayMsSmoothed = 1.0f;
    longLine->process (0.5f);
    float y = 0.0f;
    for (int k = 0; k < 47; ++k)
        y = longLine->process (0.0f);
    EXPECT_EQ (y, 0.5f);
}

TEST (ShortGlided, WholeFramesAndEdges)
{
    auto line = std::make_unique<Short>();
    EXPECT_EQ (Short::ringLength, 153600);
    EXPECT_EQ (sizeof (line->ring), 1228800u);
    line->prepare (1536000.0f);
    EXPECT_NEAR (line->glide, 1.0 - std::exp (-1.0 / 153600.0), 1e-12);

    // 0 ms: the frame is returned unchanged.
    auto through = std::make_unique<Short>();
    through->prepare (48000.0f);
    const auto y0 = through->process ({ 0.5f, -0.25f });
    EXPECT_EQ (y0.left, 0.5f);
    EXPECT_EQ (y0.right, -0.25f);

    // 100 ms at 1,536,000 Hz: n is the ring length, the output is the oldest frame.
    line->delayMs = 100.0f;
    line->delayMsSmoothed = 100.0f;
    int lag = -1;
    for (int n = 0; n < 153610 && lag < 0; ++n)
    {
        const auto y = line->process (n == 0 ? Stereo<float> { 1.0f, -2.0f } : Stereo<float> {});
        if (y.left != 0.0f || y.right != 0.0f)
        {
            lag = n;
            EXPECT_EQ (y.left, 1.0f);
            EXPECT_EQ (y.right, -2.0f);
        }
    }
    EXPECT_EQ (lag, 153599);

    // 10 ms at 48 kHz, starting on its target: n = 480.
    auto chorus = std::make_unique<Short>();
    chorus->delayMs = 10.0f;
    chorus->delayMsSmoothed = 10.0f;
    chorus->prepare (48000.0f);
    EXPECT_EQ (impulseLag (*chorus, Stereo<float> { 1.0f, 1.0f }, 1000), 479);
    EXPECT_EQ (chorus->delayMsSmoothed, 10.0f);

    // A new time glides there (1 s is ten time constants) and rests just short of it.
    chorus->delayMs = 20.0f;
    for (int n = 0; n < 48000; ++n)
        chorus->process ({});
    EXPECT_NEAR (chorus->delayMsSmoothed, 20.0 - 10.0 * std::exp (-10.0), 5e-3);
    EXPECT_EQ (chorus->delayMsSmoothed, restingPoint (10.0f, 20.0f, chorus->glide));
    EXPECT_EQ (impulseLag (*chorus, Stereo<float> { 1.0f, 1.0f }, 2000), static_cast<int> (chorus->delayMsSmoothed * 0.001 * 48000.0) - 1);
}

TEST (GlidedDelay, AbsurdTimesStayInsideTheRing)
{
    // At 15,360 Hz from a resting 500 ms (n = 7680): a target beyond the ring ends on the
    // oldest frame, a negative or NaN one on the input; a state written outside 0 ... the
    // longest followed time restarts on the target.
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr int oldest = -1;
    struct Case
    {
        float delayMs, smoothedMs;
        int lag;
    };
    const Case cases[] = {
        { inf, 500.0f, oldest },
        { 1e30f, 500.0f, oldest },
        { std::numeric_limits<float>::max(), 500.0f, oldest },
        { -5.0f, 500.0f, 0 },
        { -inf, 500.0f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 500.0f, 0 },
        { 500.0f, std::numeric_limits<float>::quiet_NaN(), 7679 },
        { 500.0f, inf, 7679 },
        { 500.0f, -1e30f, 7679 },
    };
    constexpr float rate = 15360.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.delayMs << " ms from " << c.smoothedMs);
        auto longLine = std::make_unique<Long>();
        longLine->prepare (rate);
        longLine->delayMs = c.delayMs;
        longLine->delayMsSmoothed = c.smoothedMs;
        EXPECT_EQ (lastLagInsideTheRing (*longLine, 30720, 60000), c.lag == oldest ? 30719 : c.lag);

        auto shortLine = std::make_unique<Short>();
        shortLine->prepare (rate);
        shortLine->delayMs = c.delayMs;
        shortLine->delayMsSmoothed = c.smoothedMs;
        EXPECT_EQ (lastLagInsideTheRing (*shortLine, Short::ringLength, 160000), c.lag == oldest ? Short::ringLength - 1 : c.lag);
    }
}
