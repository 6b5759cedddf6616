#include "dsp/SideChain.h"
#include "plugins/dsp/ShortRms.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

using namespace Orvo;
using OrvoTest::gainOfDb;

namespace
{
using PeakDb = Comp::SideChain<PeakHoldSensorStereo<15360>, 0>;
using RmsDb = Comp::SideChain<ShortRmsSensorStereo<40.0>, 0>;
using RmsLinear = Comp::SideChain<ShortRmsSensorStereo<40.0>, 1>;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr double twoPi = 6.283185307179586;

// Side chains hold sensor rings of hundreds of kB: on the heap.
template <typename Chain>
std::unique_ptr<Chain> makeChain (float thresholdDb, float ratio, float kneeDb, float attackMs, float releaseMs)
{
    auto c = std::make_unique<Chain>();
    c->thresholdDb = thresholdDb;
    c->ratio = ratio;
    c->kneeDb = kneeDb;
    c->attackMs = attackMs;
    c->releaseMs = releaseMs;
    c->prepare (48000.0f);
    return c;
}

// Settled reduction in dB for a steady level: with instant ballistics the state is it.
float reductionFor (PeakDb& chain, float levelDb)
{
    float s = 0.0f;
    const float gain = chain.sideChainGainDb (levelDb == -inf ? 0.0f : static_cast<float> (gainOfDb (levelDb)), s);
    EXPECT_NEAR (gain, gainOfDb (-s), 1e-6 * gainOfDb (-s)) << levelDb;
    return s;
}
}

TEST (PerFrameConversions, WithinAFewUlpsOfTheExactValues)
{
    for (int i = -1380; i <= 200; ++i)
    {
        const float db = static_cast<float> (i) * 0.1f;
        const float g = Comp::PerFrame::dbToGain (db);
        const double exactGain = gainOfDb (db);
        ASSERT_NEAR (g, exactGain, 4e-7 * exactGain) << db;

        const double exactDb = 20.0 * std::log10 (static_cast<double> (g));
        ASSERT_NEAR (Comp::PerFrame::gainToDb (g), exactDb, 1e-6 + 4e-7 * std::fabs (exactDb)) << db;
    }
}

TEST (PerFrameConversions, SpecialCases)
{
    EXPECT_EQ (Comp::PerFrame::gainToDb (0.0f), -inf);
    EXPECT_EQ (Comp::PerFrame::gainToDb (-0.0f), -inf);
    EXPECT_EQ (Comp::PerFrame::gainToDb (1e-7f), -inf); // below 2^-23
    EXPECT_NEAR (Comp::PerFrame::gainToDb (0x1p-23f), -138.4738f, 1e-3f);
    EXPECT_EQ (Comp::PerFrame::gainToDb (1.0f), 0.0f);
    EXPECT_NEAR (Comp::PerFrame::gainToDb (-0.5f), -6.0206f, 1e-5f);
    EXPECT_EQ (Comp::PerFrame::dbToGain (0.0f), 1.0f);
    EXPECT_EQ (Comp::PerFrame::dbToGain (-0.0f), 1.0f);
    EXPECT_EQ (Comp::PerFrame::dbToGain (-inf), 0.0f);
}

// Against the correctly rounded values over the whole range a compressor meets, in fine steps:
// never more than one unit in the last place off, and that at most once in a hundred thousand.
TEST (PerFrameConversions, MatchTheCorrectlyRoundedValues)
{
    const auto ulpsApart = [] (float a, float b)
    {
        return std::abs (static_cast<long> (std::bit_cast<std::int32_t> (a)) - static_cast<long> (std::bit_cast<std::int32_t> (b)));
    };
    long values = 0, off = 0;
    for (float x = 0x1p-23f; x < 1024.0f; x = std::nextafter (x, 2048.0f) + x * 1e-5f, ++values)
    {
        const auto exact = static_cast<float> (20.0 * std::log10 (static_cast<double> (x)));
        const auto apart = ulpsApart (Comp::PerFrame::gainToDb (x), exact);
        ASSERT_LE (apart, 1) << x;
        off += apart;
    }
    for (float db = -200.0f; db < 200.0f; db = std::nextafter (db, 400.0f) + 1e-3f, ++values)
    {
        const auto exact = static_cast<float> (std::pow (10.0, static_cast<double> (db) / 20.0));
        const auto apart = ulpsApart (Comp::PerFrame::dbToGain (db), exact);
        ASSERT_LE (apart, 1) << db;
        off += apart;
    }
    EXPECT_GT (values, 1000000);
    EXPECT_LE (off, values / 100000);
}

// Each lane of a pair gives what the value gives alone, whatever the other lane holds.
TEST (PerFrameConversions, LanesAreIndependent)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = { 0.0f, -0.0f, 1e-7f, 0x1p-23f, 0.5f, -1.0f, 3.0f, 1e30f, inf, -inf, nan };
    const auto same = [] (float a, float b)
    { return a == b || (a != a && b != b); };
    for (float a : values)
        for (float b : values)
        {
            const auto db = Comp::PerFrame::gainToDb (Stereo<float> { a, b });
            EXPECT_TRUE (same (db.left, Comp::PerFrame::gainToDb (a)) && same (db.right, Comp::PerFrame::gainToDb (b))) << a << " " << b;
            const auto g = Comp::PerFrame::dbToGain (Stereo<float> { a, b });
            EXPECT_TRUE (same (g.left, Comp::PerFrame::dbToGain (a)) && same (g.right, Comp::PerFrame::dbToGain (b))) << a << " " << b;
        }
    EXPECT_EQ (Comp::PerFrame::gainToDb (inf), inf);
    EXPECT_TRUE (std::isnan (Comp::PerFrame::gainToDb (nan)));
    EXPECT_EQ (Comp::PerFrame::dbToGain (inf), inf);
    EXPECT_EQ (Comp::PerFrame::dbToGain (-1000.0f), 0.0f); // below the smallest float
    EXPECT_TRUE (std::isnan (Comp::PerFrame::dbToGain (nan)));
}

// A block through processBlock gives process's gains frame by frame, to the bit, for every
// sensor and law, linked or not, in blocks longer and shorter than its parts, in place too.
TEST (SideChainBlocks, MatchFrameByFrame)
{
    const auto check = [] (auto makeOne, bool link, bool inPlace)
    {
        auto frames = makeOne(), blocks = makeOne();
        frames->link = blocks->link = link;
        frames->update();
        blocks->update();
        const size_t total = 3000;
        std::vector<float> left (total), right (total);
        for (size_t k = 0; k < total; ++k)
        {
            const double swell = 0.5 + 0.5 * std::sin (twoPi * 3.0 * static_cast<double> (k) / 48000.0);
            left[k] = static_cast<float> (swell * std::sin (twoPi * 700.0 * static_cast<double> (k) / 48000.0));
            right[k] = k % 500 < 250 ? 0.0f : 0.3f * left[k]; // silence, then a quieter copy
        }
        std::vector<float> gainLeft (total), gainRight (total);
        size_t start = 0;
        for (int n : { 1, 63, 64, 65, 200, 7, 1000, 1600 })
        {
            const auto count = std::min (static_cast<size_t> (n), total - start);
            float* gl = inPlace ? left.data() + start : gainLeft.data() + start;
            float* gr = inPlace ? right.data() + start : gainRight.data() + start;
            std::vector<float> l (left.begin() + static_cast<long> (start), left.begin() + static_cast<long> (start + count));
            std::vector<float> r (right.begin() + static_cast<long> (start), right.begin() + static_cast<long> (start + count));
            blocks->processBlock (left.data() + start, right.data() + start, gl, gr, static_cast<int> (count));
            for (size_t k = 0; k < count; ++k)
            {
                const auto g = frames->process ({ l[k], r[k] });
                ASSERT_EQ (gl[k], g.left) << start + k;
                ASSERT_EQ (gr[k], g.right) << start + k;
            }
            start += count;
        }
        EXPECT_EQ (blocks->stateLeft, frames->stateLeft);
        EXPECT_EQ (blocks->stateRight, frames->stateRight);
    };
    using PeakLinear = Comp::SideChain<PeakHoldSensorStereo<15360>, 1>;
    for (bool link : { false, true })
        for (bool inPlace : { false, true })
        {
            check ([]
                   { return makeChain<PeakDb> (-30.0f, 4.0f, 6.0f, 1.0f, 50.0f); },
                   link, inPlace);
            check ([]
                   { return makeChain<RmsDb> (-20.0f, 2.0f, 12.0f, 0.1f, 100.0f); },
                   link, inPlace);
            check ([]
                   { return makeChain<PeakLinear> (-30.0f, 4.0f, 6.0f, 1.0f, 50.0f); },
                   link, inPlace);
            check ([]
                   { return makeChain<RmsLinear> (-20.0f, 2.0f, 12.0f, 0.1f, 100.0f); },
                   link, inPlace);
        }
}

TEST (DbGainComputer, StaticCurveAcrossTheKnee)
{
    // Threshold -20 dB, ratio 4 (1 - 1/R = 0.75), knee 12 dB (h = 6).
    auto chain = makeChain<PeakDb> (-20.0f, 4.0f, 12.0f, 0.0f, 0.0f);
    struct Case
    {
        float levelDb;
        double expected;
    };
    const Case cases[] = {
        { -inf, 0.0 }, // digital silence
        { -40.0f, 0.0 },
        { -26.0f, 0.0 }, // lower knee edge
        { -23.0f, 0.75 * 9.0 / 24.0 }, // d + h = 3
        { -20.0f, 0.75 * 36.0 / 24.0 }, // 1.125 dB at the threshold
        { -14.0f, 0.75 * 144.0 / 24.0 }, // upper edge: 4.5 both ways
        { -13.0f, 0.75 * 7.0 },
        { -8.0f, 0.75 * 12.0 }, // 9 dB, gain about 0.3548
        { 0.0f, 0.75 * 20.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (reductionFor (*chain, c.levelDb), c.expected, 1e-4) << c.levelDb;

    float s = 0.0f;
    EXPECT_NEAR (chain->sideChainGainDb (static_cast<float> (gainOfDb (-8.0)), s), 0.3548134f, 1e-5f);
}

TEST (DbGainComputer, HardKneeAndUnityRatio)
{
    // Knee 0: G = d (1 - 1/R) above the threshold, 0 at and below it, never NaN.
    auto hard = makeChain<PeakDb> (-20.0f, 4.0f, 0.0f, 0.0f, 0.0f);
    struct Case
    {
        float levelDb;
        double expected;
    };
    const Case hardCases[] = { { -inf, 0.0 }, { -21.0f, 0.0 }, { -20.0f, 0.0 }, { -19.0f, 0.75 }, { -4.0f, 12.0 } };
    for (const auto& c : hardCases)
        EXPECT_NEAR (reductionFor (*hard, c.levelDb), c.expected, 1e-4) << c.levelDb;

    // Ratio 1: no reduction at any level, in any part of the curve.
    auto unity = makeChain<PeakDb> (-20.0f, 1.0f, 12.0f, 0.0f, 0.0f);
    for (float db : { -inf, -30.0f, -22.0f, -20.0f, -10.0f, 0.0f, 20.0f })
        EXPECT_EQ (reductionFor (*unity, db), 0.0f) << db;
}

// Levels at and just around the knee's lower edge, where the computer decides without the
// logarithm below a bound: the reduction is the curve's, from the level in dB, to the bit.
TEST (DbGainComputer, LevelsAroundTheKneeEdgeFollowTheCurveExactly)
{
    struct Case
    {
        float thresholdDb, ratio, kneeDb;
    };
    for (const auto c : { Case { -20.0f, 4.0f, 12.0f }, Case { -24.0f, 20.0f, 0.0f }, Case { 0.0f, 1.5f, 24.0f }, Case { -60.0f, 2.0f, 3.0f } })
    {
        auto chain = makeChain<PeakDb> (c.thresholdDb, c.ratio, c.kneeDb, 0.0f, 0.0f);
        const float h = c.kneeDb * 0.5f, amount = 1.0f - 1.0f / c.ratio;
        const float edge = static_cast<float> (gainOfDb (c.thresholdDb - h));
        for (float x = edge * 0.999f; x < edge * 1.001f; x = std::nextafter (x, 2.0f) + edge * 1e-7f)
        {
            const float d = Comp::PerFrame::gainToDb (x) - c.thresholdDb;
            const float target = d > h ? d * amount : d > -h ? amount * ((d + h) * (d + h)) / (2.0f * c.kneeDb)
                                                             : 0.0f;
            float s = 0.0f;
            const float gain = chain->sideChainGainDb (x, s);
            ASSERT_EQ (s, target) << c.thresholdDb << " dB, level " << x;
            ASSERT_EQ (gain, target == 0.0f ? 1.0f : Comp::PerFrame::dbToGain (-target)) << x;
        }
    }
}

TEST (DbGainComputer, AttackAndReleaseTimes)
{
    // Attack 1 ms, release 100 ms at 48 kHz; a target step from 0 to 9 dB.
    auto chain = makeChain<PeakDb> (-20.0f, 4.0f, 12.0f, 1.0f, 100.0f);
    const float loud = static_cast<float> (gainOfDb (-8.0));
    float s = 0.0f;
    for (int k = 0; k < 48; ++k)
        chain->sideChainGainDb (loud, s);
    EXPECT_NEAR (s, 9.0 * (1.0 - std::exp (-2.2)), 1e-3); // about 8.0 dB

    for (int k = 0; k < 4800; ++k)
        chain->sideChainGainDb (loud, s);
    EXPECT_NEAR (s, 9.0f, 1e-3f);

    // Back toward 0 with the release coefficient: 1 - e^-2.2 of the way after 4800 frames.
    for (int k = 0; k < 4800; ++k)
        chain->sideChainGainDb (static_cast<float> (gainOfDb (-40.0)), s);
    EXPECT_NEAR (s, 9.0 * std::exp (-2.2), 2e-3);
}

TEST (DbGainComputer, SilenceReleasesSmoothlyInsteadOfResetting)
{
    for (float kneeDb : { 12.0f, 0.0f })
    {
        auto chain = makeChain<PeakDb> (-20.0f, 4.0f, kneeDb, 0.0f, 100.0f);
        float s = 0.0f;
        chain->sideChainGainDb (static_cast<float> (gainOfDb (-8.0)), s);
        ASSERT_NEAR (s, 9.0f, 1e-4f);

        const double k = std::exp (-2200.0 / (48000.0 * 100.0));
        float previous = s;
        for (int n = 1; n <= 480; ++n)
        {
            const float gain = chain->sideChainGainDb (0.0f, s);
            ASSERT_TRUE (std::isfinite (gain)) << n;
            ASSERT_LT (s, previous) << n;
            previous = s;
        }
        // One release step per frame from 9 dB.
        EXPECT_NEAR (s, 9.0 * std::pow (k, 480), 1e-3) << kneeDb;
    }
}

TEST (DbSideChain, DefaultsWithThePeakSensor)
{
    // Threshold 0, ratio 2, knee 12: a steady 0 dBFS peak sits mid-knee, 0.75 dB of
    // reduction; below -6 dBFS nothing.
    auto chain = makeChain<PeakDb> (0.0f, 2.0f, 12.0f, 0.1f, 100.0f);
    Stereo<float> g;
    for (int k = 0; k < 2000; ++k)
        g = chain->process ({ 1.0f, -0.5f });
    EXPECT_NEAR (g.left, gainOfDb (-0.75), 1e-5); // about 0.9173
    EXPECT_EQ (g.right, 1.0f);

    chain->link = true;
    g = chain->process ({ 1.0f, -0.5f });
    EXPECT_EQ (g.left, g.right);
    EXPECT_NEAR (g.right, gainOfDb (-0.75), 1e-5);
}

TEST (RmsSideChains, SettleOnTheRmsLevel)
{
    // A full-scale 1 kHz sine reads 1.0 through the 10 ms window: mid-knee, 0.75 dB.
    auto db = makeChain<RmsDb> (0.0f, 2.0f, 12.0f, 0.1f, 100.0f);
    EXPECT_EQ (db->sensor.left.windowLength, 480);
    EXPECT_EQ (db->sensor.right.windowLength, 480);
    Stereo<float> g;
    for (int k = 0; k < 4800; ++k)
    {
        const auto v = static_cast<float> (std::sin (twoPi * 1000.0 * k / 48000.0));
        g = db->process ({ v, 0.25f * v });
    }
    EXPECT_NEAR (g.left, gainOfDb (-0.75), 1e-4);
    EXPECT_EQ (g.right, 1.0f); // reads 0.25, below the knee

    // Linear law: a constant 0.5 reads 0.7071, inside the stepped knee (0.2512 ... 1):
    // gain 1 / (1 + slope / kneeLin) = 1 / (1 + 0.22454 / 3.98107).
    auto linear = makeChain<RmsLinear> (0.0f, 2.0f, 12.0f, 0.1f, 100.0f);
    for (int k = 0; k < 4800; ++k)
        g = linear->process ({ 0.5f, 0.1f });
    EXPECT_NEAR (g.left, 1.0 / (1.0 + 0.22454 / 3.98107), 1e-4);
    EXPECT_EQ (g.right, 1.0f); // 0.1414 lies below the knee
}

TEST (RmsSideChains, WindowFollowsTheSettingAndRepeatsKeepTheLevel)
{
    auto chain = makeChain<RmsDb> (0.0f, 2.0f, 12.0f, 0.1f, 100.0f);
    for (int k = 0; k < 960; ++k)
        chain->process ({ 0.5f, 0.5f });
    const float sum = chain->sensor.left.runningSum;
    EXPECT_NEAR (sum, 480 * 0.25f, 1e-3f);

    chain->update(); // unchanged window: untouched
    EXPECT_EQ (chain->sensor.left.runningSum, sum);

    chain->rmsWindowMs = 20.0f;
    chain->update();
    EXPECT_EQ (chain->sensor.left.windowLength, 960);
    EXPECT_EQ (chain->sensor.right.windowLength, 960);
    EXPECT_EQ (chain->sensor.left.runningSum, 0.0f);
}
