/*
 * Checks a stereo second-order shelf, with gain 1 at DC and g at half the sample rate, against its
 * analogue design worked out in long double. Settings pass through makeShelf, which hands back a
 * shelf whose numerator is ready; the first processed frame writes the denominator, so a test must
 * push a frame before it reads all six coefficients. The reference takes three forms: closed-form
 * coefficients, the prototype's magnitude at a probe frequency, and a recursion run beside the
 * shelf. Long runs of constant, alternating and noise input then check settling, kept memory and
 * rounding.
 */
#include "plugins/dsp/ShelfFixedZeros.h"
#include "support/Response.h"
#include "support/Shelves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>

using namespace Orvo;
using Orvo::DynamicFilter::ShelfFixedZeros;

namespace
{
using Real = long double;
constexpr Real pi = 3.141592653589793238462643383279502884L;

using Settings = OrvoTest::ShelfSettings;

std::unique_ptr<ShelfFixedZeros> makeShelf (const Settings& s) { return OrvoTest::preparedShelf<ShelfFixedZeros> (s); }

// H(s) = (s^2 + (w/qZeros) s + w^2) / (s^2/g + (w/(qPoles sqrt g)) s + w^2) through the
// bilinear transform, s T = 2 j tan (Omega / 2), with the unwarped w = 2 pi f / fs.
Real prototypeMagnitude (const Settings& s, Real atHz)
{
    const Real w = 2.0L * pi * s.freqHz / s.fs;
    const Real g = s.gain;
    // At half the rate the tangent has its pole, so the limit is returned instead: with s growing
    // without bound only the s^2 terms count, and 1 / (1/g) is g.
    if (2.0L * atHz >= s.fs)
        return g;
    const std::complex<Real> st (0.0L, 2.0L * std::tan (pi * atHz / s.fs));
    const auto num = st * st + (w / s.qZeros) * st + w * w;
    const auto den = st * st / g + (w / (s.qPoles * std::sqrt (g))) * st + w * w;
    return std::abs (num / den);
}

using OrvoTest::coefficientMagnitude;

// Steady-state amplitude for a unit cosine at f (f = fs/2 is the alternating sequence).
Real cosineAmplitude (ShelfFixedZeros& shelf, Real f, Real fs, Real settleSeconds)
{
    // The same sample feeds both channels and the left one is read. The shelf keeps whatever
    // memory it had on entry, so settleSeconds must be long enough for that to die away as well as
    // the cosine's own onset.
    return OrvoTest::settledCosineAmplitude ([&] (float x)
                                             { return shelf.process ({ x, x }).left; },
                                             f, fs, settleSeconds);
}

// Each row starts with rate, frequency and gain. The gains cover cut, unity and one boost (2.0),
// and one row has two different qualities. The last row makes w small: 2 pi 4000 / 1536000 is
// about 0.016.
const Settings settingsCases[] = {
    { 48000, 2000, 0.1f, 0.707f, 0.707f },
    { 48000, 4000, 1.0f, 0.707f, 0.707f },
    { 44100, 6000, 0.5f, 0.6f, 0.6f },
    { 48000, 8000, 0.05f, 0.707f, 0.707f },
    { 96000, 1000, 2.0f, 0.707f, 0.4f },
    { 1536000, 4000, 0.1f, 0.707f, 0.707f },
};
} // namespace

TEST (ShelfFixedZeros, ConstructionValues)
{
    ShelfFixedZeros shelf;
    EXPECT_EQ (shelf.freqHz, 2000.0f);
    EXPECT_EQ (shelf.gain, 1.0f);
    EXPECT_EQ (shelf.qPoles, 0.707f);
    EXPECT_EQ (shelf.qZeros, 0.707f);
    EXPECT_EQ (shelf.wSquared, 0.0f);
    EXPECT_EQ (shelf.twoWByQPoles, 0.0f);
    EXPECT_EQ (shelf.twoWByQZeros, 0.0f);
    // Both channel pointers aim at the one set inside the same object, so a write to
    // band.coefficients changes left and right together.
    EXPECT_EQ (shelf.band.coefficientsLeft, &shelf.band.coefficients);
    EXPECT_EQ (shelf.band.coefficientsRight, &shelf.band.coefficients);
    EXPECT_EQ (shelf.sampleRate, 1.0f);
}

TEST (ShelfFixedZeros, CoefficientsFollowTheBilinearPrototype)
{
    for (const auto& s : settingsCases)
    {
        auto shelf = makeShelf (s);
        const Real w = 2.0L * pi * s.freqHz / s.fs;
        // Putting s = 2 (1 - 1/z) / (1 + 1/z) into the prototype and multiplying by (1 + 1/z)^2
        // turns s^2 into 4, -8, 4, the w/q term into 2w/q, 0, -2w/q and w^2 into w^2, 2 w^2, w^2.
        // This is where the 4 and the doubled w/q come from.
        const Real w2 = w * w, p = 2 * w / s.qPoles, z = 2 * w / s.qZeros, g = s.gain;

        // update alone writes the numerator; the denominator waits for the first frame.
        const auto& c = shelf->band.coefficients;
        EXPECT_NEAR (c.b0, static_cast<double> (w2 + z + 4), 1e-6);
        EXPECT_NEAR (c.b1, static_cast<double> (2 * (w2 - 4)), 1e-6);
        EXPECT_NEAR (c.b2, static_cast<double> (w2 - z + 4), 1e-6);

        // A silent frame brings the denominator up to date without putting any signal into the
        // filter memory.
        shelf->process ({ 0.0f, 0.0f });
        const Real r = p / std::sqrt (g);
        const Real want[6] = { w2 + z + 4, 2 * (w2 - 4), w2 - z + 4, r + w2 + 4 / g, 2 * (w2 - 4 / g), w2 - r + 4 / g };
        const double got[6] = { c.b0, c.b1, c.b2, c.a0, c.a1, c.a2 };
        // The tolerance grows with the coefficient because 4/g does: at g = 0.05 it is 80, while
        // the numerator stays near 4 to 8.
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR (got[i], static_cast<double> (want[i]), 1e-6 * std::max (1.0L, std::fabs (want[i])))
                << s.freqHz << " Hz at " << s.fs << ", coefficient " << i;

        // At DC both sums reduce to 4 w^2, so the ratio is 1 whatever g and the qualities are.
        EXPECT_NEAR ((c.b0 + c.b1 + c.b2) / (c.a0 + c.a1 + c.a2), 1.0, 1e-6) << s.freqHz << " Hz at " << s.fs;
        // With alternating signs the w terms cancel and leave 16 over 16/g. No small difference of
        // large terms is involved, hence the much tighter bound than at DC.
        EXPECT_NEAR ((c.b0 - c.b1 + c.b2) / (c.a0 - c.a1 + c.a2), s.gain, 1e-12) << s.freqHz << " Hz at " << s.fs;
    }
}

TEST (ShelfFixedZeros, ResponseMatchesThePrototype)
{
    for (const auto& s : settingsCases)
    {
        // The third probe is w sqrt(g), the frequency at which the denominator's s^2 and w^2 terms
        // have equal size; for a cut it lies below freqHz, for the boost above it.
        const Real probes[] = { 0, s.freqHz / 4.0L, s.freqHz * std::sqrt (static_cast<Real> (s.gain)), s.freqHz, s.fs / 2 };
        for (Real probe : probes)
        {
            // A new shelf for each probe keeps the tail of one cosine out of the next measurement.
            auto shelf = makeShelf (s);
            const auto expected = prototypeMagnitude (s, probe);
            shelf->process ({ 0.0f, 0.0f });
            EXPECT_NEAR (static_cast<double> (coefficientMagnitude (shelf->band.coefficients, probe, s.fs)),
                         static_cast<double> (expected), 1e-5)
                << s.freqHz << " Hz at " << s.fs << ", probe " << static_cast<double> (probe);
            if (probe > 0 && s.fs <= 96000)
            {
                EXPECT_NEAR (static_cast<double> (cosineAmplitude (*shelf, probe, s.fs, 0.05L)), static_cast<double> (expected), 2e-4)
                    << s.freqHz << " Hz at " << s.fs << ", probe " << static_cast<double> (probe);
            }
        }
    }
}

// For g < 1 the cut lies between w sqrt(g) and w: at the bilinear image of w sqrt(g) the gain
// is still well above g, at fs/2 it is g.
TEST (ShelfFixedZeros, DeeperCutMovesTheLowerEdgeDown)
{
    const float fs = 48000, f = 4000;
    const Settings shallow { fs, f, 0.5f, 0.707f, 0.707f };
    const Settings deep { fs, f, 0.05f, 0.707f, 0.707f };
    auto a = makeShelf (shallow);
    auto b = makeShelf (deep);
    a->process ({});
    b->process ({});
    // Below the deep cut's lower edge both shelves are near unity.
    const Real low = 500;
    // 500 Hz is under both lower edges: 4000 sqrt(0.05) is about 894 Hz and 4000 sqrt(0.5) about
    // 2828 Hz.
    EXPECT_NEAR (static_cast<double> (coefficientMagnitude (b->band.coefficients, low, fs)),
                 static_cast<double> (prototypeMagnitude (deep, low)), 1e-6);
    EXPECT_GT (static_cast<double> (coefficientMagnitude (a->band.coefficients, low, fs)), 0.97);
    // At f the deep shelf has cut far more than the shallow one.
    EXPECT_LT (coefficientMagnitude (b->band.coefficients, f, fs), coefficientMagnitude (a->band.coefficients, f, fs));
    EXPECT_NEAR (static_cast<double> (coefficientMagnitude (b->band.coefficients, fs / 2, fs)), 0.05, 1e-9);
}

TEST (ShelfFixedZeros, UnitGainWithEqualQualitiesIsAnIdentity)
{
    for (float f : { 200.0f, 4000.0f, 15000.0f })
    {
        // With g = 1 and equal qualities the denominator's middle term, 2w / (q sqrt g), equals
        // the numerator's, so the poles lie on the zeros and cancel.
        auto shelf = makeShelf ({ 48000, f, 1.0f, 0.707f, 0.707f });
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (int n = 0; n < 4000; ++n)
        {
            // The left channel gets a single impulse and the right gets noise, so a mix-up between
            // the channels would show as well as a filter error.
            const Stereo<float> x { n == 0 ? 1.0f : 0.0f, noise (rng) };
            const auto y = shelf->process (x);
            ASSERT_NEAR (y.left, x.left, 1e-6) << f << " Hz, frame " << n;
            ASSERT_NEAR (y.right, x.right, 1e-6) << f << " Hz, frame " << n;
        }
        const auto& c = shelf->band.coefficients;
        // Exact equality is asked for, not nearness: the two halves have to come out as the same
        // numbers for the cancellation to be complete.
        EXPECT_EQ (c.a0, c.b0);
        EXPECT_EQ (c.a1, c.b1);
        EXPECT_EQ (c.a2, c.b2);
    }
}

TEST (ShelfFixedZeros, ConstantSettlesToItselfAndAlternationToG)
{
    for (float g : { 0.03f, 0.25f, 0.8f, 1.0f })
    {
        auto dc = makeShelf ({ 48000, 4000, g, 0.707f, 0.707f });
        auto nyquist = makeShelf ({ 48000, 4000, g, 0.707f, 0.707f });
        Stereo<float> yDc {}, yNyquist {};
        for (int n = 0; n < 20000; ++n)
        {
            yDc = dc->process ({ 0.5f, -0.5f });
            // Alternating signs are a cosine at half the rate. Frame 19999 is odd, so the run ends
            // on -1 at the left and +1 at the right.
            const float x = n % 2 == 0 ? 1.0f : -1.0f;
            yNyquist = nyquist->process ({ x, -x });
        }
        EXPECT_NEAR (yDc.left, 0.5f, 1e-5) << g;
        EXPECT_NEAR (yDc.right, -0.5f, 1e-5) << g;
        // The last frame was the alternation's -1 on the left.
        EXPECT_NEAR (yNyquist.left, -g, 1e-5) << g;
        EXPECT_NEAR (yNyquist.right, g, 1e-5) << g;
    }
}

TEST (ShelfFixedZeros, GainWrittenPerFrameActsOnThatFrame)
{
    const Settings s { 48000, 5000, 1.0f, 0.707f, 0.5f };
    auto shelf = makeShelf (s);
    const Real w = 2.0L * pi * s.freqHz / s.fs;
    const Real w2 = w * w, p = 2 * w / s.qPoles, z = 2 * w / s.qZeros;
    Real x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int n = 0; n < 3000; ++n)
    {
        const float g = 0.05f + 0.95f * static_cast<float> (0.5 + 0.5 * std::cos (n * 0.01));
        // The gain is written straight to the field, with no update or prepare call, and swings
        // between 1.0 and 0.05. The frame processed next must already use it.
        shelf->gain = g;
        const float x = noise (rng);
        const float y = shelf->process ({ x, -x }).left;

        const Real r = p / std::sqrt (static_cast<Real> (g));
        // Because the denominator changes every frame, the kind of memory matters: the expected
        // value weights past inputs and past outputs with the present frame's coefficients. A
        // filter that stored partly weighted sums would settle to the same response but differ
        // here.
        const Real want = ((w2 + z + 4) * x + 2 * (w2 - 4) * x1 + (w2 - z + 4) * x2 - 2 * (w2 - 4 / g) * y1 - (w2 - r + 4 / g) * y2)
                          / (r + w2 + 4 / g);
        x2 = x1;
        x1 = x;
        y2 = y1;
        // The reference feeds back its own result, not the shelf's, so errors in the shelf can't
        // hide by entering both sides.
        y1 = want;
        ASSERT_NEAR (y, static_cast<double> (want), 1e-5) << "frame " << n;
    }
}

TEST (ShelfFixedZeros, PrepareAgainKeepsTheFilterMemory)
{
    const Settings s { 48000, 4000, 0.2f, 0.707f, 0.707f };
    auto kept = makeShelf (s);
    auto reference = makeShelf (s);
    for (int n = 0; n < 300; ++n)
    {
        const Stereo<float> x { std::sin (n * 0.3f), std::cos (n * 0.7f) };
        kept->process (x);
        reference->process (x);
    }
    // The rate is unchanged, so the coefficients stay the same and any difference from the
    // reference could come only from memory that prepare had cleared or altered.
    kept->prepare (48000);
    for (int n = 300; n < 400; ++n)
    {
        const Stereo<float> x { std::sin (n * 0.3f), std::cos (n * 0.7f) };
        const auto a = kept->process (x);
        const auto b = reference->process (x);
        ASSERT_NEAR (a.left, b.left, 1e-6) << n;
        ASSERT_NEAR (a.right, b.right, 1e-6) << n;
    }
}

// At 1536000 Hz 4 w^2 is about 1e-3 beside terms of 80 for g = 0.1: the coefficients are
// formed in double so the DC gain stays at 1.
TEST (ShelfFixedZeros, StaysOnDesignAtTheHighestRate)
{
    // For 200 Hz at this rate w is about 8.2e-4 and 4 w^2 about 2.7e-6. Neighbouring floats near
    // 80 are about 7.6e-6 apart, so single-precision coefficients could lose the whole DC sum.
    const Settings s { 1536000, 200, 0.1f, 0.707f, 0.707f };
    auto shelf = makeShelf (s);
    std::mt19937 rng (13);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    bool finite = true;
    // One second of noise gives rounding errors time to build up; the flag gathers the result so
    // that the assertion runs once.
    for (long n = 0; n < 1536000L; ++n)
    {
        const auto y = shelf->process ({ noise (rng), noise (rng) });
        finite = finite && std::isfinite (y.left) && std::isfinite (y.right);
    }
    ASSERT_TRUE (finite);

    float y = 0;
    // The run goes on from the noise without a reset, so these frames must both let the old memory
    // decay and settle the constant.
    for (long n = 0; n < 400000; ++n)
        y = shelf->process ({ 1.0f, 1.0f }).left;
    EXPECT_NEAR (y, 1.0f, 1e-3) << "DC gain";
    EXPECT_NEAR (static_cast<double> (cosineAmplitude (*shelf, s.fs / 2, s.fs, 0.01L)), 0.1, 1e-4) << "gain at half the rate";
}
