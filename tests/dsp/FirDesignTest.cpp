#include "framework/FirDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using Orvo::Complex;

namespace
{

using CD = std::complex<double>;

constexpr double twoPi = 2.0 * std::numbers::pi;

std::vector<Complex> randomSignal (std::size_t n, unsigned seed)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<Complex> x (n);
    for (auto& v : x)
        v = { u (gen), u (gen) };
    return x;
}

// X[k] = sum x[j] e^(-2 pi i jk/n), in double precision.
std::vector<CD> directDft (const std::vector<Complex>& x)
{
    const auto n = x.size();
    std::vector<CD> X (n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
            X[k] += CD (x[j]) * std::polar (1.0, -twoPi * static_cast<double> (j * k % n) / static_cast<double> (n));
    return X;
}

double maxError (const std::vector<Complex>& got, const std::vector<CD>& want)
{
    double e = 0.0;
    for (std::size_t k = 0; k < want.size(); ++k)
        e = std::max (e, std::abs (CD (got[k]) - want[k]));
    return e;
}

double sumMagnitude (const std::vector<Complex>& x)
{
    double s = 0.0;
    for (auto v : x)
        s += std::abs (CD (v));
    return s;
}

// The chirp-z path raises W to powers up to about n^2/2 in single precision: its phases
// reach ~pi n radians, so each term carries a relative error of a few 1e-5 at these sizes.
constexpr double chirpRelativeError = 1e-4;

// Even part of the mask: the real part of its DFT is the DFT of this.
std::vector<double> evenPart (const std::vector<float>& m)
{
    const auto n = m.size();
    std::vector<double> e (n);
    for (std::size_t k = 0; k < n; ++k)
        e[k] = 0.5 * (m[k] + m[(n - k) % n]);
    return e;
}

// The design in double precision: h = Re(DFT(mask)) / n, rotated by n/2, Hann-windowed.
std::vector<double> exactDesign (float cutoff, std::size_t n, float rate)
{
    const auto m = Orvo::brickWallMagnitude (cutoff, n, rate);
    std::vector<double> taps (n);
    for (std::size_t j = 0; j < n; ++j)
    {
        const auto src = (j + n / 2) % n;
        double h = 0.0;
        for (std::size_t k = 0; k < n; ++k)
            h += m[k] * std::cos (twoPi * static_cast<double> (src * k % n) / static_cast<double> (n));
        taps[j] = h / static_cast<double> (n) * (0.5 - 0.5 * std::cos (twoPi * static_cast<double> (j) / static_cast<double> (n)));
    }
    return taps;
}

double gainAt (const std::vector<float>& taps, double freq, double rate)
{
    CD s;
    for (std::size_t n = 0; n < taps.size(); ++n)
        s += static_cast<double> (taps[n]) * std::polar (1.0, -twoPi * freq * static_cast<double> (n) / rate);
    return std::abs (s);
}

} // namespace

TEST (FirDesign, BitReverse)
{
    struct Case
    {
        std::size_t i, n, want;
    };
    for (const auto c : { Case { 1, 8, 4 }, Case { 3, 8, 6 }, Case { 5, 16, 10 }, Case { 0, 8, 0 }, Case { 7, 8, 7 },
                          Case { 1, 2, 1 }, Case { 0, 1, 0 }, Case { 1, 512, 256 }, Case { 6, 512, 192 } })
        EXPECT_EQ (Orvo::bitReverse (c.i, c.n), c.want) << c.i << " of " << c.n;
}

TEST (FirDesign, Radix2ImpulseAndConstant)
{
    std::vector<Complex> impulse (8);
    impulse[0] = 1.0f;
    Orvo::fftRadix2 (impulse.data(), 8);
    for (auto v : impulse)
        EXPECT_EQ (v, Complex (1.0f, 0.0f));

    std::vector<Complex> constant (8, Complex (1.0f, 0.0f));
    Orvo::fftRadix2 (constant.data(), 8);
    EXPECT_NEAR (constant[0].real(), 8.0f, 1e-6f);
    EXPECT_NEAR (constant[0].imag(), 0.0f, 1e-6f);
    for (std::size_t k = 1; k < 8; ++k)
        EXPECT_NEAR (std::abs (constant[k]), 0.0f, 1e-6f) << k;

    std::vector<Complex> one { Complex (0.25f, -2.0f) };
    Orvo::fftRadix2 (one.data(), 1);
    EXPECT_EQ (one[0], Complex (0.25f, -2.0f));
}

TEST (FirDesign, FftMatchesDirectDft)
{
    // Powers of two take the radix-2 path, the oversampler's lengths the chirp-z path.
    struct Case
    {
        std::size_t n;
        double relative;
    };
    for (const auto c : { Case { 2, 1e-6 }, Case { 64, 1e-6 }, Case { 512, 1e-6 },
                          Case { 3, chirpRelativeError }, Case { 48, chirpRelativeError },
                          Case { 96, chirpRelativeError }, Case { 192, chirpRelativeError } })
    {
        const auto x = randomSignal (c.n, static_cast<unsigned> (c.n));
        auto y = x;
        Orvo::fft (y.data(), y.size());
        EXPECT_LE (maxError (y, directDft (x)), c.relative * sumMagnitude (x)) << "n = " << c.n;
    }

    std::vector<Complex> empty;
    Orvo::fft (empty.data(), 0);
    EXPECT_TRUE (empty.empty());
}

TEST (FirDesign, ChirpZMatchesDirectSum)
{
    // y[k] = sum_{j<n} x[j] A^-j W^(jk), off the unit circle and with m != n.
    struct Case
    {
        std::size_t n, m;
        Complex W, A;
    };
    const auto onCircle = std::exp (Complex (0.0f, -0.3f));
    const Case cases[] = {
        { 20, 7, onCircle, Complex (1.0f, 0.0f) },
        { 9, 30, std::polar (0.98f, -0.2f), std::polar (1.02f, 0.7f) },
        { 48, 48, std::exp (Complex (-0.0f, -6.2831855f) / 48.0f), Complex (1.0f, 0.0f) },
    };
    for (const auto& c : cases)
    {
        const auto x = randomSignal (c.n, static_cast<unsigned> (c.n + c.m));
        std::vector<Complex> y (c.m);
        Orvo::chirpZTransform (x.data(), c.n, y.data(), c.m, c.W, c.A);

        std::vector<CD> want (c.m);
        double bound = 0.0;
        for (std::size_t k = 0; k < c.m; ++k)
            for (std::size_t j = 0; j < c.n; ++j)
            {
                const auto term = CD (x[j]) * std::pow (CD (c.A), -static_cast<double> (j))
                                  * std::pow (CD (c.W), static_cast<double> (j * k));
                want[k] += term;
                bound = std::max (bound, std::abs (term));
            }
        EXPECT_LE (maxError (y, want), chirpRelativeError * bound * static_cast<double> (c.n)) << c.n << " to " << c.m;
    }

    // In place, input and output the same array.
    auto x = randomSignal (48, 5);
    const auto want = directDft (x);
    Orvo::chirpZTransform (x.data(), 48, x.data(), 48, std::exp (Complex (-0.0f, -6.2831855f) / 48.0f), Complex (1.0f, 0.0f));
    EXPECT_LE (maxError (x, want), chirpRelativeError * sumMagnitude (randomSignal (48, 5)));
}

TEST (FirDesign, RealDftOfRealInput)
{
    for (std::size_t n : { 16, 48, 192 })
    {
        std::vector<float> r (n);
        std::vector<Complex> asComplex (n);
        std::mt19937 gen (static_cast<unsigned> (n));
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        for (std::size_t j = 0; j < n; ++j)
            asComplex[j] = r[j] = u (gen);

        const auto X = Orvo::realDft (r);
        ASSERT_EQ (X.size(), n);
        EXPECT_LE (maxError (X, directDft (asComplex)), chirpRelativeError * sumMagnitude (asComplex)) << n;
    }
}

TEST (FirDesign, Windows)
{
    const auto hann4 = Orvo::hannWindow (4);
    ASSERT_EQ (hann4.size(), 4u);
    EXPECT_EQ (hann4[0], 0.0f);
    EXPECT_EQ (hann4[1], 0.5f);
    EXPECT_EQ (hann4[2], 1.0f);
    EXPECT_EQ (hann4[3], 0.5f);

    EXPECT_EQ (Orvo::hannWindow (1), std::vector<float> { 1.0f });
    EXPECT_EQ (Orvo::cosineSumWindow (1, 0.54f, -0.46f), std::vector<float> { 1.0f });

    // Any two-term cosine sum, periodic: w[i] = c0 + c1 cos(2 pi i/n).
    const auto hamming = Orvo::cosineSumWindow (10, 0.54f, -0.46f);
    ASSERT_EQ (hamming.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_NEAR (hamming[i], 0.54 - 0.46 * std::cos (twoPi * static_cast<double> (i) / 10.0), 1e-7) << i;
}

TEST (FirDesign, BrickWallEdges)
{
    struct Case
    {
        float rate;
        std::size_t firstStop, firstPassAgain;
    };
    // 96000 / 48 = 2000 Hz bins: 22000 / 2000 = 11 and 74000 / 2000 = 37.
    // 88200 / 48 = 1837.5 Hz bins: ceil(11.97) = 12 and ceil(36.03) = 37.
    // 2 Hz and 1 Hz: both edges clamped (e1 beyond n, e2 below 0), all pass.
    for (const auto c : { Case { 96000.0f, 11, 37 }, Case { 88200.0f, 12, 37 }, Case { 2.0f, 48, 48 }, Case { 1.0f, 48, 48 } })
    {
        const auto m = Orvo::brickWallMagnitude (22000.0f, 48, c.rate);
        ASSERT_EQ (m.size(), 48u);
        for (std::size_t k = 0; k < 48; ++k)
            EXPECT_EQ (m[k], (k < c.firstStop || k >= c.firstPassAgain) ? 1.0f : 0.0f) << "rate " << c.rate << " bin " << k;
    }
}

TEST (FirDesign, OversamplingFirFigures)
{
    // The oversampler's designs: N = 24 F at F times 48 kHz and 44.1 kHz, and the 1 Hz placeholder.
    struct Case
    {
        std::size_t n;
        float rate;
    };
    for (const auto c : { Case { 48, 96000.0f }, Case { 96, 192000.0f }, Case { 192, 384000.0f },
                          Case { 48, 88200.0f }, Case { 192, 352800.0f }, Case { 96, 4.0f } })
    {
        SCOPED_TRACE (testing::Message() << "n = " << c.n << " at " << c.rate);
        const auto taps = Orvo::designOversamplingFir (22000.0f, c.n, c.rate);
        ASSERT_EQ (taps.size(), c.n);

        // Float rounding of the chirp powers grows with n (see chirpRelativeError).
        const auto tol = 1e-6 * static_cast<double> (c.n);
        const auto exact = exactDesign (22000.0f, c.n, c.rate);
        const auto half = c.n / 2;

        EXPECT_EQ (taps[0], 0.0f);
        double sum = 0.0;
        for (std::size_t j = 0; j < c.n; ++j)
        {
            EXPECT_NEAR (taps[j], exact[j], tol) << j;
            EXPECT_LE (std::abs (taps[j]), taps[half]) << j;
            sum += taps[j];
        }
        for (std::size_t d = 1; d < half; ++d)
            EXPECT_NEAR (taps[half + d], taps[half - d], tol) << d;
        EXPECT_NEAR (sum, 1.0, tol);

        // At bin k the windowed response is 0.5 E[k] + 0.25 (E[k - 1] + E[k + 1]), E the
        // mask's even part: the Hann window is a three-bin kernel in frequency.
        const auto even = evenPart (Orvo::brickWallMagnitude (22000.0f, c.n, c.rate));
        for (std::size_t k = 0; k <= half; ++k)
        {
            const auto want = 0.5 * even[k] + 0.25 * (even[(k + c.n - 1) % c.n] + even[(k + 1) % c.n]);
            EXPECT_NEAR (gainAt (taps, static_cast<double> (k) * c.rate / static_cast<double> (c.n), c.rate), want, tol) << "bin " << k;
        }
    }

    // N = 48 at 96 kHz: bins 0 ... 10 and 37 ... 47 pass, so E[11] = E[37] = 0.5:
    // 20 kHz (bin 10) 0.5 + 0.25 (1 + 0.5) = 0.875, 24 kHz (bin 12) 0.25 * 0.5 = 0.125,
    // 30 kHz (bin 15) exactly 0 in exact arithmetic, left with the taps' float error here.
    const auto taps = Orvo::designOversamplingFir (22000.0f, 48, 96000.0f);
    EXPECT_NEAR (gainAt (taps, 0.0, 96000.0), 1.0, 48e-6);
    EXPECT_NEAR (gainAt (taps, 20000.0, 96000.0), 0.875, 48e-6);
    EXPECT_NEAR (gainAt (taps, 24000.0, 96000.0), 0.125, 48e-6);
    EXPECT_LT (gainAt (taps, 30000.0, 96000.0), 48e-6);

    // The placeholder rate: an all-pass mask, a pure delay of n/2 taps.
    const auto delay = Orvo::designOversamplingFir (22000.0f, 192, 1.0f);
    for (std::size_t j = 0; j < 192; ++j)
        EXPECT_NEAR (delay[j], j == 96 ? 1.0f : 0.0f, 192e-6) << j;
}

// The oversampler's designs sum to 1 (unity gain at DC) at every base rate and factor: at
// high rates the 22-kHz cutoff falls below two bins, where bin 0 alone would give 0.5.
TEST (FirDesign, OversamplingFirHasUnityGainAtDcAtAnyRate)
{
    for (const std::size_t factor : { 2u, 4u, 8u })
        for (const float base : { 44100.0f, 48000.0f, 192000.0f, 384000.0f, 500000.0f, 550000.0f, 768000.0f, 1.0e6f, 4.0e6f })
        {
            const auto n = 24 * factor;
            const auto rate = static_cast<float> (factor) * base;
            const auto taps = Orvo::designOversamplingFir (22000.0f, n, rate);
            double sum = 0.0;
            for (const float t : taps)
                sum += t;
            EXPECT_NEAR (sum, 1.0, 1e-6 * static_cast<double> (n)) << factor << "x at " << base;
        }
}
