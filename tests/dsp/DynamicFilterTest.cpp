/*
 * Checks ShelfFixedPoles, a second-order shelf whose gain may change on each frame, against its
 * analogue prototype under the bilinear transform. Its update writes the denominator, which does
 * not depend on gain, and process writes the numerator from the current gain before filtering.
 * Tests that inspect band.coefficients therefore run one frame first. The expected values are
 * computed in long double, and responses are taken both from the coefficients and from the settled
 * output of a cosine. Other tests cover the filter memory, copying and very high rates.
 */
#include "dsp/DynamicFilter.h"
#include "support/Response.h"
#include "support/Shelves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>

using namespace Orvo;
using Orvo::DynamicFilter::ShelfFixedPoles;

namespace
{
using Real = long double;
constexpr Real pi = 3.141592653589793238462643383279502884L;

using Settings = OrvoTest::ShelfSettings;

std::unique_ptr<ShelfFixedPoles> makeShelf (const Settings& s) { return OrvoTest::preparedShelf<ShelfFixedPoles> (s); }

// The analogue prototype through the bilinear transform: s T = 2 j tan (Omega / 2), with the
// unwarped w = 2 pi f / fs.
Real prototypeMagnitude (const Settings& s, Real atHz)
{
    // w is used without prewarping, so the shelf's frequency lands slightly lower after the
    // transform.
    const Real w = 2.0L * pi * s.freqHz / s.fs;
    const Real g = s.gain;
    // At half the rate the tangent grows without bound; the s^2 terms then dominate and the ratio
    // tends to g, which is returned directly.
    if (2.0L * atHz >= s.fs)
        return g;
    const std::complex<Real> st (0.0L, 2.0L * std::tan (pi * atHz / s.fs));
    // At 0 Hz only w * w remains above and below, giving 1. With g = 1 and equal qualities the two
    // polynomials are the same, so the response is 1 throughout.
    const auto num = g * st * st + std::sqrt (g) * (w / s.qZeros) * st + w * w;
    const auto den = st * st + (w / s.qPoles) * st + w * w;
    return std::abs (num / den);
}

using OrvoTest::coefficientMagnitude;

// Steady-state amplitude for a unit cosine at f (f = fs/2 is the alternating sequence).
Real cosineAmplitude (ShelfFixedPoles& shelf, Real f, Real fs, Real settleSeconds)
{
    // Both channels get the same sample and the right one is measured. The shelf is taken by
    // reference and keeps its memory, so a call starts from whatever was processed before it.
    return OrvoTest::settledCosineAmplitude ([&] (float x)
                                             { return shelf.process ({ x, x }).right; },
                                             f, fs, settleSeconds);
}

// The fields are rate, frequency, gain, pole quality and zero quality. The set includes a cut,
// unit gain, a boost with unequal qualities, and a rate so high that w is only about 0.0008.
const Settings settingsCases[] = {
    { 48000, 2000, 0.1f, 0.707f, 0.707f },
    { 48000, 2000, 1.0f, 0.707f, 0.707f },
    { 44100, 6000, 0.5f, 0.6f, 0.6f },
    { 48000, 4000, 0.25f, 0.508f, 0.508f },
    { 96000, 1000, 2.0f, 0.707f, 0.4f },
    { 1536000, 200, 0.1f, 0.6f, 0.6f },
};
} // namespace

TEST (ShelfFixedPoles, ConstructionValues)
{
    ShelfFixedPoles shelf;
    EXPECT_EQ (shelf.freqHz, 2000.0f);
    EXPECT_EQ (shelf.gain, 1.0f);
    EXPECT_EQ (shelf.qPoles, 0.707f);
    EXPECT_EQ (shelf.qZeros, 0.707f);
    EXPECT_EQ (shelf.wSquared, 0.0f);
    // The band reaches its coefficients through pointers, which at construction refer to its own
    // member.
    EXPECT_EQ (shelf.band.coefficientsLeft, &shelf.band.coefficients);
    EXPECT_EQ (shelf.band.coefficientsRight, &shelf.band.coefficients);
    EXPECT_EQ (shelf.band.type, Biquad::Bell);
    // The band has its own frequency and type, separate from the shelf's 2000 Hz.
    EXPECT_EQ (shelf.band.freqHz, 1000.0f);
    EXPECT_EQ (shelf.band.q, 0.707f);
    EXPECT_EQ (shelf.band.coefficients.b0, 1.0);
    EXPECT_EQ (shelf.band.coefficients.a0, 1.0);
    EXPECT_EQ (shelf.band.coefficients.b1, 0.0);
    EXPECT_EQ (shelf.sampleRate, 1.0f);
}

TEST (ShelfFixedPoles, CoefficientsFollowTheBilinearPrototype)
{
    for (const auto& s : settingsCases)
    {
        auto shelf = makeShelf (s);
        const Real w = 2.0L * pi * s.freqHz / s.fs;
        const Real w2 = w * w, p = 2 * w / s.qPoles, z = 2 * w / s.qZeros, g = s.gain;
        EXPECT_NEAR (shelf->wSquared, static_cast<double> (w2), 1e-6 * static_cast<double> (w2));
        EXPECT_NEAR (shelf->twoWByQPoles, static_cast<double> (p), 1e-6 * static_cast<double> (p));
        EXPECT_NEAR (shelf->twoWByQZeros, static_cast<double> (z), 1e-6 * static_cast<double> (z));

        // One silent frame makes process write the numerator while leaving the filter memory at
        // zero.
        shelf->process ({ 0.0f, 0.0f });
        const auto& c = shelf->band.coefficients;
        const Real r = std::sqrt (g) * z;
        // These follow from putting s T = 2 (1 - z^-1) / (1 + z^-1) into the prototype and
        // multiplying out (1 + z^-1)^2. They are not normalised: a0 is w2 + p + 4 rather than 1.
        const Real want[6] = { w2 + 4 * g + r, 2 * (w2 - 4 * g), w2 + 4 * g - r, w2 + p + 4, 2 * w2 - 8, w2 - p + 4 };
        const double got[6] = { c.b0, c.b1, c.b2, c.a0, c.a1, c.a2 };
        // The tolerance is relative for coefficients above 1 and absolute below that.
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR (got[i], static_cast<double> (want[i]), 1e-6 * std::max (1.0L, std::fabs (want[i])))
                << s.freqHz << " Hz at " << s.fs << ", coefficient " << i;

        // DC gain exactly 1 and gain g at half the rate, to double rounding of the sums.
        EXPECT_NEAR ((c.b0 + c.b1 + c.b2) / (c.a0 + c.a1 + c.a2), 1.0, 1e-6) << s.freqHz << " Hz at " << s.fs;
        // In these alternating sums w2, p and r cancel, leaving 16 g over 16, hence the tight
        // bound. The plain sums above leave 4 w2 over 4 w2, a small remainder of much larger
        // terms, so rounding weighs more there.
        EXPECT_NEAR ((c.b0 - c.b1 + c.b2) / (c.a0 - c.a1 + c.a2), s.gain, 1e-12) << s.freqHz << " Hz at " << s.fs;
    }
}

TEST (ShelfFixedPoles, ResponseMatchesThePrototype)
{
    for (const auto& s : settingsCases)
    {
        const Real probes[] = { 0, s.freqHz / 4.0L, s.freqHz, 3.0L * s.freqHz, s.fs / 2 };
        for (Real probe : probes)
        {
            // A new shelf for each probe keeps one measurement's memory out of the next.
            auto shelf = makeShelf (s);
            const auto expected = prototypeMagnitude (s, probe);
            shelf->process ({ 0.0f, 0.0f });
            EXPECT_NEAR (static_cast<double> (coefficientMagnitude (shelf->band.coefficients, probe, s.fs)),
                         static_cast<double> (expected), 1e-5)
                << s.freqHz << " Hz at " << s.fs << ", probe " << static_cast<double> (probe);
            // The 0 Hz probe is checked through the coefficients alone.
            if (probe > 0)
            {
                EXPECT_NEAR (static_cast<double> (cosineAmplitude (*shelf, probe, s.fs, 0.05L)), static_cast<double> (expected), 2e-4)
                    << s.freqHz << " Hz at " << s.fs << ", probe " << static_cast<double> (probe);
            }
        }
    }
}

TEST (ShelfFixedPoles, UnitGainWithUnequalQualitiesPeaksByTheirRatio)
{
    // At the frequency that the bilinear transform maps onto w, |H| = qPoles / qZeros.
    struct Case
    {
        float qPoles, qZeros;
    };
    // The first pair peaks at about 2.02, the second dips to about 0.33.
    for (const auto& q : { Case { 0.707f, 0.35f }, Case { 0.4f, 1.2f } })
    {
        const Settings s { 48000, 3000, 1.0f, q.qPoles, q.qZeros };
        auto shelf = makeShelf (s);
        const Real w = 2.0L * pi * s.freqHz / s.fs;
        // This solves 2 tan (Omega / 2) = w for the frequency; 3000 Hz at 48000 Hz maps to about
        // 2962 Hz. There the s^2 and w^2 terms cancel and only the two quality terms are left.
        const Real mapped = s.fs / pi * std::atan (w / 2);
        shelf->process ({ 0.0f, 0.0f });
        EXPECT_NEAR (static_cast<double> (coefficientMagnitude (shelf->band.coefficients, mapped, s.fs)),
                     static_cast<double> (q.qPoles / q.qZeros), 1e-5);
        EXPECT_NEAR (static_cast<double> (coefficientMagnitude (shelf->band.coefficients, 0, s.fs)), 1.0, 1e-6);
    }
}

TEST (ShelfFixedPoles, UnitGainWithEqualQualitiesIsAnIdentity)
{
    for (float f : { 200.0f, 2000.0f, 15000.0f })
    {
        auto shelf = makeShelf ({ 48000, f, 1.0f, 0.6f, 0.6f });
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (int n = 0; n < 4000; ++n)
        {
            // The impulse on the left exposes any ringing, while the noise on the right exercises
            // the whole band.
            const Stereo<float> x { n == 0 ? 1.0f : 0.0f, noise (rng) };
            const auto y = shelf->process (x);
            ASSERT_NEAR (y.left, x.left, 1e-6) << f << " Hz, frame " << n;
            ASSERT_NEAR (y.right, x.right, 1e-6) << f << " Hz, frame " << n;
        }
    }
}

TEST (ShelfFixedPoles, GainWrittenPerFrameActsOnThatFrame)
{
    const Settings s { 48000, 2500, 1.0f, 0.707f, 0.5f };
    auto shelf = makeShelf (s);
    const Real w = 2.0L * pi * s.freqHz / s.fs;
    const Real w2 = w * w, p = 2 * w / s.qPoles, z = 2 * w / s.qZeros;
    // The reference remembers past inputs and outputs themselves, not values already scaled by a
    // coefficient. A filter that stored scaled values would drift from it once the gain moves.
    Real x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int n = 0; n < 3000; ++n)
    {
        // The gain swings smoothly between 0.05 and 1, starting at 1.
        const float g = 0.05f + 0.95f * static_cast<float> (0.5 + 0.5 * std::cos (n * 0.01));
        shelf->gain = g;
        const float x = noise (rng);
        const float y = shelf->process ({ x, -x }).left;

        const Real r = std::sqrt (static_cast<Real> (g)) * z;
        // This frame's gain also weights the two older inputs; the denominator stays fixed
        // throughout.
        const Real want = ((w2 + 4 * g + r) * x + 2 * (w2 - 4 * g) * x1 + (w2 + 4 * g - r) * x2 - (2 * w2 - 8) * y1 - (w2 - p + 4) * y2)
                          / (w2 + p + 4);
        // The older value has to be moved before the newer one is overwritten.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = want;
        ASSERT_NEAR (y, static_cast<double> (want), 1e-5) << "frame " << n;
    }
}

TEST (ShelfFixedPoles, FirstFrameReplacesTheBandIdentity)
{
    auto shelf = makeShelf ({ 48000, 2000, 1.0f, 0.707f, 0.707f });
    // Until the first frame the numerator is the band's own design (a 0 dB bell at 1000 Hz);
    // update has already written the shelf's denominator.
    const auto before = shelf->band.coefficients;
    const auto bell = Biquad::designBiquad (Biquad::Bell, 48000, 1000, 0.707f, 1.0f);
    EXPECT_EQ (before.b0, bell.b0);
    EXPECT_EQ (before.b1, bell.b1);
    EXPECT_EQ (before.b2, bell.b2);
    EXPECT_NEAR (before.a1, 2.0 * shelf->wSquared - 8.0, 1e-12);
    // With unit gain and equal qualities the shelf passes its input through, but only if the
    // numerator is replaced before this frame is filtered. The bell's numerator over the shelf's
    // denominator would not give 1.
    const auto y = shelf->process ({ 1.0f, 1.0f });
    EXPECT_FLOAT_EQ (y.left, 1.0f);
    EXPECT_NE (shelf->band.coefficients.b0, bell.b0);
    for (int n = 0; n < 20; ++n)
        EXPECT_NEAR (shelf->process ({ 0.0f, 0.0f }).left, 0.0f, 1e-6) << n;
}

TEST (ShelfFixedPoles, PrepareAgainKeepsTheFilterMemory)
{
    const Settings s { 48000, 2000, 0.2f, 0.707f, 0.707f };
    auto kept = makeShelf (s);
    auto reference = makeShelf (s);
    for (int n = 0; n < 300; ++n)
    {
        const Stereo<float> x { std::sin (n * 0.3f), std::cos (n * 0.7f) };
        kept->process (x);
        reference->process (x);
    }
    // Only one of two identically driven shelves is prepared again. At gain 0.2 the output depends
    // on earlier frames, so cleared memory would make the pair diverge at once.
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

TEST (ShelfFixedPoles, CopyFiltersWithItsOwnCoefficients)
{
    auto original = makeShelf ({ 48000, 3000, 0.3f, 0.707f, 0.707f });
    original->process ({ 1.0f, 0.0f });
    ShelfFixedPoles copy = *original;
    // Copying the pointers as they are would leave the copy reading the original's coefficients;
    // they must point into the copy itself.
    EXPECT_EQ (copy.band.coefficientsLeft, &copy.band.coefficients);
    EXPECT_EQ (copy.band.coefficientsRight, &copy.band.coefficients);

    const auto expected = original->process ({ 0.5f, 0.5f });
    // The original is destroyed before the copy runs, so the copy must not rely on it. The
    // expected frame is taken first, from the same memory the copy was given.
    original.reset();
    const auto y = copy.process ({ 0.5f, 0.5f });
    EXPECT_EQ (y.left, expected.left);
    EXPECT_EQ (y.right, expected.right);
}

// At 1536000 Hz a 200 Hz shelf has 4 w^2 of about 2.7e-6 beside terms of 8: in float its DC
// gain would be off by tens of percent.
TEST (ShelfFixedPoles, StaysOnDesignAtTheHighestRate)
{
    const Settings s { 1536000, 200, 0.1f, 0.6f, 0.6f };
    auto shelf = makeShelf (s);
    std::mt19937 rng (13);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    bool finite = true;
    // Three seconds of noise; the flag gathers the result so that one assertion after the loop
    // covers all frames.
    for (long n = 0; n < 3 * 1536000L; ++n)
    {
        const auto y = shelf->process ({ noise (rng), noise (rng) });
        finite = finite && std::isfinite (y.left) && std::isfinite (y.right);
    }
    ASSERT_TRUE (finite);

    float y = 0;
    // These 200000 frames are about 26 periods of 200 Hz, enough for the noise left in the memory
    // to die away before the constant level is read.
    for (long n = 0; n < 200000; ++n)
        y = shelf->process ({ 1.0f, 1.0f }).left;
    EXPECT_NEAR (y, 1.0f, 1e-3) << "DC gain";
    EXPECT_NEAR (static_cast<double> (cosineAmplitude (*shelf, s.fs / 2, s.fs, 0.01L)), 0.1, 1e-4) << "gain at half the rate";
    EXPECT_NEAR (static_cast<double> (cosineAmplitude (*shelf, 50, s.fs, 0.05L)), static_cast<double> (prototypeMagnitude (s, 50)), 1e-3);
}
