/*
 * Drives Delay::Long with impulses, ramps and seeded noise and compares its output with the input
 * shifted by a known number of frames. The delay time is set first, then prepare sizes the ring
 * for the rate and derives delaySamples from delayMs; a later change of delayMs takes effect
 * through update. delaySamples, called D or the setting here, is one more than the real lag unless
 * it is 0. Further cases cover extreme delay times, an unprepared line, a lag held to multiples of
 * step, and reuse of the ring's storage.
 */
#include "dsp/Delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace Orvo;
using Line = Delay::Long<>;

namespace
{
// The delay time has to be in place before prepare, because prepare computes the setting from it.
Line makeLine (float fs, float delayMs)
{
    Line line;
    line.delayMs = delayMs;
    line.prepare (fs);
    return line;
}

// D from its definition: floor (ms * 0.001 * fs) in double, at most the ring length.
int expectedSetting (float delayMs, float fs, int length)
{
    // At 48000 Hz, 0.03 ms is 1.44 frames and gives 1, while 20 ms is 960 frames and is held at
    // the ring length of 480.
    return static_cast<int> (std::min (std::floor (static_cast<double> (delayMs) * 0.001 * static_cast<double> (fs)),
                                       static_cast<double> (length)));
}

// Frames by which the output lags the input: D - 1, and 0 for D = 0.
int actualDelay (int setting) { return std::max (setting - 1, 0); }
} // namespace

TEST (DelayLong, ConstructionValues)
{
    Line line;
    EXPECT_EQ (line.length, 1);
    EXPECT_EQ (line.delayMs, 0.0f);
    EXPECT_EQ (line.delaySamples, 0);
    EXPECT_EQ (line.writeIndex, 0);
    EXPECT_EQ (line.sampleRate, 1.0f);
}

TEST (DelayLong, RingLengthSettingAndImpulsePosition)
{
    struct Case
    {
        float fs, delayMs;
        int length, setting;
    };
    // A ring holds 10 ms rounded up to whole frames, so 22050 Hz needs 221 for 220.5. The setting
    // is rounded down instead: 7 ms there is 154.35 frames and gives 154. Settings 0 and 1 both
    // come out without lag.
    const Case cases[] = {
        { 48000, 0, 480, 0 },
        { 48000, 0.02f, 480, 0 },
        { 48000, 0.03f, 480, 1 },
        { 48000, 1, 480, 48 },
        { 44100, 10, 441, 441 },
        { 48000, 10, 480, 480 },
        { 48000, 20, 480, 480 },
        { 1536000, 10, 15360, 15360 },
        { 96000, 2.5f, 960, 240 },
        { 44100, 3.3f, 441, 145 },
        { 22050, 7, 221, 154 },
        { 8000, 0.5f, 80, 4 },
    };
    for (const auto& c : cases)
    {
        auto line = makeLine (c.fs, c.delayMs);
        EXPECT_EQ (line.length, c.length) << c.fs;
        EXPECT_EQ (line.length, static_cast<int> (std::ceil (c.fs * 0.01))) << c.fs;
        EXPECT_EQ (line.delaySamples, c.setting) << c.delayMs << " ms at " << c.fs;
        EXPECT_EQ (line.delaySamples, expectedSetting (c.delayMs, c.fs, c.length)) << c.delayMs << " ms at " << c.fs;

        // An impulse on the left and a negative one two frames later on the right.
        const int lag = actualDelay (c.setting);
        int seenLeft = -1, seenRight = -1, count = 0;
        // Two ring lengths and a little more are run so that an impulse left in the ring would
        // come round again and raise count above 2.
        for (int n = 0; n < 2 * c.length + 5; ++n)
        {
            // The differing sign and frame of the two impulses reveal swapped or shared channels.
            const Stereo<float> x { n == 0 ? 1.0f : 0.0f, n == 2 ? -1.0f : 0.0f };
            const auto y = line.process (x);
            if (y.left != 0.0f)
            {
                seenLeft = n;
                ++count;
                EXPECT_EQ (y.left, 1.0f);
            }
            if (y.right != 0.0f)
            {
                seenRight = n;
                ++count;
                EXPECT_EQ (y.right, -1.0f);
            }
        }
        EXPECT_EQ (seenLeft, lag) << c.delayMs << " ms at " << c.fs;
        EXPECT_EQ (seenRight, lag + 2) << c.delayMs << " ms at " << c.fs;
        EXPECT_EQ (count, 2) << "each impulse comes out once";
    }
}

TEST (DelayLong, OutputIsTheInputDelayedThroughManyWraps)
{
    for (float delayMs : { 0.0f, 0.5f, 4.0f, 9.99f, 10.0f })
    {
        auto line = makeLine (44100, delayMs);
        const int lag = actualDelay (line.delaySamples);
        std::mt19937 rng (17);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<Stereo<float>> input;
        for (int n = 0; n < 20 * line.length; ++n)
        {
            input.push_back ({ noise (rng), noise (rng) });
            const auto y = line.process (input.back());
            // Until lag frames have gone in, the output must be the silence of a fresh ring.
            const Stereo<float> want = n >= lag ? input[static_cast<size_t> (n - lag)] : Stereo<float> {};
            ASSERT_EQ (y.left, want.left) << delayMs << " ms, frame " << n;
            ASSERT_EQ (y.right, want.right) << delayMs << " ms, frame " << n;
            ASSERT_GE (line.writeIndex, 0);
            ASSERT_LT (line.writeIndex, line.length);
        }
    }
}

TEST (DelayLong, PrepareAtAnotherRateStartsFromAClearedRing)
{
    auto line = makeLine (96000, 5);
    // At 96000 Hz the lag is 479 frames, so after 700 frames the ring is full of ones well past
    // the read position. Any that survived the next prepare would show up in the zeros expected
    // below.
    for (int n = 0; n < 700; ++n)
        line.process ({ 1.0f, 1.0f });
    line.prepare (44100);
    EXPECT_EQ (line.length, 441);
    EXPECT_EQ (line.writeIndex, 0);
    EXPECT_EQ (line.delaySamples, 220);
    // The new setting is floor (220.5) = 220, a lag of 219: that many silent frames, then the
    // first 0.5.
    for (int n = 0; n < 219; ++n)
        ASSERT_EQ (line.process ({ 0.5f, 0.5f }).left, 0.0f) << n;
    EXPECT_EQ (line.process ({ 0.5f, 0.5f }).left, 0.5f);
}

TEST (DelayLong, NewDelayKeepsTheHistory)
{
    auto line = makeLine (48000, 2); // D = 96, lag 95
    int n = 0;
    // Each sample carries its own frame number, so an output value tells directly which frame was
    // read. Whole numbers this small are exact in float.
    for (; n < 1000; ++n)
        EXPECT_EQ (line.process ({ float (n), -float (n) }).left, n >= 95 ? float (n - 95) : 0.0f);

    line.delayMs = 1; // D = 48, lag 47, read from the stored history at once
    // update recomputes the setting alone and leaves the stored frames in place. At n = 1000 the
    // next output is therefore frame 953, with no gap of silence.
    line.update();
    EXPECT_EQ (line.delaySamples, 48);
    auto y = line.process ({ float (n), -float (n) });
    EXPECT_EQ (y.left, float (n - 47));
    EXPECT_EQ (y.right, -float (n - 47));
    ++n;

    line.delayMs = 9; // D = 432, lag 431: older history, still there
    line.update();
    y = line.process ({ float (n), -float (n) });
    // Here n is 1001, so frame 570 is expected. It was written while D was 96, which shows that
    // the delay setting affects where frames are read and not how many are kept.
    EXPECT_EQ (y.left, float (n - 431));
}

TEST (DelayLong, ProcessingBeforePrepareStaysInsideTheRing)
{
    Line line;
    line.delayMs = 10;
    line.update(); // at the constructor's rate of 1 Hz: D = 0
    EXPECT_EQ (line.delaySamples, 0);
    for (float v : { 1.0f, -2.0f, 3.0f })
    {
        const auto y = line.process ({ v, v });
        EXPECT_EQ (y.left, v);
        // With a ring of one frame the write index wraps back to 0 after each call, and the frame
        // just written is the one read.
        EXPECT_EQ (line.writeIndex, 0);
    }

    // A rate of 0 keeps a ring of one frame rather than none.
    line.prepare (0);
    EXPECT_EQ (line.length, 1);
    EXPECT_EQ (line.process ({ 4.0f, 4.0f }).right, 4.0f);
}

TEST (DelayLong, NegativeAndAbsurdDelaysStayInsideTheRing)
{
    // Negative and NaN times pass through (D = 0); beyond the ring, the oldest frame (D = 480).
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float ms;
        int setting;
    };
    // Converting NaN, infinity or a value beyond int's range to int is undefined in C++, so the
    // limits must be applied while the setting is still a floating-point number.
    const Case cases[] = { { -3, 0 }, { -inf, 0 }, { std::numeric_limits<float>::quiet_NaN(), 0 }, { inf, 480 }, { 1e30f, 480 }, { std::numeric_limits<float>::max(), 480 } };
    for (const auto& c : cases)
    {
        auto line = makeLine (48000, c.ms);
        EXPECT_EQ (line.delaySamples, c.setting) << c.ms;
        for (int n = 0; n < 1000; ++n)
        {
            // Counting from n + 1 keeps the first frame distinct from the zeros of a cleared ring.
            // At D = 480 the value 1 appears at frame 479.
            const auto y = line.process ({ float (n + 1), 0.5f });
            ASSERT_EQ (y.left, n >= actualDelay (c.setting) ? float (n + 1 - actualDelay (c.setting)) : 0.0f) << c.ms << ", frame " << n;
        }
    }
}

TEST (DelayLong, OtherLengthsAndFrames)
{
    // The template arguments are the ring's length in milliseconds and the frame type: 5 ms at
    // 48000 Hz is 240 frames, here of plain floats.
    Delay::Long<5.0, float> line;
    line.delayMs = 0.25f;
    line.prepare (48000);
    EXPECT_EQ (line.length, 240);
    EXPECT_EQ (line.delaySamples, 12);
    for (int n = 0; n < 30; ++n)
        EXPECT_EQ (line.process (n == 0 ? 1.0f : 0.0f), n == 11 ? 1.0f : 0.0f) << n;
}

// With a step, D is floor (ms * 0.001 * fs) lowered until D - 1 is a whole multiple of it;
// the output then lags by exactly D - 1 frames.
TEST (DelayLong, StepKeepsTheRealDelayAMultiple)
{
    struct Case
    {
        float fs, delayMs;
        int step, setting;
    };
    // For 1.2 ms at 384000 Hz the floor is 460; 459 is not a multiple of 8, so D drops to 457,
    // whose lag of 456 is 57 steps. A floor of 3 with step 8 drops to 1, which is no lag, and 0
    // stays 0.
    const Case cases[] = {
        { 96000, 1, 2, 95 },
        { 96000, 1, 1, 96 },
        { 384000, 1.2f, 8, 457 },
        { 192000, 1.2f, 4, 229 },
        { 384000, 10, 8, 3833 },
        { 96000, 0, 2, 0 },
        { 96000, 0.011f, 2, 1 },
        { 384000, 0.005f, 8, 1 },
        { 384000, 0.01f, 8, 1 },
        { 384000, 0.03f, 8, 9 },
    };
    for (const auto& c : cases)
    {
        Line line;
        // step belongs before prepare too, since the setting computed there depends on it.
        line.step = c.step;
        line.delayMs = c.delayMs;
        line.prepare (c.fs);
        EXPECT_EQ (line.delaySamples, c.setting) << c.fs << " " << c.delayMs << " step " << c.step;
        EXPECT_EQ (actualDelay (line.delaySamples) % c.step, 0);

        std::vector<Stereo<float>> out;
        for (int k = 0; k < c.setting + 4; ++k)
            out.push_back (line.process (k == 0 ? Stereo<float> { 1.0f, -1.0f } : Stereo<float> {}));
        EXPECT_EQ (out[static_cast<size_t> (actualDelay (c.setting))].left, 1.0f) << c.fs << " " << c.delayMs;
    }
}

// Prepared once at the highest rate, the ring is kept for any lower rate and that rate again.
TEST (DelayLong, ALowerRateKeepsTheRingOfTheHighest)
{
    Line line;
    line.prepare (384000.0f);
    // An unchanged data pointer shows that later calls did not move the storage. length still
    // follows the rate, 480 at 48000 Hz, so it counts the frames in use and can be smaller than
    // the storage behind it.
    const auto* storage = line.ring.data();
    for (const float fs : { 48000.0f, 192000.0f, 384000.0f, 96000.0f })
    {
        line.delayMs = 10.0f;
        line.prepare (fs);
        EXPECT_EQ (line.ring.data(), storage) << fs;
        EXPECT_EQ (line.length, static_cast<int> (fs / 100.0f));
        EXPECT_EQ (line.delaySamples, line.length);
    }
}
