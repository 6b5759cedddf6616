// The backward-difference one-pole sections, w = 2 pi fc / fs: the high-pass
// a (1 - z^-1) / (1 - a z^-1) with a = 1 / (w + 1), the low-pass a / (1 - (1 - a) z^-1) with
// a = w / (w + 1). Plain C++.
#pragma once

#include <complex>

namespace OrvoTest
{
inline double onePoleHighPassCoefficient (double fc, double fs)
{
    const double w = 2.0 * 3.141592653589793 * fc / fs;
    return 1.0 / (w + 1.0);
}

inline double onePoleLowPassCoefficient (double fc, double fs)
{
    const double w = 2.0 * 3.141592653589793 * fc / fs;
    return w / (w + 1.0);
}

// The sections' responses at hz.
inline std::complex<double> onePoleHighPassResponse (double fc, double hz, double fs)
{
    const double a = onePoleHighPassCoefficient (fc, fs);
    const auto z1 = std::polar (1.0, -2.0 * 3.141592653589793 * hz / fs);
    return a * (1.0 - z1) / (1.0 - a * z1);
}

inline std::complex<double> onePoleLowPassResponse (double fc, double hz, double fs)
{
    const double a = onePoleLowPassCoefficient (fc, fs);
    const auto z1 = std::polar (1.0, -2.0 * 3.141592653589793 * hz / fs);
    return a / (1.0 - (1.0 - a) * z1);
}
} // namespace OrvoTest
