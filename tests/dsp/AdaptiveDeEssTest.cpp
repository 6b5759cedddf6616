#include "plugins/dsp/AdaptiveDeEss.h"

#include "support/DeEssModel.h"
#include "support/Response.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Orvo;

namespace
{
constexpr float rate = 48000.0f;

std::unique_ptr<AdaptiveDeEssSc> makeDetector (float frequency = 2000.0f, float thresholdDb = 0.0f, float fs = rate)
{
    auto d = std::make_unique<AdaptiveDeEssSc>();
    d->frequency = frequency;
    d->thresholdDb = thresholdDb;
    d->prepare (fs);
    return d;
}

double slope20() { return OrvoTest::deEssSlope(); }
double settledGain (double v) { return OrvoTest::deEssSettledGain (v); }
double bandRatio (double hz, double f0, double fs = rate) { return OrvoTest::bandRatio (hz, f0, fs); }

std::vector<float> tone (size_t frames, float amplitude, int period) { return OrvoTest::periodSine (frames, amplitude, period); }

// The reference for the listened band: a cookbook high-pass in double.
struct Highpass : OrvoTest::ReferenceHighpass
{
    Highpass (double f0, double q, double fs = rate) : ReferenceHighpass (f0, q, fs) {}
};
} // namespace

TEST (AdaptiveDeEssSc, ConstructsAndDerivesItsSettings)
{
    AdaptiveDeEssSc d;
    EXPECT_EQ (d.lowSplit.type, Biquad::Lowpass);
    EXPECT_EQ (d.highSplit.type, Biquad::Highpass);
    EXPECT_EQ (d.rumbleFilter.type, Biquad::Highpass);
    EXPECT_EQ (d.lowSplit.q, 0.508f);
    EXPECT_EQ (d.highSplit.q, 0.508f);
    EXPECT_EQ (d.rumbleFilter.q, 0.707f);
    EXPECT_EQ (d.rumbleFilter.freqHz, 50.0f);
    EXPECT_EQ (d.sideChain.ratio, 20.0f);
    EXPECT_EQ (d.sideChain.kneeDb, 3.0f);
    EXPECT_EQ (d.sideChain.attackMs, 0.1f);
    EXPECT_EQ (d.sideChain.releaseMs, 30.0f);
    EXPECT_EQ (d.sideChain.sensorReleaseMs, 20.0f);
    EXPECT_EQ (d.sideChain.sensorHoldMs, 2.5f);
    EXPECT_TRUE (d.sideChain.link);
    EXPECT_EQ (d.frequency, 2000.0f);
    EXPECT_FALSE (d.listen);

    d.frequency = 6000.0f;
    d.thresholdDb = 24.0f;
    d.prepare (rate);
    EXPECT_EQ (d.sampleRate, rate);
    EXPECT_NEAR (d.thresholdGain, 0.0630957, 1e-6);
    EXPECT_EQ (d.lowSplit.freqHz, 6000.0f);
    EXPECT_EQ (d.highSplit.freqHz, 6000.0f);
    EXPECT_EQ (d.highSplit.q, 0.508f);
    EXPECT_EQ (d.sideChain.thresholdLin, 1.0f);
    EXPECT_NEAR (d.sideChain.kneeLin, 1.4125375, 1e-6);
    EXPECT_NEAR (d.sideChain.slope, slope20(), 1e-6);
    EXPECT_NEAR (d.sideChain.slope, 0.6725, 1e-4);
    // Holds: 10 ms for the low band, 2.5 ms for the high band.
    EXPECT_EQ (d.referenceSensor.left.holdSamples, 480);
    EXPECT_EQ (d.referenceSensor.right.holdSamples, 480);
    EXPECT_EQ (d.sideChain.sensor.left.holdSamples, 120);
    EXPECT_NEAR (d.referenceSensor.left.coefficient, std::exp (-2200.0 / (20.0 * rate)), 1e-7);
    EXPECT_NEAR (d.sideChain.attackCoef, std::exp (-2200.0 / (0.1 * rate)), 1e-6);
    EXPECT_NEAR (d.sideChain.releaseCoef, std::exp (-2200.0 / (30.0 * rate)), 1e-6);
}

// A steady tone puts its high and low bands in the ratio tan^2 (pi f / fs) / tan^2 (pi f0 / fs);
// scaled by the threshold, that ratio v sets the settled gain: 1 below 0.708, the knee's
// constant 1 / (1 + slope / 1.4125) up to 1, and 1 / (1 + slope v) from there. The level of the
// tone itself does not matter.
TEST (AdaptiveDeEssSc, SettledGainFollowsTheBandRatio)
{
    struct Case
    {
        int period; // frames, at 48 kHz
        float frequency, thresholdDb, amplitude;
    };
    const double toTwo = 20.0 * std::log10 (bandRatio (4000, 2000) / 2.0); // puts a 4-kHz tone at v = 2
    const Case cases[] = {
        { 16, 2000, 0, 0.5f }, // 3 kHz: v = 2.28
        { 16, 2000, 0, 0.01f }, // the same, 34 dB quieter
        { 12, 2000, static_cast<float> (toTwo), 0.5f }, // v = 2
        { 20, 2000, 0, 0.8f }, // 2.4 kHz: v = 1.45
        { 26, 2000, 0, 0.05f }, // 1.85 kHz: v = 0.85, in the knee
        { 28, 2000, 0, 0.5f }, // 1.71 kHz: v = 0.73, in the knee
        { 32, 2000, 0, 0.9f }, // 1.5 kHz: v = 0.56, below the knee
        { 240, 2000, 0, 0.9f }, // 200 Hz, loud and low: v = 0.01
        { 12, 2000, 24, 0.5f }, // 4 kHz: v = 4.14 before the threshold, 0.26 after
        { 8, 2000, 24, 0.5f }, // 6 kHz: 19.9 dB above the low band, not enough
        { 6, 2000, 24, 0.5f }, // 8 kHz: 25.7 dB above the low band, reduced
        { 8, 5000, 0, 0.3f }, // 6 kHz at a 5-kHz split: v = 1.53
    };
    for (const auto& c : cases)
    {
        const double hz = rate / c.period;
        const double v = bandRatio (hz, c.frequency) * std::pow (10.0, -c.thresholdDb / 20.0);
        SCOPED_TRACE (std::to_string (hz) + " Hz, split " + std::to_string (c.frequency) + ", threshold " + std::to_string (c.thresholdDb)
                      + ", v " + std::to_string (v));
        ASSERT_TRUE (std::fabs (v - 1.0) > 0.02 && std::fabs (v * std::pow (10.0, 3.0 / 20.0) - 1.0) > 0.02) << "clear of the knee's edges";
        auto d = makeDetector (c.frequency, c.thresholdDb);
        const auto x = tone (48000, c.amplitude, c.period);
        Stereo<float> g {};
        float lowest = 2.0f, highest = 0.0f;
        for (size_t n = 0; n < x.size(); ++n)
        {
            g = d->process ({ x[n], x[n] });
            if (n >= x.size() - 960)
            {
                lowest = std::min (lowest, g.left);
                highest = std::max (highest, g.left);
            }
        }
        const double expected = settledGain (v);
        EXPECT_NEAR (g.left, expected, 2e-4 * expected);
        EXPECT_EQ (g.right, g.left);
        EXPECT_NEAR (highest - lowest, 0.0, 1e-5) << "settled";
        if (expected == 1.0)
        {
            EXPECT_EQ (lowest, 1.0f) << "no reduction term at all";
        }
    }

    // The figures at v = 2, in the knee and at v = 1.
    EXPECT_NEAR (settledGain (2.0), 0.426, 1e-3);
    EXPECT_NEAR (settledGain (0.8), 0.677, 1e-3);
    EXPECT_NEAR (settledGain (1.0), 0.598, 1e-3);
}

TEST (AdaptiveDeEssSc, SilenceGivesUnityGain)
{
    auto d = makeDetector();
    for (int n = 0; n < 4800; ++n)
    {
        const auto g = d->process ({ 0.0f, 0.0f });
        ASSERT_EQ (g.left, 1.0f);
        ASSERT_EQ (g.right, 1.0f);
    }
}

// A tone at half the rate lies in the low-pass's zero: the low band dies away and the ratio
// becomes s / 1e-8, full reduction with finite values throughout.
TEST (AdaptiveDeEssSc, SilentLowBandGivesFullReductionWithoutDividingByZero)
{
    auto d = makeDetector();
    const float a = 0.25f;
    Stereo<float> g {};
    for (int n = 0; n < 48000; ++n)
    {
        const float x = n % 2 == 0 ? a : -a;
        g = d->process ({ x, x });
        ASSERT_TRUE (std::isfinite (g.left) && std::isfinite (g.right)) << n;
    }
    const double expected = 1.0 / (1.0 + slope20() * a / 1e-8);
    EXPECT_NEAR (g.left, expected, 1e-3 * expected);
    EXPECT_GT (g.left, 0.0f);
    EXPECT_EQ (g.right, g.left);
}

// Listening returns the 50-Hz high-passed, high-split input; the gain states keep running, so
// on leaving it the gain is that of a detector that never listened.
TEST (AdaptiveDeEssSc, ListenReturnsTheHighBandWhileTheGainRunsOn)
{
    for (const float frequency : { 2000.0f, 7000.0f })
    {
        SCOPED_TRACE (frequency);
        auto listening = makeDetector (frequency);
        auto plain = makeDetector (frequency);
        listening->listen = true;
        Highpass rumbleL (50, 0.707f), splitL (frequency, 0.508f), rumbleR (50, 0.707f), splitR (frequency, 0.508f);
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        const auto sibilant = tone (9600, 0.4f, 6);
        for (size_t n = 0; n < sibilant.size(); ++n)
        {
            const Stereo<float> x { sibilant[n] + 0.1f * noise (rng), noise (rng) };
            const auto y = listening->process (x);
            plain->process (x);
            ASSERT_NEAR (y.left, splitL (rumbleL (x.left)), 1e-5) << n;
            ASSERT_NEAR (y.right, splitR (rumbleR (x.right)), 1e-5) << n;
        }
        listening->listen = false;
        const Stereo<float> x { sibilant[0], 0.0f };
        const auto a = listening->process (x);
        const auto b = plain->process (x);
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (a.right, b.right);
        EXPECT_LT (a.left, 0.5f);
    }
}

// With the link on both channels take the deeper gain; with it off each follows its own bands.
TEST (AdaptiveDeEssSc, LinkTakesTheDeeperGain)
{
    for (const bool link : { true, false })
    {
        SCOPED_TRACE (link);
        auto d = makeDetector();
        d->sideChain.link = link;
        const auto sibilant = tone (24000, 0.5f, 16); // 3 kHz
        const auto low = tone (24000, 0.5f, 240); // 200 Hz
        Stereo<float> g {};
        for (size_t n = 0; n < sibilant.size(); ++n)
            g = d->process ({ low[n], sibilant[n] });
        const double reduced = settledGain (bandRatio (3000, 2000));
        EXPECT_NEAR (g.right, reduced, 2e-4 * reduced);
        if (link)
        {
            EXPECT_EQ (g.left, g.right);
        }
        else
        {
            EXPECT_EQ (g.left, 1.0f);
        }
    }
}
