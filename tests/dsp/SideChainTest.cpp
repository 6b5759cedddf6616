/*
 * Checks a compressor's side chain, which turns a stereo level into a stereo gain. A sensor
 * follows the input, a static curve maps its level to a reduction c, an attack and release stage
 * smooths c into one state per channel, and the gain is 1 / (1 + c). With link set, both outputs
 * take the smaller gain while the states stay separate. The expected values come from slopeOf,
 * staticCurve and timeCoefficient, which redo the arithmetic in double; fields must be set before
 * prepare, since that derives the working coefficients.
 */
#include "dsp/SideChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace Orvo;
using Chain = Comp::SideChain<PeakHoldSensorStereo<15360>, 1>;

namespace
{
// The defaults repeat the values a new chain has, so a test names only what it changes.
struct Settings
{
    float thresholdDb = 0, ratio = 2, kneeDb = 12, attackMs = 0.1f, releaseMs = 100;
    float sensorReleaseMs = 20, sensorHoldMs = 0;
    bool link = false;
};

std::unique_ptr<Chain> makeChain (const Settings& s, float fs = 48000)
{
    auto chain = std::make_unique<Chain>();
    chain->thresholdDb = s.thresholdDb;
    chain->ratio = s.ratio;
    chain->kneeDb = s.kneeDb;
    chain->attackMs = s.attackMs;
    chain->releaseMs = s.releaseMs;
    chain->sensorReleaseMs = s.sensorReleaseMs;
    chain->sensorHoldMs = s.sensorHoldMs;
    chain->link = s.link;
    chain->prepare (fs);
    return chain;
}

double slopeOf (double ratio)
{
    // For ratio 2, m is 0.7626, its fifth power 0.2580, and (0.7071 - 0.2580) * 0.5 gives 0.2245.
    // The last factor makes the slope 0 at ratio 1. Above a ratio of about 15.7 m is negative, and
    // the odd power keeps that sign.
    const double m = 1 / std::sqrt (2.0) - (ratio - 3) / 18;
    return (1 / std::sqrt (2.0) - std::pow (m, 5)) * (1 - 1 / ratio);
}

// The static curve of the linear computer, from its definition.
double staticCurve (const Settings& s, double x)
{
    const double t = std::pow (10.0, s.thresholdDb / 20.0);
    const double k = std::pow (10.0, s.kneeDb / 20.0);
    const double slope = slopeOf (s.ratio);
    // The level at which the knee begins belongs to the knee. A level of 0 leaves here, which
    // keeps it out of the division by x below.
    if (x < t / k)
        return 0;
    if (x < t)
        return (x / t) * slope * t / (k * x);
    return (x / t) * slope;
}

// Over the given time, ms * fs / 1000 frames, the coefficient's power comes to exp (-2.2), about
// 0.11, so a step covers some 89 percent in that time. A time of 0 gives 0, an immediate move, and
// avoids dividing by zero.
double timeCoefficient (double ms, double fs) { return ms * fs == 0 ? 0.0 : std::exp (-2200.0 / (ms * fs)); }

// Only the gain of the last frame is returned. The chain isn't reset, so successive calls continue
// from the state the previous one left.
Stereo<float> run (Chain& chain, Stereo<float> x, int frames)
{
    Stereo<float> g {};
    for (int n = 0; n < frames; ++n)
        g = chain.process (x);
    return g;
}
} // namespace

TEST (SideChain, ConstructionValues)
{
    auto c = std::make_unique<Chain>();
    EXPECT_EQ (c->thresholdDb, 0.0f);
    EXPECT_EQ (c->ratio, 2.0f);
    EXPECT_EQ (c->kneeDb, 12.0f);
    EXPECT_EQ (c->attackMs, 0.1f);
    EXPECT_EQ (c->releaseMs, 100.0f);
    EXPECT_EQ (c->rmsWindowMs, 10.0f);
    EXPECT_EQ (c->sensorReleaseMs, 20.0f);
    EXPECT_EQ (c->sensorHoldMs, 0.0f);
    EXPECT_FALSE (c->link);
    // These working values are neutral placeholders until prepare runs: the slope is 1 here,
    // though the ratio of 2 gives 0.2245 once derived.
    EXPECT_EQ (c->thresholdLin, 1.0f);
    EXPECT_EQ (c->slope, 1.0f);
    EXPECT_EQ (c->kneeLin, 1.0f);
    EXPECT_EQ (c->attackCoef, 0.0f);
    EXPECT_EQ (c->releaseCoef, 0.0f);
    EXPECT_EQ (c->stateLeft, 0.0f);
    EXPECT_EQ (c->stateRight, 0.0f);
    // The chain's own 20 ms sensor release has not reached the sensor yet; update hands it down.
    EXPECT_EQ (c->sensor.releaseMs, 0.0f);
    EXPECT_EQ (c->sensor.holdMs, 0.0f);
}

TEST (SideChain, SlopeFollowsTheRatio)
{
    struct Case
    {
        float ratio, expected;
    };
    // A negative expected value means that there is no fixed number for that ratio and only the
    // formula is compared.
    const Case cases[] = { { 1, 0 }, { 2, 0.22454f }, { 3, 0.35355f }, { 4, 0.44226f }, { 10, 0.63346f }, { 20, 0.67247f }, { 1.5f, -1 } };
    for (const auto& c : cases)
    {
        Settings s;
        s.ratio = c.ratio;
        auto chain = makeChain (s);
        EXPECT_NEAR (chain->slope, slopeOf (c.ratio), 1e-6) << c.ratio;
        if (c.expected >= 0)
        {
            EXPECT_NEAR (chain->slope, c.expected, 1e-5) << c.ratio;
        }
    }
}

TEST (SideChain, UpdateDerivesCoefficientsLevelsAndSensorTimes)
{
    struct Case
    {
        Settings s;
        float fs;
    };
    // The releases are no shorter than the attacks, so the limit on the release coefficient
    // doesn't interfere. The third row has a 0 dB knee and zero times, giving a kneeLin of 1 and
    // coefficients of 0.
    const Case cases[] = {
        { { 0, 2, 12, 0.1f, 100, 20, 0 }, 48000 },
        { { -20, 4, 6, 5, 50, 10, 2.5f }, 44100 },
        { { -6, 8, 0, 0, 0, 0, 1 }, 96000 },
        { { -30, 3, 3, 1, 30, 20, 0 }, 1536000 },
    };
    for (const auto& c : cases)
    {
        auto chain = makeChain (c.s, c.fs);
        EXPECT_NEAR (chain->attackCoef, timeCoefficient (c.s.attackMs, c.fs), 1e-6);
        EXPECT_NEAR (chain->releaseCoef, timeCoefficient (c.s.releaseMs, c.fs), 1e-6);
        EXPECT_NEAR (chain->thresholdLin, std::pow (10.0, c.s.thresholdDb / 20.0), 1e-6 * std::pow (10.0, c.s.thresholdDb / 20.0));
        EXPECT_NEAR (chain->kneeLin, std::pow (10.0, c.s.kneeDb / 20.0), 1e-6 * std::pow (10.0, c.s.kneeDb / 20.0));
        EXPECT_EQ (chain->sensor.releaseMs, c.s.sensorReleaseMs);
        EXPECT_EQ (chain->sensor.holdMs, c.s.sensorHoldMs);
        for (auto* half : { &chain->sensor.left, &chain->sensor.right })
        {
            EXPECT_EQ (half->sampleRate, c.fs);
            EXPECT_EQ (half->releaseMs, c.s.sensorReleaseMs);
            // The hold is cut to whole samples: 2.5 ms at 44100 Hz is 110.25 and becomes 110.
            EXPECT_EQ (half->holdSamples, static_cast<int> (c.fs * c.s.sensorHoldMs / 1000.0));
            EXPECT_NEAR (half->coefficient, timeCoefficient (c.s.sensorReleaseMs, c.fs), 1e-6);
        }
    }
}

TEST (SideChain, ReleaseIsNeverFasterThanAttack)
{
    Settings s;
    s.attackMs = 50;
    s.releaseMs = 5;
    auto chain = makeChain (s);
    EXPECT_NEAR (chain->attackCoef, timeCoefficient (50, 48000), 1e-6);
    // A shorter time means a smaller coefficient: 5 ms would give about 0.9909 against 0.9991 for
    // 50 ms. The release is raised to the attack's value, and exactly to it.
    EXPECT_EQ (chain->releaseCoef, chain->attackCoef);
}

TEST (SideChain, SettledGainForAConstantLevel)
{
    struct Case
    {
        Settings s;
        float level;
        float expected; // from the worked examples; < 0 when there is none
    };
    Settings ratio20;
    ratio20.ratio = 20;
    Settings deep { -20, 4, 6, 0.1f, 100, 20, 0 };
    // With the default settings the knee runs from 1 / 3.981 = 0.251 up to 1, so 0.2 is still
    // untouched and 0.26 already gets the full step. In the ratio 20 row c is 2 * 0.6725, hence 1
    // / 2.345 = 0.4265.
    const Case cases[] = {
        { {}, 0.1f, 1 }, // below the knee
        { {}, 0.2f, 1 },
        { {}, 0.26f, 0.9466f }, // inside the knee: slope / kneeLin
        { {}, 0.5f, 0.9466f },
        { {}, 0.99f, 0.9466f },
        { {}, 1.0f, 0.8166f }, // at the threshold: slope
        { {}, -1.0f, 0.8166f }, // the magnitude counts
        { {}, 3.0f, -1 },
        { ratio20, 2.0f, 0.4265f }, // twice the threshold at ratio 20
        { deep, 0.05f, 1 },
        { deep, 0.06f, -1 },
        { deep, 0.1f, -1 },
        { deep, 0.7f, -1 },
    };
    for (const auto& c : cases)
    {
        auto chain = makeChain (c.s);
        const auto g = run (*chain, { c.level, c.level }, 48000);
        const double want = 1 / (1 + staticCurve (c.s, std::fabs (c.level)));
        EXPECT_NEAR (g.left, want, 2e-6) << "level " << c.level;
        EXPECT_EQ (g.left, g.right);
        // The state holds the reduction c, not the gain, so it rests at 0 when nothing is reduced.
        EXPECT_NEAR (chain->stateLeft, staticCurve (c.s, std::fabs (c.level)), 2e-6) << "level " << c.level;
        if (c.expected >= 0)
        {
            EXPECT_NEAR (g.left, c.expected, 1e-4) << "level " << c.level;
        }
    }
}

TEST (SideChain, RatioOneNeverReducesGain)
{
    Settings s;
    s.ratio = 1;
    s.thresholdDb = -40;
    auto chain = makeChain (s);
    for (float level : { 0.0f, 0.001f, 0.01f, 0.5f, 1.0f, 10.0f })
    {
        const auto g = run (*chain, { level, -level }, 200);
        // The slope is exactly 0, so c is 0 even for levels far above the -40 dB threshold and 1 /
        // (1 + 0) is exactly 1. That permits the strict comparison.
        EXPECT_EQ (g.left, 1.0f) << level;
        EXPECT_EQ (g.right, 1.0f) << level;
    }
}

TEST (SideChain, AttackAndReleaseEnvelopes)
{
    struct Case
    {
        float attackMs, releaseMs, fs, level;
    };
    for (const auto& c : { Case { 1, 50, 48000, 2 }, Case { 5, 100, 44100, 4 }, Case { 0.5f, 20, 96000, 1.5f } })
    {
        Settings s;
        s.attackMs = c.attackMs;
        s.releaseMs = c.releaseMs;
        // Otherwise the sensor's own release would hold the level up after the input stops, and
        // the measured decay would mix two time constants.
        s.sensorReleaseMs = 0; // the level follows the input at once
        auto chain = makeChain (s, c.fs);
        const double target = staticCurve (s, c.level);
        // The coefficients are held in float; over thousands of frames that rounding counts.
        const double attack = static_cast<float> (timeCoefficient (c.attackMs, c.fs));
        const double release = static_cast<float> (timeCoefficient (c.releaseMs, c.fs));

        // After N frames of a step from silence the state has covered 1 - attack^N of the way.
        const int n = static_cast<int> (c.attackMs * c.fs / 1000);
        auto g = run (*chain, { c.level, c.level }, n);
        const double sAttack = target * (1 - std::pow (attack, n));
        EXPECT_NEAR (g.left, 1 / (1 + sAttack), 1e-5) << c.attackMs;
        // This ties the coefficient to its meaning, about 0.889 of the way after the attack time.
        // The wide bound allows for the cut to whole frames: 5 ms at 44100 Hz is 220.5 and becomes
        // 220.
        EXPECT_NEAR (sAttack / target, 1 - std::exp (-2.2), 1e-2);

        // The release is measured from a settled state, so the decay starts from a known value and
        // the unfinished attack doesn't enter into it.
        run (*chain, { c.level, c.level }, static_cast<int> (c.fs)); // settle
        const double settled = chain->stateLeft;
        EXPECT_NEAR (settled, target, 1e-5);

        // Silence below the knee: the state decays by release^N (float rounding of the
        // coefficient and of N single-precision steps allows about N * 2^-24 relative).
        const int m = static_cast<int> (c.releaseMs * c.fs / 1000);
        g = run (*chain, { 0.0f, 0.0f }, m);
        const double sRelease = settled * std::pow (release, m);
        EXPECT_NEAR (g.right, 1 / (1 + sRelease), 1e-4) << c.releaseMs;
        EXPECT_NEAR (sRelease / settled, std::exp (-2.2), 1e-2);
    }
}

TEST (SideChain, ChannelsAreIndependentUnlessLinked)
{
    struct Case
    {
        bool link;
        float left, right;
    };
    // The linked rows put the louder side on the left, on the right and on neither, so a link that
    // merely copied one fixed channel would fail.
    const Case cases[] = {
        { false, 2.0f, 0.1f },
        { true, 2.0f, 0.1f },
        { true, 0.1f, 2.0f },
        { true, 0.5f, 3.0f },
        { true, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        Settings s;
        s.link = c.link;
        auto chain = makeChain (s);
        const auto g = run (*chain, { c.left, c.right }, 20000);
        const double gl = 1 / (1 + staticCurve (s, c.left));
        const double gr = 1 / (1 + staticCurve (s, c.right));
        const double linked = std::fabs (gl) < std::fabs (gr) ? gl : gr;
        EXPECT_NEAR (g.left, c.link ? linked : gl, 2e-6) << c.left << " " << c.right;
        EXPECT_NEAR (g.right, c.link ? linked : gr, 2e-6) << c.left << " " << c.right;
        // The states stay per channel either way.
        EXPECT_NEAR (chain->stateLeft, staticCurve (s, c.left), 2e-6);
        EXPECT_NEAR (chain->stateRight, staticCurve (s, c.right), 2e-6);
    }
}

TEST (SideChain, LinkTakesTheSmallerMagnitudeAndTheRightOnTies)
{
    // The link acts on the computer's outputs; drive it through the states directly.
    Settings s;
    // Zero times make both coefficients 0, so one frame takes each state all the way to the curve.
    s.link = true;
    s.attackMs = 0;
    s.releaseMs = 0;
    auto chain = makeChain (s);
    // With instant ballistics the states equal the curve: levels give gains 0.5 and 0.8.
    const float slope = chain->slope;
    const float levelLeft = 1.0f / slope; // c = 1   -> gain 0.5
    // This must not fall below the threshold of 1, where the curve is no longer proportional to
    // the level. At ratio 2 the slope is 0.2245 and the level 1.113, so it holds; a slope above
    // 0.25 would break it.
    const float levelRight = 0.25f / slope; // c = 0.25 -> gain 0.8
    auto g = chain->process ({ levelLeft, levelRight });
    EXPECT_NEAR (g.left, 0.5f, 1e-6);
    EXPECT_EQ (g.left, g.right);
    g = chain->process ({ levelRight, levelLeft });
    EXPECT_NEAR (g.right, 0.5f, 1e-6);
    EXPECT_EQ (g.left, g.right);
}

TEST (SideChain, NonFiniteStatesRestartFromZero)
{
    // The smoothing feeds the state back into itself, so an infinity or NaN would otherwise stay
    // in it. The result has to match a new chain's exactly, which shows a restart from 0 within
    // the same frame.
    for (float bad : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN() })
    {
        Settings s;
        s.attackMs = 1;
        auto chain = makeChain (s);
        auto fresh = makeChain (s);
        chain->stateLeft = bad;
        chain->stateRight = bad;
        // The two levels cover both directions: 2.0 calls for reduction, while 0.1 is below the
        // knee and must give no reduction at once.
        const auto g = chain->process ({ 2.0f, 0.1f });
        const auto want = fresh->process ({ 2.0f, 0.1f });
        EXPECT_EQ (g.left, want.left) << bad;
        EXPECT_EQ (g.right, want.right) << bad;
        EXPECT_TRUE (std::isfinite (chain->stateLeft));
    }
}

TEST (SideChain, PrepareKeepsTheStates)
{
    auto chain = makeChain ({});
    run (*chain, { 1.0f, 0.5f }, 5000);
    const float left = chain->stateLeft, right = chain->stateRight;
    ASSERT_GT (left, 0.0f);
    // A new rate changes the coefficients but not the states, so the gain carries on from where it
    // was instead of jumping back to 1.
    chain->prepare (96000);
    EXPECT_EQ (chain->stateLeft, left);
    EXPECT_EQ (chain->stateRight, right);
    EXPECT_EQ (chain->sampleRate, 96000.0f);
    EXPECT_NEAR (chain->attackCoef, timeCoefficient (0.1, 96000), 1e-6);
}

TEST (SideChain, GainComputerCanBeDrivenDirectly)
{
    // Owners with their own detector call the computer on their level and a state.
    Settings s { 0, 20, 3, 0.1f, 30, 20, 2.5f };
    auto chain = makeChain (s);
    // The caller owns this state and the computer updates it in place, so it must live across the
    // calls.
    float state = 0;
    float g = 1;
    for (int n = 0; n < 48000; ++n)
        g = chain->sideChainGainLinear (0.8f, state);
    EXPECT_NEAR (g, 1 / (1 + staticCurve (s, 0.8)), 2e-6);
    // With a 3 dB knee the level 0.8 lies between 0.708 and 1, so the state settles at slope / k =
    // 0.6725 / 1.4125, about 0.476.
    EXPECT_NEAR (state, slopeOf (20) / std::pow (10.0, 3.0 / 20), 2e-6);
    // The chain's own state stays untouched when the computer is driven from outside.
    EXPECT_EQ (chain->stateLeft, 0.0f);
}
