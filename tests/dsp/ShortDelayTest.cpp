/*
 * Checks a stereo delay line held in a fixed ring of 15360 frames, long enough for 10 ms at
 * 1536000 Hz. The time in milliseconds is turned into a whole setting D by prepare or update, and
 * process writes a frame and returns the one D - 1 frames older. Tests feed a numbered ramp, so
 * the value that comes out tells which frame was read. The two ways of changing the time differ:
 * prepare silences the ring, update keeps its history, and the tests hold both to that.
 */
#include "plugins/dsp/ShortDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace Orvo;
using Line = Delay::Short<10.0, Stereo<float>>;

namespace
{
std::unique_ptr<Line> makeLine (float fs, float delayMs)
{
    auto line = std::make_unique<Line>();
    line->delayMs = delayMs;
    line->prepare (fs);
    return line;
}

// Frame n of an impulse train that tells frames apart: the left carries n + 1, the right -(n + 1).
Stereo<float> ramp (int n) { return { static_cast<float> (n + 1), -static_cast<float> (n + 1) }; }
} // namespace

// Until prepare or update runs, D is 0 and the ring is silent. The ring's size in bytes is 15360
// frames of two 4-byte floats, 122880.
TEST (DelayShort, ConstructionValues)
{
    auto line = std::make_unique<Line>();
    EXPECT_EQ (Line::ringSize, 15360);
    EXPECT_EQ (sizeof (line->ring), 122880u);
    EXPECT_EQ (line->sampleRate, 1.0f);
    EXPECT_EQ (line->delayMs, 0.0f);
    EXPECT_EQ (line->delaySamples, 0);
    EXPECT_EQ (line->writeIndex, 0);
    for (const auto& f : line->ring)
        ASSERT_TRUE (f.left == 0.0f && f.right == 0.0f);
}

// D = floor (ms * 0.001 * fs) in double, at most 15360; the output lags by max (D - 1, 0).
TEST (DelayShort, SettingAndImpulsePosition)
{
    struct Case
    {
        float fs, delayMs;
        int setting;
    };
    // The rows around one sample show the floor: 0.02 ms at 48000 Hz is 0.96 and gives 0, 0.03 ms
    // is 1.44 and gives 1. At 3072000 Hz 10 ms would be 30720 frames, so the ring's length caps
    // it.
    const Case cases[] = {
        { 48000, 0, 0 },
        { 48000, 0.02f, 0 },
        { 48000, 0.03f, 1 },
        { 48000, 0.1f, 4 },
        { 48000, 1, 48 },
        { 44100, 10, 441 },
        { 96000, 2.5f, 240 },
        { 44100, 3.3f, 145 },
        { 1536000, 10, 15360 },
        { 3072000, 10, 15360 },
        { 384000, 10, 3840 },
    };
    for (const auto& c : cases)
    {
        auto line = makeLine (c.fs, c.delayMs);
        EXPECT_EQ (line->delaySamples, c.setting) << c.delayMs << " ms at " << c.fs;
        EXPECT_EQ (line->delaySamples,
                   static_cast<int> (std::min (std::floor (static_cast<double> (c.delayMs) * 0.001 * static_cast<double> (c.fs)), 15360.0)));

        const int lag = std::max (c.setting - 1, 0);
        // 200 frames beyond the lag show both the silence before the first frame and the right
        // order after it.
        const int frames = lag + 200;
        for (int n = 0; n < frames; ++n)
        {
            const auto y = line->process (ramp (n));
            const auto want = n >= lag ? ramp (n - lag) : Stereo<float> {};
            // Exact comparison works because the ramp's whole numbers stay far below 2^24, up to
            // which a float holds every integer.
            ASSERT_EQ (y.left, want.left) << c.delayMs << " ms at " << c.fs << ", frame " << n;
            ASSERT_EQ (y.right, want.right) << c.delayMs << " ms at " << c.fs << ", frame " << n;
        }
    }
}

TEST (DelayShort, ZeroAndOnePassTheFrameInTheSameCall)
{
    // One sample at 48000 Hz is 1/48 ms. The added 1e-6 keeps the product just above 1, since a
    // float rounded slightly low would be floored to 0 and D = 1 would go untested.
    for (float ms : { 0.0f, 1.0f / 48.0f + 1e-6f })
    {
        auto line = makeLine (48000, ms);
        ASSERT_LE (line->delaySamples, 1);
        for (int n = 0; n < 20000; ++n) // past a wrap of the ring
        {
            const auto y = line->process (ramp (n));
            ASSERT_EQ (y.left, ramp (n).left) << n;
            ASSERT_EQ (y.right, ramp (n).right) << n;
        }
    }
}

TEST (DelayShort, NegativeAndAbsurdDelaysStayInsideTheRing)
{
    // Negative and NaN times pass through (D = 0); beyond the ring, the oldest frame (D = 15360).
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float ms;
        int setting;
    };
    const Case cases[] = { { -3, 0 }, { -inf, 0 }, { std::numeric_limits<float>::quiet_NaN(), 0 }, { inf, 15360 }, { 1e30f, 15360 }, { std::numeric_limits<float>::max(), 15360 } };
    for (const auto& c : cases)
    {
        auto line = makeLine (48000, c.ms);
        EXPECT_EQ (line->delaySamples, c.setting) << c.ms;
        const int lag = std::max (c.setting - 1, 0);
        // 16000 frames outlast the longest lag of 15359, so the capped rows also show the first
        // 641 delayed frames.
        for (int n = 0; n < 16000; ++n)
        {
            const auto y = line->process (ramp (n));
            ASSERT_EQ (y.left, n >= lag ? ramp (n - lag).left : 0.0f) << c.ms << ", frame " << n;
        }
    }
}

TEST (DelayShort, WrapsAroundTheRing)
{
    // This setting fills the ring: the frame read is the oldest one still held, the next to be
    // overwritten. An error of one in the wrap would return the newest frame instead.
    auto line = makeLine (1536000, 10);
    ASSERT_EQ (line->delaySamples, 15360);
    for (int n = 0; n < 3 * 15360 + 7; ++n)
    {
        const auto y = line->process (ramp (n));
        const float want = n >= 15359 ? ramp (n - 15359).left : 0.0f;
        ASSERT_EQ (y.left, want) << n;
    }
    // Three full turns cancel out and leave the 7 extra frames.
    EXPECT_EQ (line->writeIndex, 7);
}

TEST (DelayShort, PrepareSilencesButKeepsTheWritePosition)
{
    auto line = makeLine (48000, 1);
    for (int n = 0; n < 1000; ++n)
        line->process (ramp (n));
    const int position = line->writeIndex;
    ASSERT_EQ (position, 1000);

    // Half a millisecond is 24 samples, a lag of 23. Had the old contents stayed, the first call
    // would return ramp (977), written 23 frames before position 1000, and not 0.
    line->delayMs = 0.5f;
    line->prepare (48000);
    EXPECT_EQ (line->writeIndex, position);
    EXPECT_EQ (line->delaySamples, 24);
    for (int n = 0; n < 100; ++n)
    {
        const auto y = line->process (ramp (n));
        const float want = n >= 23 ? ramp (n - 23).left : 0.0f;
        ASSERT_EQ (y.left, want) << n;
    }
}

TEST (DelayShort, UpdateMovesTheReadPositionOverTheKeptHistory)
{
    auto line = makeLine (48000, 1);
    for (int n = 0; n < 500; ++n)
        line->process (ramp (n));
    // The setting goes from 48 to 96 while 500 frames are in the ring, so the longer delay finds
    // real history at once and no silent gap appears.
    line->delayMs = 2;
    line->update();
    EXPECT_EQ (line->delaySamples, 96);
    // Frame 500 now returns the frame written 95 frames before it.
    EXPECT_EQ (line->process (ramp (500)).left, ramp (405).left);

    line->delayMs = 0;
    line->update();
    EXPECT_EQ (line->delaySamples, 0);
    EXPECT_EQ (line->process (ramp (501)).left, ramp (501).left);
}

// With a step, D is floor (ms * 0.001 * fs) lowered until D - 1 is a whole multiple of it,
// and the output lags by D - 1 frames; at the longest setting too.
TEST (DelayShort, StepKeepsTheRealDelayAMultiple)
{
    struct Case
    {
        float fs, delayMs;
        int step, setting;
    };
    // For 1.2 ms at 384000 Hz the floor is 460; 459 isn't a multiple of 8, the next lower one is
    // 456, so D is 457. A setting of 0 has no D - 1 to align and stays 0.
    const Case cases[] = {
        { 96000, 1, 2, 95 },
        { 384000, 1.2f, 8, 457 },
        { 1536000, 10, 8, 15353 },
        { 768000, 10, 4, 7677 },
        { 96000, 0, 2, 0 },
    };
    for (const auto& c : cases)
    {
        auto line = std::make_unique<Line>();
        // The step must be set before prepare, which derives delaySamples from it.
        line->step = c.step;
        line->delayMs = c.delayMs;
        line->prepare (c.fs);
        EXPECT_EQ (line->delaySamples, c.setting) << c.fs << " " << c.delayMs;
        const int lag = std::max (c.setting - 1, 0);
        for (int k = 0; k <= lag; ++k)
        {
            const auto y = line->process (ramp (k));
            if (k == lag)
            {
                // The first ramp frame carries 1 on the left. A lag one frame shorter would give 2
                // here and one frame longer the ring's silent 0.
                EXPECT_EQ (y.left, 1.0f) << c.fs << " " << c.delayMs;
            }
        }
    }
}
