#include "plugins/dsp/Gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace Orvo;
using Orvo::Gate::Sc;

namespace
{
constexpr float openDb = -1e-20f;

// A gate prepared at fs with the given settings.
std::unique_ptr<Sc> makeGate (float fs, float thresholdDb, float rangeDb, float attackMs, float holdMs, float releaseMs)
{
    auto g = std::make_unique<Sc>();
    g->thresholdDb = thresholdDb;
    g->rangeDb = rangeDb;
    g->attackMs = attackMs;
    g->holdMs = holdMs;
    g->releaseMs = releaseMs;
    g->prepare (fs);
    return g;
}

float gainOf (Sc& gate, float x) { return gate.process ({ x, x }).left; }

float db (float gain) { return 20.0f * std::log10 (gain); }
} // namespace

TEST (GateSc, ConstructionValues)
{
    const Sc g;
    EXPECT_EQ (g.sampleRate, 1.0f);
    EXPECT_EQ (g.sensor.releaseMs, 0.0f);
    EXPECT_EQ (g.sensor.envelope, 0.0f);
    EXPECT_EQ (g.thresholdDb, 0.0f);
    EXPECT_EQ (g.rangeDb, 0.0f);
    EXPECT_EQ (g.attackMs, 0.01f);
    EXPECT_EQ (g.holdMs, 50.0f);
    EXPECT_EQ (g.releaseMs, 200.0f);
    EXPECT_EQ (g.gainDb, 0.0f);
    EXPECT_EQ (g.targetDb, 0.0f);
    EXPECT_EQ (g.holdSamples, 0);
    EXPECT_EQ (g.holdCounter, 0);
}

TEST (GateSc, PrepareClosesTheGateAndSetsA1msSensor)
{
    auto g = makeGate (48000.0f, -20.0f, -60.0f, 0.1f, 50.0f, 200.0f);
    EXPECT_EQ (g->gainDb, -100.0f);
    EXPECT_EQ (g->targetDb, -100.0f);
    EXPECT_EQ (g->sensor.releaseMs, 1.0f);
    EXPECT_EQ (g->sensor.sampleRate, 48000.0f);
    EXPECT_NEAR (g->sensor.coefficient, std::exp (-2200.0 / 48000.0), 1e-6);
}

// Derived values of update: the attack coefficient, the release step (20 dB per release
// time whatever the range, exactly 0 without a range) and the hold in whole samples.
TEST (GateSc, UpdateDerivesCoefficientStepAndHold)
{
    struct Case
    {
        float fs, rangeDb, attackMs, holdMs, releaseMs;
        double attackCoef, releaseStepDb;
        int holdSamples;
    };
    const Case cases[] = {
        { 48000.0f, -60.0f, 0.1f, 50.0f, 200.0f, std::exp (-2200.0 / 4800.0), 20.0 / 9600.0, 2400 },
        { 48000.0f, -20.0f, 10.0f, 0.01f, 200.0f, std::exp (-2200.0 / 480000.0), 20.0 / 9600.0, 0 }, // 0.48 samples
        { 48000.0f, -40.0f, 1.0f, 0.0105f, 10.0f, std::exp (-2200.0 / 48000.0), 20.0 / 480.0, 1 }, // 0.504 samples
        { 44100.0f, -30.0f, 0.0f, 1000.0f, 100.0f, 0.0, 20.0 / 4410.0, 44100 }, // no smoothing
        { 96000.0f, 0.0f, 100.0f, 0.0f, 1000.0f, std::exp (-2200.0 / 9600000.0), 0.0, 0 }, // no range, no step
        { 48000.0f, -60.0f, 0.01f, 0.03125f, 1000.0f, std::exp (-2200.0 / 480.0), 20.0 / 48000.0, 2 }, // 1.5 rounds up
    };
    for (const auto& c : cases)
    {
        auto g = makeGate (c.fs, -20.0f, c.rangeDb, c.attackMs, c.holdMs, c.releaseMs);
        SCOPED_TRACE (testing::Message() << "fs " << c.fs << " range " << c.rangeDb << " hold " << c.holdMs);
        EXPECT_NEAR (g->attackCoef, c.attackCoef, 2e-7);
        EXPECT_NEAR (g->releaseStepDb, c.releaseStepDb, 1e-6 * c.releaseStepDb);
        EXPECT_EQ (g->holdSamples, c.holdSamples);
        if (c.rangeDb == 0.0f)
        {
            EXPECT_EQ (g->releaseStepDb, 0.0f);
        }
    }
}

// The louder channel drives the envelope, whatever its sign.
TEST (GateSc, DetectorFollowsTheLouderChannel)
{
    struct Case
    {
        float left, right, envelope;
    };
    const Case cases[] = { { 0.5f, -0.9f, 0.9f }, { -0.9f, 0.5f, 0.9f }, { 0.5f, -0.5f, 0.5f }, { 0.0f, -0.25f, 0.25f }, { 0.0f, 0.0f, 0.0f } };
    for (const auto& c : cases)
    {
        auto g = makeGate (48000.0f, -20.0f, -60.0f, 0.1f, 50.0f, 200.0f);
        g->process ({ c.left, c.right });
        EXPECT_EQ (g->sensor.envelope, c.envelope) << c.left << ", " << c.right;
    }
}

// Above means strictly above the level gainToDb gives: an envelope exactly at the threshold
// keeps the gate closed, the next lower threshold opens it.
TEST (GateSc, OpensOnlyStrictlyAboveTheThreshold)
{
    for (const float a : { 0.001f, 0.0316228f, 0.1f, 0.5f, 0.70710677f, 1.0f, 3.0f, 1.0e-6f })
    {
        const float level = gainToDb (a);
        for (const bool lower : { false, true })
        {
            const float threshold = lower ? std::nextafter (level, -1000.0f) : level;
            auto g = makeGate (48000.0f, threshold, -60.0f, 0.1f, 50.0f, 200.0f);
            g->process ({ a, a }); // the first envelope after prepare is |a| exactly
            EXPECT_EQ (g->targetDb, lower ? openDb : -60.0f) << "a " << a << " threshold " << threshold;
            EXPECT_EQ (g->holdCounter, lower ? 2400 : 0);
        }
    }
}

// The open decision equals gainToDb (envelope) > threshold for envelopes near and far from
// the crossing, for thresholds on the knob's 0.01-dB grid and anywhere from -140 to +20 dB.
TEST (GateSc, OpenDecisionMatchesTheLevelComparison)
{
    std::mt19937 rng (7);
    std::uniform_int_distribution<int> knob (-6000, 0);
    std::uniform_real_distribution<float> anywhere (-140.0f, 20.0f);
    std::uniform_int_distribution<int> steps (-700, 700);
    std::uniform_real_distribution<float> decades (-3.0f, 3.0f);
    Sc g;
    g.rangeDb = -60.0f;
    g.prepare (48000.0f);
    int opened = 0, closed = 0;
    for (int i = 0; i < 300; ++i)
    {
        g.thresholdDb = i % 2 == 0 ? static_cast<float> (knob (rng)) * 0.01f : anywhere (rng);
        g.update();
        const float crossing = std::pow (10.0f, g.thresholdDb / 20.0f);
        for (int j = 0; j < 60; ++j)
        {
            float e = j < 40 ? crossing : crossing * std::pow (10.0f, decades (rng));
            const int n = steps (rng);
            for (int k = 0; k < std::abs (n); ++k)
                e = std::nextafter (e, n < 0 ? 0.0f : 1.0e30f);
            g.sensor.envelope = 0.0f;
            g.targetDb = -60.0f;
            g.process ({ e, 0.0f });
            const bool expected = gainToDb (e) > g.thresholdDb;
            ASSERT_EQ (g.targetDb == openDb, expected) << "envelope " << e << " threshold " << g.thresholdDb;
            ++(expected ? opened : closed);
        }
    }
    EXPECT_GT (opened, 4000);
    EXPECT_GT (closed, 4000);
}

// Thresholds no level can pass, and one every audible level passes.
TEST (GateSc, ExtremeThresholds)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float thresholdDb, envelope;
        bool opens;
    };
    const Case cases[] = {
        { -inf, 0.0f, false }, // silence is -inf dB, never above
        { -inf, 1.0e-8f, false }, // below 2^-23 the level is -inf too
        { -inf, 1.0e-6f, true },
        { inf, 1.0e30f, false },
        { std::numeric_limits<float>::quiet_NaN(), 1.0f, false },
        { 0.0f, 1.0f, false }, // exactly 0 dB
        { 0.0f, 1.0000002f, true },
    };
    for (const auto& c : cases)
    {
        auto g = makeGate (48000.0f, c.thresholdDb, -60.0f, 0.1f, 50.0f, 200.0f);
        g->process ({ c.envelope, c.envelope });
        EXPECT_EQ (g->targetDb == openDb, c.opens) << "threshold " << c.thresholdDb << " envelope " << c.envelope;
    }
}

// Without attack smoothing the gain in dB is the target itself, so the whole course can be
// followed frame by frame: a burst of 0.5 at -20 dB threshold opens at its first frame; after
// it the 1-ms envelope decays as 0.5 c^k with c = exp (-2200 / 48000), 0.1005 (above -20 dB)
// after 35 frames and 0.0960 after 36, so the last frame above is burst end + 35. The hold of
// 2400 frames is reloaded there and counts down from the next frame, so the first lowered
// target comes 2400 frames after the last frame above; from there the target falls by the
// step each frame, 20 dB per 9600 frames, down to the range.
TEST (GateSc, HoldThenLinearFallToTheRange)
{
    constexpr float fs = 48000.0f;
    auto g = makeGate (fs, -20.0f, -60.0f, 0.0f, 50.0f, 200.0f);
    ASSERT_EQ (g->attackCoef, 0.0f);
    ASSERT_EQ (g->holdSamples, 2400);
    const float step = g->releaseStepDb;

    constexpr int burst = 1000;
    constexpr int lastAbove = burst - 1 + 35;
    constexpr int firstFall = lastAbove + 2400;
    constexpr int total = firstFall + 40000;

    float expected = openDb;
    int floorFrame = -1;
    for (int n = 0; n < total; ++n)
    {
        const float gain = gainOf (*g, n < burst ? 0.5f : 0.0f);
        if (n >= firstFall)
        {
            // The next frame lifts a target that fell below the range back to it.
            expected = expected < -60.0f ? -60.0f : expected - step;
            if (expected == -60.0f && floorFrame < 0)
                floorFrame = n;
        }
        ASSERT_EQ (g->gainDb, expected) << "frame " << n;
        ASSERT_EQ (gain, dbToGain (expected)) << "frame " << n;
    }

    // The figures the step gives: the range is passed after 28800 steps and the target lifted
    // to it on the next frame; 28800 float subtractions of 0.0021 near 60 may drift by up to
    // half a float step (1.9e-6) each, 26 frames at most. Then it alternates between the range
    // and one step below it.
    EXPECT_EQ (g->holdCounter, 0);
    EXPECT_NEAR (20.0 / 9600.0, step, 1e-9);
    EXPECT_NEAR (floorFrame - firstFall, 28801, 26);
    float previous = g->gainDb;
    for (int n = 0; n < 4; ++n)
    {
        gainOf (*g, 0.0f);
        EXPECT_TRUE (g->gainDb == -60.0f || g->gainDb == -60.0f - step);
        EXPECT_NE (g->gainDb, previous);
        previous = g->gainDb;
    }
}

TEST (GateSc, ReleaseFiguresAtTenAndTwentyDb)
{
    auto g = makeGate (48000.0f, -20.0f, -60.0f, 0.0f, 50.0f, 200.0f);
    gainOf (*g, 0.5f);
    // Last frame above: frame 35 (see above); first lowered target at 35 + 2400.
    for (int n = 1; n < 35 + 2400 + 4800; ++n)
        gainOf (*g, 0.0f);
    EXPECT_NEAR (g->gainDb, -10.0f, 0.002f);
    for (int n = 0; n < 4800; ++n)
        gainOf (*g, 0.0f);
    EXPECT_NEAR (g->gainDb, -20.0f, 0.002f);
}

// A frame above the threshold during the fall lifts the target to open at once and reloads
// the hold.
TEST (GateSc, ReopensAtOnceDuringTheFall)
{
    auto g = makeGate (48000.0f, -20.0f, -60.0f, 0.0f, 10.0f, 100.0f);
    gainOf (*g, 0.5f);
    for (int n = 0; n < 480 + 35 + 2400; ++n)
        gainOf (*g, 0.0f);
    ASSERT_LT (g->gainDb, -9.0f);
    EXPECT_EQ (gainOf (*g, 0.5f), 1.0f);
    EXPECT_EQ (g->targetDb, openDb);
    EXPECT_EQ (g->holdCounter, 480);
}

// The gain in dB moves toward the target with the attack one-pole: within the attack time
// it covers all but e^-2.2 (0.1108) of the way, in both directions.
TEST (GateSc, AttackSmoothsTheGainInDb)
{
    constexpr float fs = 48000.0f;
    auto g = makeGate (fs, -20.0f, -60.0f, 10.0f, 50.0f, 200.0f);
    const double remaining = std::exp (-2.2);

    // From the -100 dB of prepare toward the range.
    gainOf (*g, 0.0f);
    EXPECT_NEAR (g->gainDb, -100.0 + 40.0 * (1.0 - std::exp (-2200.0 / 480000.0)), 1e-3);
    for (int n = 1; n < 480; ++n)
        gainOf (*g, 0.0f);
    EXPECT_NEAR (g->gainDb, -60.0 - 40.0 * remaining, 0.005);
    EXPECT_NEAR (db (gainOf (*g, 0.0f)), -60.0 - 40.0 * remaining * std::exp (-2200.0 / 480000.0), 0.005);

    for (int n = 0; n < 20000; ++n)
        gainOf (*g, 0.0f);
    ASSERT_NEAR (g->gainDb, -60.0f, 0.003f);
    const double start = g->gainDb;

    // Opening: the target jumps to 0 dB, the gain follows.
    for (int n = 0; n < 48; ++n)
        gainOf (*g, 0.5f);
    EXPECT_NEAR (g->gainDb, start * std::exp (-0.22), 0.005);
    for (int n = 48; n < 480; ++n)
        gainOf (*g, 0.5f);
    EXPECT_NEAR (g->gainDb, start * remaining, 0.005);
}

// No range: after the rise from prepare's -100 dB the gain is exactly 1 whatever the level.
TEST (GateSc, RangeZeroNeverReduces)
{
    auto g = makeGate (48000.0f, -60.0f, 0.0f, 0.1f, 0.0f, 10.0f);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    for (int n = 0; n < 20000; ++n)
    {
        const float x = (n / 700) % 2 == 0 ? level (rng) : 0.0f;
        const float gain = g->process ({ x, -x }).right;
        if (n >= 100)
        {
            ASSERT_EQ (gain, 1.0f) << "frame " << n;
        }
    }
}

// Hold 0 while open: the target alternates between open and one step below it.
TEST (GateSc, OpenWithoutHoldAlternates)
{
    auto g = makeGate (48000.0f, -20.0f, -60.0f, 0.0f, 0.0f, 200.0f);
    gainOf (*g, 0.5f);
    EXPECT_EQ (g->targetDb, openDb);
    gainOf (*g, 0.5f);
    EXPECT_EQ (g->targetDb, openDb - g->releaseStepDb);
    gainOf (*g, 0.5f);
    EXPECT_EQ (g->targetDb, openDb);
}

// update keeps the gain, the target and the hold counter, so settings change smoothly; a
// non-finite gain restarts the smoothing from 0 dB.
TEST (GateSc, UpdateKeepsStateAndNonFiniteGainRestarts)
{
    auto g = makeGate (48000.0f, -20.0f, -60.0f, 1.0f, 50.0f, 200.0f);
    for (int n = 0; n < 100; ++n)
        gainOf (*g, 0.5f);
    const float gainDb = g->gainDb, targetDb = g->targetDb;
    const int counter = g->holdCounter;
    g->thresholdDb = -40.0f;
    g->releaseMs = 50.0f;
    g->holdMs = 5.0f;
    g->update();
    EXPECT_EQ (g->gainDb, gainDb);
    EXPECT_EQ (g->targetDb, targetDb);
    EXPECT_EQ (g->holdCounter, counter);
    EXPECT_EQ (g->holdSamples, 240);

    g->gainDb = std::numeric_limits<float>::quiet_NaN();
    gainOf (*g, 0.5f);
    EXPECT_EQ (g->gainDb, (1.0f - g->attackCoef) * openDb);
    g->gainDb = -std::numeric_limits<float>::infinity();
    gainOf (*g, 0.5f);
    EXPECT_EQ (g->gainDb, (1.0f - g->attackCoef) * openDb);
}

// The gain is 10^(dB / 20) of the smoothed level over the whole range, to the rounding of
// the float exponent ln 10 * dB * 0.05 (up to 1e-6 relative at -140 dB).
TEST (GateSc, GainIsTheLevelInDbAsALinearFactor)
{
    Sc g;
    g.attackMs = 0.0f;
    g.thresholdDb = 100.0f;
    g.prepare (48000.0f);
    for (float level = -140.0f; level <= 0.0f; level += 0.37f)
    {
        g.rangeDb = level;
        g.targetDb = level - 1.0f;
        const float gain = gainOf (g, 0.0f);
        ASSERT_EQ (g.gainDb, level);
        ASSERT_NEAR (gain, std::pow (10.0, level / 20.0), 2.0e-6 * gain) << level;
    }
}
