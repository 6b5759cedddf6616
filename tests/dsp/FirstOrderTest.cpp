/*
 * Checks one-pole filters chosen by a template number: 1 and 2 are low-passes, 3 is a high-pass,
 * and 2 also averages neighbouring input samples. Expected values come from closed-form
 * coefficients and transfer functions in long double, computed apart from the filters' own
 * arithmetic. A filter gets its cutoff and then its rate, after which the tests read its
 * coefficient, feed samples through process or measure its sine gain. Since process advances the
 * filter's memory, the number and order of calls matter. The stereo tests follow how settings
 * reach the two halves: prepare passes on the rate, update the cutoff.
 */
#include "plugins/dsp/FirstOrder.h"
#include "support/Response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace Orvo;
using namespace Orvo::FirstOrder;

namespace
{
using Real = long double;
constexpr Real pi = 3.141592653589793238462643383279502884L;

// a of each kind from the backward-difference formulas, w = 2 pi fc / fs.
Real expectedCoefficient (int kind, Real fc, Real fs)
{
    const Real w = 2.0L * pi * fc / fs;
    return kind == 3 ? 1.0L / (w + 1.0L) : w / (w + 1.0L);
}

// |H(e^jW)| of each kind's transfer function.
Real expectedGain (int kind, Real fc, Real fs, Real f)
{
    const Real a = expectedCoefficient (kind, fc, fs);
    // z1 is a delay of one sample at frequency f. At half the rate it equals -1, which makes the
    // factor 1 + z1 of kind 2 vanish.
    const std::complex<Real> z1 = std::polar (1.0L, -2.0L * pi * f / fs);
    switch (kind)
    {
        case 1: return std::abs (a / (1.0L - (1.0L - a) * z1));
        case 2: return std::abs ((a / 2.0L) * (1.0L + z1) / (1.0L - (1.0L - a) * z1));
        default: return std::abs (a * (1.0L - z1) / (1.0L - a * z1));
    }
}

// Steady-state gain at f: drive a sine past the settling time, then fit A sin + B cos to the
// output by least squares.
template <typename F>
double measureGain (F& filter, double fs, double f, int settle)
{
    // The lambda holds the filter by reference, so the measurement advances the caller's filter
    // and leaves its memory changed.
    return OrvoTest::measureSineGain ([&] (float x)
                                      { return filter.process (x); },
                                      fs, f, settle);
}

// Samples until the filter's transient has decayed far below the measurement's tolerance.
int settleSamples (double fc, double fs) { return static_cast<int> (25.0 * fs / (2.0 * static_cast<double> (pi) * fc)) + 64; }

template <int N>
Filter<N> prepared (float fc, float fs)
{
    Filter<N> f;
    // The cutoff has to be in place before prepare, which derives the coefficient from it and
    // clears the memory.
    f.cutoffHz = fc;
    f.prepare (fs);
    return f;
}

template <int N>
void checkCoefficients()
{
    struct Case
    {
        float fc, fs;
    };
    // The cases include a cutoff far above half the rate (20 kHz at 8 kHz, w = 15.7) and one with
    // w close to 1. The tolerance is relative, so small coefficients are held as tightly as large
    // ones, and 1e-12 is finer than a float could carry.
    for (const auto c : { Case { 1000, 48000 }, Case { 20, 1536000 }, Case { 20000, 8000 }, Case { 7639.437f, 48000 }, Case { 5, 44100 } })
    {
        const auto f = prepared<N> (c.fc, c.fs);
        const Real expected = expectedCoefficient (N, c.fc, c.fs);
        EXPECT_NEAR (f.coefficient, static_cast<double> (expected), 1e-12 * static_cast<double> (expected)) << N << " " << c.fc << " " << c.fs;
    }
}
} // namespace

TEST (FirstOrder, CoefficientsFollowTheBackwardDifferenceFormulas)
{
    checkCoefficients<1>();
    checkCoefficients<2>();
    checkCoefficients<3>();

    // w = 1 (cutoff = rate / 2 pi) gives a = 1/2 for every kind.
    const float fc = static_cast<float> (48000.0 / 6.283185307179586);
    // The cutoff is rounded to float, so w is only nearly 1, hence 1e-7 here instead of the
    // relative 1e-12 above.
    EXPECT_NEAR (prepared<1> (fc, 48000).coefficient, 0.5, 1e-7);
    EXPECT_NEAR (prepared<2> (fc, 48000).coefficient, 0.5, 1e-7);
    EXPECT_NEAR (prepared<3> (fc, 48000).coefficient, 0.5, 1e-7);
}

TEST (FirstOrder, NeverUpdatedFilterIsSilent)
{
    Filter<1> lp1;
    Filter<2> lp2;
    // Coefficient 0 silences the high-pass too, as its output is scaled by a. This differs from a
    // prepared cutoff of 0, which gives it a = 1 and passes the input.
    Filter<3> hp;
    EXPECT_EQ (lp1.coefficient, 0.0);
    for (const float x : { 1.0f, -0.5f, 3.0f, 0.25f })
    {
        EXPECT_EQ (lp1.process (x), 0.0f);
        EXPECT_EQ (lp2.process (x), 0.0f);
        EXPECT_EQ (hp.process (x), 0.0f);
    }
}

TEST (FirstOrder, StepResponsesFromClearedState)
{
    auto lp1 = prepared<1> (1000, 48000);
    auto lp2 = prepared<2> (1000, 48000);
    auto hp = prepared<3> (1000, 48000);
    const double a1 = lp1.coefficient, a2 = lp2.coefficient, a3 = hp.coefficient;

    for (int n = 0; n < 2000; ++n)
    {
        // Filter<1>: 1 - (1 - a)^(n+1); Filter<2>: a/2 first, then 1 - (1 - a/2)(1 - a)^n;
        // Filter<3>: a^(n+1).
        const double e1 = 1.0 - std::pow (1.0 - a1, n + 1);
        const double e2 = 1.0 - (1.0 - a2 / 2.0) * std::pow (1.0 - a2, n);
        const double e3 = std::pow (a3, n + 1);
        // Each filter must take exactly one sample per pass, because the exponent n counts them.
        // With a = 0.1157 the first outputs are 0.1157, 0.0579 and, for the high-pass, 0.8843.
        ASSERT_NEAR (lp1.process (1.0f), e1, 1e-6) << n;
        ASSERT_NEAR (lp2.process (1.0f), e2, 1e-6) << n;
        ASSERT_NEAR (hp.process (1.0f), e3, 1e-6) << n;
    }
    // Exact unity at DC for the low-passes once settled.
    for (int n = 0; n < 20000; ++n)
    {
        lp1.process (1.0f);
        lp2.process (1.0f);
    }
    EXPECT_EQ (lp1.process (1.0f), 1.0f);
    EXPECT_EQ (lp2.process (1.0f), 1.0f);
    // The high-pass was not driven in the loop above and needs no more settling: 0.8843^2001 is
    // about 1e-107, which is 0 as a float.
    EXPECT_LT (std::abs (hp.process (1.0f)), 1e-30f);
}

TEST (FirstOrder, HalfRateGains)
{
    // Alternating input: the response at half the rate, a/(2-a), 0 and 2a/(1+a).
    for (const float fc : { 100.0f, 3000.0f, 15000.0f })
    {
        auto lp1 = prepared<1> (fc, 48000);
        auto lp2 = prepared<2> (fc, 48000);
        auto hp = prepared<3> (fc, 48000);
        float y1 = 0, y2 = 0, y3 = 0;
        // The long run lets even the 100-Hz filters settle. The last outputs still alternate in
        // sign, so magnitudes are compared. At 3000 Hz a1 = 0.282 gives 0.164 and a3 = 0.718 gives
        // 0.836.
        for (int n = 0; n < 100000; ++n)
        {
            const float x = n % 2 == 0 ? 1.0f : -1.0f;
            y1 = lp1.process (x);
            y2 = lp2.process (x);
            y3 = hp.process (x);
        }
        const double a1 = lp1.coefficient, a3 = hp.coefficient;
        EXPECT_NEAR (std::abs (y1), a1 / (2.0 - a1), 1e-6) << fc;
        EXPECT_NEAR (y2, 0.0f, 1e-6) << fc;
        EXPECT_NEAR (std::abs (y3), 2.0 * a3 / (1.0 + a3), 1e-6) << fc;
    }
}

TEST (FirstOrder, GainAtCutoffIsMinus3dBForLowRatiosAndFollowsTheTransferFunction)
{
    // Without prewarping the cutoff gain approaches 1/sqrt 2 only as fc/fs -> 0.
    // At 50 Hz and 48 kHz (w = 0.0065) it is within 0.02 dB, at 5 Hz within 0.002 dB.
    struct Low
    {
        float fc;
        double tolerance;
    };
    for (const auto c : { Low { 50, 0.02 }, Low { 5, 0.002 } })
    {
        auto lp = prepared<1> (c.fc, 48000);
        auto hp = prepared<3> (c.fc, 48000);
        const int settle = settleSamples (c.fc, 48000);
        EXPECT_NEAR (20.0 * std::log10 (measureGain (lp, 48000, c.fc, settle)), -3.0103, c.tolerance) << c.fc;
        EXPECT_NEAR (20.0 * std::log10 (measureGain (hp, 48000, c.fc, settle)), -3.0103, c.tolerance) << c.fc;
    }

    struct Case
    {
        float fc;
        double f;
    };
    for (const auto c : { Case { 1000, 1000 }, Case { 1000, 250 }, Case { 1000, 8000 }, Case { 6000, 6000 }, Case { 6000, 20000 }, Case { 200, 50 } })
    {
        auto f1 = prepared<1> (c.fc, 48000);
        auto f2 = prepared<2> (c.fc, 48000);
        auto f3 = prepared<3> (c.fc, 48000);
        // The settling count grows as the frequency falls, so the lower of cutoff and test
        // frequency gives the longer wait: for 200 Hz measured at 50 Hz it is 3883 samples instead
        // of 1018.
        const int settle = settleSamples (std::min<double> (c.fc, c.f), 48000);
        EXPECT_NEAR (measureGain (f1, 48000, c.f, settle), static_cast<double> (expectedGain (1, c.fc, 48000, c.f)), 1e-5) << c.fc << " " << c.f;
        EXPECT_NEAR (measureGain (f2, 48000, c.f, settle), static_cast<double> (expectedGain (2, c.fc, 48000, c.f)), 1e-5) << c.fc << " " << c.f;
        EXPECT_NEAR (measureGain (f3, 48000, c.f, settle), static_cast<double> (expectedGain (3, c.fc, 48000, c.f)), 1e-5) << c.fc << " " << c.f;
    }
}

TEST (FirstOrder, OnDesignAtEveryRate)
{
    // Every base rate at 1, 2, 4 and 8 times: the response at the cutoff and an octave on
    // either side matches the transfer function, and the filter stays bounded.
    for (const double base : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (const int factor : { 1, 2, 4, 8 })
        {
            const double fs = base * factor;
            for (const float fc : { 20.0f, 1000.0f, 20000.0f })
                for (const double f : { fc * 0.5, static_cast<double> (fc), fc * 2.0 })
                {
                    // Frequencies near or above half the rate are left out. At 8 kHz the limit is
                    // 3600 Hz, which drops the whole 20-kHz cutoff; at 64 kHz it is 28.8 kHz,
                    // which drops only its upper octave.
                    if (f >= 0.45 * fs)
                        continue;
                    auto f1 = prepared<1> (fc, static_cast<float> (fs));
                    auto f2 = prepared<2> (fc, static_cast<float> (fs));
                    auto f3 = prepared<3> (fc, static_cast<float> (fs));
                    const int settle = settleSamples (std::min<double> (fc, f), fs);
                    // A relative part plus a small absolute floor, so that low gains are not held
                    // to less than rounding: a gain of 0.5 allows 1.01e-5.
                    const auto tolerance = [] (Real g)
                    { return 2e-5 * static_cast<double> (g) + 1e-7; };
                    const Real g1 = expectedGain (1, fc, static_cast<Real> (fs), f);
                    const Real g2 = expectedGain (2, fc, static_cast<Real> (fs), f);
                    const Real g3 = expectedGain (3, fc, static_cast<Real> (fs), f);
                    EXPECT_NEAR (measureGain (f1, fs, f, settle), static_cast<double> (g1), tolerance (g1)) << fs << " " << fc << " " << f;
                    EXPECT_NEAR (measureGain (f2, fs, f, settle), static_cast<double> (g2), tolerance (g2)) << fs << " " << fc << " " << f;
                    EXPECT_NEAR (measureGain (f3, fs, f, settle), static_cast<double> (g3), tolerance (g3)) << fs << " " << fc << " " << f;
                }
        }
}

TEST (FirstOrder, ZeroCutoffAndInvalidRate)
{
    // cutoff 0: the low-passes hold their last output, the high-pass passes its input.
    auto lp = prepared<1> (0, 48000);
    auto lp2 = prepared<2> (0, 48000);
    auto hp = prepared<3> (0, 48000);
    EXPECT_EQ (lp.coefficient, 0.0);
    EXPECT_EQ (hp.coefficient, 1.0);
    for (const float x : { 1.0f, -2.0f, 0.5f, 7.0f })
    {
        EXPECT_EQ (lp.process (x), 0.0f);
        EXPECT_EQ (lp2.process (x), 0.0f);
        // With a = 1 the high-pass adds up the input differences, which telescope to the input
        // itself: 1, then 1 + (-2 - 1) = -2. These values are exact in binary, so equality holds.
        EXPECT_EQ (hp.process (x), x);
    }

    // A rate of 0 or below keeps the previous coefficient.
    auto f = prepared<1> (1000, 48000);
    const double a = f.coefficient;
    for (const float rate : { 0.0f, -48000.0f })
    {
        f.sampleRate = rate;
        // The cutoff changes as well, so an unchanged coefficient shows that update skipped the
        // calculation and did not just arrive at the same value.
        f.cutoffHz = 5000;
        f.update();
        EXPECT_EQ (f.coefficient, a);
    }
}

TEST (FirstOrder, UpdateKeepsTheMemoryAndPrepareClearsIt)
{
    auto f = prepared<1> (1000, 48000);
    for (int n = 0; n < 100; ++n)
        f.process (1.0f);
    const double held = f.lastOutput;
    ASSERT_GT (held, 0.5);
    f.cutoffHz = 0; // a = 0: the output holds the memory
    f.update();
    // An input of 5 would pull the output away from the held value if the coefficient were not 0
    // or if update had cleared the memory.
    EXPECT_FLOAT_EQ (f.process (5.0f), static_cast<float> (held));
    f.prepare (48000);
    EXPECT_EQ (f.lastOutput, 0.0);
    EXPECT_EQ (f.lastInput, 0.0);
}

TEST (FirstOrder, AlternatingInputThroughAveragingLowPassSettlesToZero)
{
    auto f = prepared<2> (1000, 48000);
    // Starting y at 1 keeps the final check from passing unless process overwrites it. After the
    // first output of a/2 the averaged input is 0, so the memory just shrinks by 1 - a per sample.
    float y = 1;
    for (int n = 0; n < 5000; ++n)
        y = f.process (n % 2 == 0 ? 1.0f : -1.0f);
    EXPECT_LT (std::abs (y), 1e-9f);
}

TEST (FirstOrderStereo, UpdateAppliesTheSharedCutoffPrepareDoesNot)
{
    StereoFilter<3> s;
    EXPECT_EQ (s.sampleRate, 1.0f);
    s.cutoffHz = 200;
    s.prepare (48000);
    // prepare keeps the cutoff the halves hold (1000 Hz at construction).
    EXPECT_EQ (s.left.cutoffHz, 1000.0f);
    EXPECT_NEAR (s.left.coefficient, static_cast<double> (expectedCoefficient (3, 1000, 48000)), 1e-12);
    EXPECT_EQ (s.sampleRate, 1.0f);
    // update hands the shared cutoff to both halves while they keep the 48 kHz from prepare,
    // although the shared sampleRate still reads 1. The coefficient moves from 0.8843 to 0.9745.
    s.update();
    EXPECT_EQ (s.left.cutoffHz, 200.0f);
    EXPECT_EQ (s.right.cutoffHz, 200.0f);
    EXPECT_NEAR (s.right.coefficient, static_cast<double> (expectedCoefficient (3, 200, 48000)), 1e-12);
    EXPECT_EQ (s.sampleRate, 1.0f);
}

TEST (FirstOrderStereo, ChannelsAreIndependentAndPrepareRestartsBoth)
{
    StereoFilter<1> a, b;
    a.cutoffHz = b.cutoffHz = 500;
    a.prepare (44100);
    // update must follow here, since prepare alone would leave the halves at their 1000-Hz default
    // and the comparison with the 500-Hz mono filter would fail.
    a.update();
    b.prepare (44100);
    b.update();
    Filter<1> mono = prepared<1> (500, 44100);

    for (int n = 0; n < 300; ++n)
    {
        const float x = std::sin (0.05f * static_cast<float> (n));
        const auto y = a.process ({ x, 0.0f });
        EXPECT_EQ (y.left, mono.process (x));
        EXPECT_EQ (y.right, 0.0f);
    }
    // b has processed nothing yet, so it serves as the fresh reference: a matches it only if
    // prepare clears both halves and keeps their 500-Hz cutoff without another update.
    a.prepare (44100);
    for (int n = 0; n < 50; ++n)
    {
        // The two channels repeat after 7 and 5 samples and have opposite signs, so swapped or
        // mixed channels would not go unnoticed against b only if a alone were affected.
        const Stereo<float> x { 0.3f * static_cast<float> (n % 7), -0.2f * static_cast<float> (n % 5) };
        const auto ya = a.process (x);
        const auto yb = b.process (x);
        EXPECT_EQ (ya.left, yb.left);
        EXPECT_EQ (ya.right, yb.right);
    }
}
