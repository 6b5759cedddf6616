// Test signals as plain sample vectors, and what tests read back from them: the amplitude
// of one component, what is left besides it. Plain C++, usable from every test.
#pragma once

#include "support/Response.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace OrvoTest
{
inline double db (double gain) { return 20.0 * std::log10 (gain); }
inline double gainOfDb (double decibels) { return std::pow (10.0, decibels / 20.0); }

// amplitude * sin (2 pi hz (n + offset) / fs), the unit sine rounded to float first.
inline std::vector<float> sine (size_t frames, float amplitude, double hz, double fs, size_t offset = 0)
{
    const double pi = static_cast<double> (piLong);
    std::vector<float> v (frames);
    for (size_t n = 0; n < frames; ++n)
        v[n] = amplitude * static_cast<float> (std::sin (2.0 * pi * hz * static_cast<double> (n + offset) / fs));
    return v;
}

// Uniform noise in [-peak, peak) from a linear congruential generator, drawn left then right
// per frame: the same samples for a seed with every standard library.
inline std::pair<std::vector<float>, std::vector<float>> lcgNoise (size_t frames, std::uint32_t seed, float peak)
{
    std::pair<std::vector<float>, std::vector<float>> s { std::vector<float> (frames), std::vector<float> (frames) };
    std::uint32_t state = seed;
    auto next = [&state, peak]
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / 16777216.0f * (2.0f * peak) - peak;
    };
    for (size_t n = 0; n < frames; ++n)
    {
        s.first[n] = next();
        s.second[n] = next();
    }
    return s;
}

// A tone with a whole period of `period` frames: its peaks repeat exactly every period.
inline std::vector<float> periodSine (size_t frames, float amplitude, int period)
{
    const double pi = 3.141592653589793;
    std::vector<float> v (frames);
    for (size_t n = 0; n < frames; ++n)
        v[n] = amplitude * static_cast<float> (std::sin (2.0 * pi * static_cast<double> (n % static_cast<size_t> (period)) / period));
    return v;
}

// amplitude * sin (2 pi hz n / fs) worked out in double and rounded to float once.
inline std::vector<float> preciseSine (size_t frames, double amplitude, double hz, double fs)
{
    const double pi = static_cast<double> (piLong);
    std::vector<float> v (frames);
    for (size_t n = 0; n < frames; ++n)
        v[n] = static_cast<float> (amplitude * std::sin (2.0 * pi * hz * static_cast<double> (n) / fs));
    return v;
}

inline std::vector<float> sum (std::vector<float> a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

inline std::vector<float> concat (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Largest magnitude in v[from, min (to, size)).
inline float peakOf (const std::vector<float>& v, size_t from = 0, size_t to = std::numeric_limits<size_t>::max())
{
    float m = 0.0f;
    for (size_t i = from; i < std::min (to, v.size()); ++i)
        m = std::max (m, std::fabs (v[i]));
    return m;
}

// Complex amplitude of the component at hz in v[from, from + count), count spanning whole
// periods: 2 / count times the correlation with e^(-j 2 pi hz n / fs).
inline std::complex<double> componentAt (const std::vector<float>& v, double hz, double fs, size_t from, size_t count)
{
    const double pi = static_cast<double> (piLong);
    std::complex<double> acc = 0.0;
    for (size_t n = from; n < from + count; ++n)
        acc += static_cast<double> (v[n]) * std::polar (1.0, -2.0 * pi * hz * static_cast<double> (n) / fs);
    return 2.0 * acc / static_cast<double> (count);
}

// Amplitude of the component at hz in v[from, from + count), over whole periods; a component
// at 0 Hz or at fs/2 is read as it stands when dcAndNyquistAsIs (twice its size otherwise).
inline double amplitudeAt (const std::vector<float>& v, size_t from, size_t count, double hz, double fs, bool dcAndNyquistAsIs = false)
{
    const double pi = static_cast<double> (piLong);
    std::complex<double> acc = 0.0;
    for (size_t n = from; n < from + count; ++n)
        acc += static_cast<double> (v[n]) * std::polar (1.0, -2.0 * pi * hz * static_cast<double> (n) / fs);
    const double scale = dcAndNyquistAsIs && (hz == 0.0 || 2.0 * hz == fs) ? 1.0 : 2.0;
    return scale * std::abs (acc) / static_cast<double> (count);
}

// RMS of what is left of y after the component at hz is removed, over the component's RMS.
inline double distortion (const std::vector<float>& y, double hz, double fs, size_t from, size_t count)
{
    const double pi = static_cast<double> (piLong);
    const auto c = componentAt (y, hz, fs, from, count);
    double residual = 0.0;
    for (size_t n = from; n < from + count; ++n)
    {
        const double fit = std::real (c * std::polar (1.0, 2.0 * pi * hz * static_cast<double> (n) / fs));
        residual += (y[n] - fit) * (y[n] - fit);
    }
    return std::sqrt (residual / static_cast<double> (count)) / (std::abs (c) / std::sqrt (2.0));
}
} // namespace OrvoTest
