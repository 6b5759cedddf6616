// Transform toolkit and the frequency-sampling design of the oversampler's low-pass.
// Single-precision complex arithmetic throughout; everything here allocates and runs only
// when the oversampler is prepared at a new base rate, never on the audio path.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace Orvo
{

using Complex = std::complex<float>;

// i with its log2(n) low bits reversed; n is a power of two.
inline std::size_t bitReverse (std::size_t i, std::size_t n)
{
    std::size_t r = 0;
    for (std::size_t bit = 1; bit < n; bit <<= 1)
    {
        r = (r << 1) | (i & 1);
        i >>= 1;
    }
    return r;
}

// In-place forward DFT, X[k] = sum x[j] e^(-2 pi i jk/n), iterative decimation in time;
// n is a power of two.
inline void fftRadix2 (Complex* x, std::size_t n)
{
    if (n <= 1)
        return;

    std::vector<Complex> w (n / 2);
    for (std::size_t i = 0; i < n / 2; ++i)
    {
        const auto fi = static_cast<float> (i);
        const auto fn = static_cast<float> (n);
        w[i] = std::exp (Complex (-0.0f * fi / fn, -6.2831855f * fi / fn));
    }

    for (std::size_t i = 0; i < n; ++i)
        if (const auto r = bitReverse (i, n); i < r)
            std::swap (x[i], x[r]);

    for (std::size_t s = 2; s <= n; s <<= 1)
    {
        const auto stride = n / s;
        for (std::size_t b = 0; b < n; b += s)
            for (std::size_t j = 0; j < s / 2; ++j)
            {
                const auto t = x[b + j + s / 2] * w[j * stride];
                x[b + j + s / 2] = x[b + j] - t;
                x[b + j] = x[b + j] + t;
            }
    }
}

// Bluestein's chirp-z transform: y[k] = sum_{j<n} x[j] A^-j W^(jk) for k < m.
// x and y may be the same array.
inline void chirpZTransform (const Complex* x, std::size_t n, Complex* y, std::size_t m, Complex W, Complex A)
{
    if (n == 0 || m == 0)
    {
        std::fill (y, y + m, Complex {});
        return;
    }

    const auto span = n + m - 1;
    std::size_t l = 1;
    while (l < span)
        l <<= 1;

    const auto halfSquare = [] (long long j)
    { return static_cast<float> (j * j) / 2.0f; };

    std::vector<Complex> a (l), b (l);
    for (std::size_t j = 0; j < n; ++j)
        a[j] = x[j] * std::pow (W, Complex (halfSquare (static_cast<long long> (j)), 0.0f))
               / std::pow (A, static_cast<float> (j));

    for (std::size_t k = 0; k < span; ++k)
    {
        const auto d = static_cast<long long> (k) - static_cast<long long> (n) + 1;
        b[k] = std::pow (W, Complex (-halfSquare (d), 0.0f));
    }

    fftRadix2 (a.data(), l);
    fftRadix2 (b.data(), l);
    for (std::size_t k = 0; k < l; ++k)
        a[k] *= b[k];
    fftRadix2 (a.data(), l);

    // A second forward transform, scaled and index-reversed, is the inverse transform.
    const auto fl = static_cast<float> (l);
    for (auto& v : a)
        v /= fl;
    std::reverse (a.begin() + 1, a.end());

    for (std::size_t k = 0; k < m; ++k)
        y[k] = std::pow (W, Complex (halfSquare (static_cast<long long> (k)), 0.0f)) * a[n - 1 + k];
}

// In-place forward DFT of any length: radix-2 for powers of two, chirp-z otherwise.
inline void fft (Complex* x, std::size_t n)
{
    if (n == 0)
        return;

    if ((n & (n - 1)) == 0)
    {
        fftRadix2 (x, n);
        return;
    }

    const auto W = std::exp (Complex (-0.0f, -6.2831855f) / static_cast<float> (n));
    chirpZTransform (x, n, x, n, W, Complex (1.0f, 0.0f));
}

// Forward DFT of a real sequence.
inline std::vector<Complex> realDft (const std::vector<float>& r)
{
    std::vector<Complex> x (r.begin(), r.end());
    fft (x.data(), x.size());
    return x;
}

// w[i] = c0 + c1 cos(2 pi i/n), cosine in double precision; {1} for n = 1.
inline std::vector<float> cosineSumWindow (std::size_t n, float c0, float c1)
{
    if (n == 1)
        return { 1.0f };

    std::vector<float> w (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto c = std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (n));
        w[i] = c0 + c1 * static_cast<float> (c);
    }
    return w;
}

// Periodic Hann window 0.5 - 0.5 cos(2 pi i/n).
inline std::vector<float> hannWindow (std::size_t n) { return cosineSumWindow (n, 0.5f, -0.5f); }

// 1 on the bins below the cutoff and on their mirror images above rate - cutoff, 0 between.
// Both edges round upward and are clamped to the array, so any rate gives a valid mask.
inline std::vector<float> brickWallMagnitude (float cutoffHz, std::size_t n, float rateHz)
{
    const auto fn = static_cast<float> (n);
    const auto binWidth = rateHz / fn;
    const auto clampEdge = [fn] (float e)
    { return static_cast<std::size_t> (std::fmin (std::fmax (e, 0.0f), fn)); };
    const auto e1 = clampEdge (std::ceil (cutoffHz / binWidth));
    const auto e2 = clampEdge (std::ceil ((rateHz - cutoffHz) / binWidth));

    std::vector<float> m (n, 0.0f);
    for (std::size_t k = 0; k < n; ++k)
        if (k < e1 || k >= e2)
            m[k] = 1.0f;
    return m;
}

// Linear-phase low-pass of n taps by frequency sampling: the brick-wall mask transformed,
// its real part centred on tap n/2 and shaped by the periodic Hann window. Tap 0 is 0;
// up to the single-precision transform's rounding (a few 1e-5 at n = 192) the taps are
// symmetric about n/2 and sum to 1.
//
// The window spreads each bin over its neighbours, so the gain at DC is 1 only with bins 1
// and n - 1 in the pass band: a cutoff below 1.5 bins (a base rate past about 540 kHz at 2x)
// is raised to that, where the mask of bin 0 alone would give 0.5, -6 dB per filter.
inline std::vector<float> designOversamplingFir (float cutoffHz, std::size_t n, float rateHz)
{
    const auto lowestCutoff = n >= 3 ? 1.5f * rateHz / static_cast<float> (n) : 0.0f;
    const auto spectrum = realDft (brickWallMagnitude (std::max (cutoffHz, lowestCutoff), n, rateHz));
    const auto window = hannWindow (n);
    const auto fn = static_cast<float> (n);

    std::vector<float> taps (n);
    for (std::size_t j = 0; j < n; ++j)
        taps[j] = spectrum[(j + n / 2) % n].real() / fn * window[j];
    return taps;
}

} // namespace Orvo
