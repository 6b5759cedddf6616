/*
 * Drives a peak envelope follower, and a variant that holds its peaks, through attack, release,
 * hold, rate changes and non-finite input. Expected values come from closed forms, such as powers
 * of the release coefficient, or from HoldModel, a second implementation stepped alongside the
 * sensor. Times are plain fields that the tests set first; prepare then turns them into a
 * coefficient and a hold length, so that order matters throughout.
 */
#include "dsp/Sensors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace Orvo;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// exp (-2200 / (ms * fs)) with the product in float, evaluated by the standard library.
float expectedCoefficient (float ms, float fs)
{
    // The product is rounded to float before the long double exponential, and a zero product
    // returns 0 instead of dividing by zero. For 10 ms at 48000 Hz it is 480000, giving exp
    // (-0.004583), about 0.99543.
    const float product = ms * fs;
    return product == 0.0f ? 0.0f : static_cast<float> (std::exp (-2200.0L / product));
}

PeakSensorMono makePeak (float releaseMs, float fs)
{
    PeakSensorMono s;
    // Must come before prepare, which derives the coefficient from it.
    s.releaseMs = releaseMs;
    s.prepare (fs);
    return s;
}

// The hold sensor's output from its definition: held value, counter and the envelope
// history, kept in a plain deque.
struct HoldModel
{
    int holdSamples;
    float coefficient;
    float envelope = 0, held = 0;
    int counter = 0;
    // Newest first, so history[k] is the envelope k frames ago. It grows without wrapping, which
    // keeps the model free of ring index arithmetic.
    std::deque<float> history;

    float step (float x)
    {
        const float a = std::fabs (x);
        // When the input rises above the envelope the blend stays below a, so a wins and the
        // attack is instant. When it falls the blend wins: from 1 with input 0 the result is the
        // coefficient itself.
        float e = std::max (a, (1 - coefficient) * a + coefficient * envelope);
        // Infinity or NaN would otherwise feed back through the envelope for good.
        if (! std::isfinite (e))
            e = 0;
        envelope = e;
        history.push_front (e);
        // An equal value counts as a new peak and restarts the hold.
        if (e >= held)
        {
            held = e;
            counter = 0;
            return e;
        }
        if (counter < holdSamples)
        {
            ++counter;
            return held;
        }
        // The counter stays at holdSamples until a new peak, so from here on the output is the
        // envelope delayed by the hold. With a hold of 48 and an impulse at frame 0, frames 1 to
        // 48 return the peak and frame 49 reads history[48], the envelope of frame 1.
        held = static_cast<size_t> (holdSamples) < history.size() ? history[static_cast<size_t> (holdSamples)] : 0.0f;
        return held;
    }
};
} // namespace

TEST (PeakSensor, TimeCoefficientFollowsTheRule)
{
    struct Case
    {
        float ms, fs, expected;
    };
    // An expected value of -1 marks a row checked against the formula only; the others also have a
    // rounded value written by hand.
    const Case cases[] = {
        { 1, 48000, 0.9552f },
        { 10, 48000, 0.99543f },
        { 100, 48000, 0.99954f },
        { 0, 48000, 0 },
        { 20, 44100, -1 },
        { 0.1f, 1536000, -1 },
        { 2.5f, 96000, -1 },
        { 1000, 8000, -1 },
    };
    for (const auto& c : cases)
    {
        const float want = expectedCoefficient (c.ms, c.fs);
        EXPECT_NEAR (peakTimeCoefficient (c.ms, c.fs), want, 2e-7f) << c.ms << " ms at " << c.fs;
        if (c.expected >= 0)
        {
            EXPECT_NEAR (want, c.expected, 5e-5f) << c.ms << " ms at " << c.fs;
        }
        EXPECT_EQ (makePeak (c.ms, c.fs).coefficient, peakTimeCoefficient (c.ms, c.fs));
    }
    EXPECT_EQ (peakTimeCoefficient (0, 48000), 0.0f);
    EXPECT_EQ (peakTimeCoefficient (10, 0), 0.0f);
}

TEST (PeakSensor, InstantAttackAndTimedRelease)
{
    struct Case
    {
        float releaseMs, fs;
    };
    for (const auto& c : { Case { 10, 48000 }, Case { 1, 44100 }, Case { 50, 96000 } })
    {
        auto s = makePeak (c.releaseMs, c.fs);
        EXPECT_EQ (s.process (1.0f), 1.0f);
        // Frames in the release time, truncated: 480 for 10 ms at 48000 Hz, 44 for 1 ms at 44100
        // Hz. Since k^n is exp (-2200 n / (ms * fs)), the envelope ends near exp (-2.2), about
        // 0.1108; the 1e-3 tolerance below absorbs the lost fraction of a frame.
        const int n = static_cast<int> (c.releaseMs * c.fs / 1000);
        const double k = expectedCoefficient (c.releaseMs, c.fs);
        float y = 0;
        for (int i = 1; i <= n; ++i)
        {
            y = s.process (0.0f);
            if (i == 1)
            {
                EXPECT_NEAR (y, k, 1e-6) << c.releaseMs;
            }
        }
        EXPECT_NEAR (y, std::pow (k, n), 1e-4) << "after " << n << " frames";
        EXPECT_NEAR (y, std::exp (-2.2), 1e-3) << "after the release time";
        EXPECT_EQ (s.envelope, y);
    }

    // The specified example: 10 ms at 48000 Hz.
    auto s = makePeak (10, 48000);
    s.process (1.0f);
    EXPECT_NEAR (s.process (0.0f), 0.99543f, 1e-5f);
    float y = 0;
    // Starts at 2 because the check above already consumed the first silent frame.
    for (int i = 2; i <= 480; ++i)
        y = s.process (0.0f);
    EXPECT_NEAR (y, 0.1108f, 1e-4f);
}

TEST (PeakSensor, FallingInputDecaysTowardIt)
{
    auto s = makePeak (5, 48000);
    const double k = expectedCoefficient (5, 48000);
    s.process (-0.8f); // magnitude
    EXPECT_EQ (s.envelope, 0.8f);
    double want = 0.8;
    for (int i = 0; i < 300; ++i)
    {
        // The sign alternates but the magnitude stays 0.3, so one recurrence toward 0.3 describes
        // every frame.
        want = (1 - k) * 0.3 + k * want;
        ASSERT_NEAR (s.process (i % 2 ? 0.3f : -0.3f), want, 1e-5) << i;
    }
    EXPECT_EQ (s.process (0.9f), 0.9f) << "a louder input is followed at once";
}

TEST (PeakSensor, ZeroReleaseFollowsTheMagnitude)
{
    auto s = makePeak (0, 48000);
    EXPECT_EQ (s.coefficient, 0.0f);
    for (float x : { 0.5f, -0.25f, 0.0f, -0.0f, 1.5f, -1e-30f, 0.1f })
    {
        const float y = s.process (x);
        EXPECT_EQ (y, std::fabs (x));
        // Needed separately because -0.0f compares equal to 0.0f.
        EXPECT_FALSE (std::signbit (y)) << x;
    }
}

TEST (PeakSensor, NonFiniteInputResetsTheEnvelope)
{
    for (float bad : { inf, -inf, notANumber })
    {
        auto s = makePeak (10, 48000);
        s.process (0.7f);
        EXPECT_EQ (s.process (bad), 0.0f) << bad;
        EXPECT_EQ (s.envelope, 0.0f);
        // Had the old 0.7 survived, the slow release would keep this output close to 0.7.
        EXPECT_EQ (s.process (0.2f), 0.2f) << "restarts from 0";
    }
}

TEST (PeakSensor, PrepareRestartsTheEnvelope)
{
    auto s = makePeak (100, 48000);
    s.process (1.0f);
    s.prepare (96000);
    EXPECT_EQ (s.envelope, 0.0f);
    EXPECT_EQ (s.sampleRate, 96000.0f);
    EXPECT_EQ (s.coefficient, peakTimeCoefficient (100, 96000));
    EXPECT_EQ (s.process (0.0f), 0.0f);
}

TEST (PeakHoldSensor, HoldSamplesAreTruncatedAndCapped)
{
    struct Case
    {
        float holdMs, fs;
        int expected;
    };
    // For example, 2.5 ms at 44100 Hz is 110.25 samples and truncates to 110, while 10 ms at
    // 1536000 Hz is 15360 and is capped at 15359, one less than the ring size.
    const Case cases[] = {
        { 0, 48000, 0 },
        { 1, 48000, 48 },
        { 2.5f, 44100, 110 },
        { 0.01f, 48000, 0 },
        { 10, 1536000, 15359 },
        { 9.9f, 1536000, 15206 },
        { 1000, 48000, 15359 },
        { 1e9f, 192000, 15359 },
    };
    for (const auto& c : cases)
    {
        auto s = std::make_unique<PeakHoldSensorMono<15360>>();
        s->holdMs = c.holdMs;
        s->prepare (c.fs);
        // The cap is applied in double before the cast: the last row gives about 1.92e11, which
        // does not fit an int.
        const int formula = static_cast<int> (std::min (std::trunc (static_cast<double> (c.fs * c.holdMs) / 1000.0), 15359.0));
        EXPECT_EQ (s->holdSamples, formula) << c.holdMs << " ms at " << c.fs;
        EXPECT_EQ (s->holdSamples, c.expected) << c.holdMs << " ms at " << c.fs;
    }
}

TEST (PeakHoldSensor, ImpulseIsHeldThenReleased)
{
    struct Case
    {
        float holdMs, releaseMs, fs;
    };
    for (const auto& c : { Case { 1, 0, 48000 }, Case { 1, 10, 48000 }, Case { 0, 10, 48000 }, Case { 0.5f, 2, 44100 } })
    {
        auto s = std::make_unique<PeakHoldSensorMono<15360>>();
        s->holdMs = c.holdMs;
        s->releaseMs = c.releaseMs;
        s->prepare (c.fs);
        const int hold = s->holdSamples;
        const double k = expectedCoefficient (c.releaseMs, c.fs);

        EXPECT_EQ (s->process (1.0f), 1.0f);
        for (int n = 1; n < 400; ++n)
        {
            // Held for hold frames after the impulse, then the envelope of hold frames before.
            const double want = n <= hold ? 1.0 : std::pow (k, n - hold);
            ASSERT_NEAR (s->process (0.0f), want, 1e-5) << "frame " << n << ", hold " << hold;
        }
    }
}

TEST (PeakHoldSensor, MatchesItsDefinitionThroughRingWrapAround)
{
    // A short ring with the longest hold makes every read index wrap below zero.
    struct Case
    {
        float holdMs, releaseMs;
    };
    for (const auto& c : { Case { 1, 0.2f }, Case { 0.2f, 0.5f }, Case { 0.5f, 0 } })
    {
        PeakHoldSensorMono<64> s;
        s.holdMs = c.holdMs;
        s.releaseMs = c.releaseMs;
        s.prepare (48000);
        // The model borrows the sensor's derived hold and coefficient, so only the per-frame
        // behaviour is compared, and exactly.
        HoldModel model { s.holdSamples, s.coefficient };

        std::mt19937 rng (21);
        std::uniform_real_distribution<float> level (0.0f, 1.0f);
        std::uniform_int_distribution<int> burst (0, 90);
        for (int n = 0; n < 5000; ++n)
        {
            // About one frame in 91 is a burst of up to 1; the rest stay within 0.1 with
            // alternating sign. The gaps are often longer than the 48-sample hold, so holds expire
            // as well as restart.
            const float x = burst (rng) == 0 ? level (rng) : 0.1f * level (rng) * (n % 2 ? 1.0f : -1.0f);
            ASSERT_EQ (s.process (x), model.step (x)) << "frame " << n << ", hold " << s.holdSamples;
            ASSERT_GE (s.writeIndex, 0);
            ASSERT_LT (s.writeIndex, 64);
        }
    }
}

TEST (PeakHoldSensor, HoldStateSurvivesPrepare)
{
    auto s = std::make_unique<PeakHoldSensorMono<15360>>();
    s->holdMs = 1;
    s->prepare (48000);
    s->process (0.9f);
    for (int n = 0; n < 10; ++n)
        s->process (0.0f);
    const int index = s->writeIndex;
    s->prepare (96000); // hold of 96 samples now
    EXPECT_EQ (s->envelope, 0.0f);
    // Only the envelope restarts. The held value, counter and ring carry over, and as the counter
    // of 10 is below the new hold of 96, the next silent frame still returns 0.9.
    EXPECT_EQ (s->heldValue, 0.9f);
    EXPECT_EQ (s->writeIndex, index);
    EXPECT_EQ (s->holdCounter, 10);
    EXPECT_EQ (s->holdSamples, 96);
    EXPECT_EQ (s->ring[0], 0.9f);
    EXPECT_EQ (s->process (0.0f), 0.9f) << "still held after the rate change";
}

TEST (PeakHoldSensor, NonFiniteInputGivesZero)
{
    PeakHoldSensorMono<64> s;
    s.releaseMs = 10;
    s.prepare (48000);
    s.process (0.5f);
    s.process (inf);
    EXPECT_EQ (s.envelope, 0.0f);
    // The second frame's slot holds the reset envelope rather than infinity, so a later delayed
    // read cannot bring the bad value back.
    EXPECT_EQ (s.ring[1], 0.0f);
}

TEST (PeakHoldSensorStereo, SharedTimesReachBothIndependentHalves)
{
    auto s = std::make_unique<PeakHoldSensorStereo<15360>>();
    EXPECT_EQ (s->releaseMs, 0.0f);
    EXPECT_EQ (s->holdMs, 0.0f);
    s->releaseMs = 10;
    s->holdMs = 1;
    s->prepare (48000);
    // The rate goes to the two halves; the wrapper's own field keeps its initial value.
    EXPECT_EQ (s->sampleRate, 1.0f);
    for (auto* half : { &s->left, &s->right })
    {
        EXPECT_EQ (half->sampleRate, 48000.0f);
        EXPECT_EQ (half->releaseMs, 10.0f);
        EXPECT_EQ (half->holdMs, 1.0f);
        EXPECT_EQ (half->holdSamples, 48);
        EXPECT_EQ (half->coefficient, peakTimeCoefficient (10, 48000));
    }

    auto y = s->process ({ 1.0f, 0.0f });
    EXPECT_EQ (y.left, 1.0f);
    EXPECT_EQ (y.right, 0.0f);
    // The left half uses up its 48 held frames while the right sees a steady magnitude of 0.25.
    // One frame later the left reads the envelope of its first silent frame, which equals the
    // coefficient.
    for (int n = 1; n <= 48; ++n)
        y = s->process ({ 0.0f, -0.25f });
    EXPECT_EQ (y.left, 1.0f);
    EXPECT_EQ (y.right, 0.25f);
    y = s->process ({ 0.0f, 0.0f });
    EXPECT_NEAR (y.left, peakTimeCoefficient (10, 48000), 1e-6);

    s->holdMs = 0;
    // Passes changed times on to both halves without another prepare.
    s->update();
    EXPECT_EQ (s->left.holdSamples, 0);
    EXPECT_EQ (s->right.holdSamples, 0);
}
