// What the adaptive de-esser's detector settles to, worked out from its formulas: the ratio of
// its high band to its low band for a tone, and the gain a steady ratio gives at threshold
// 0 dB with a 3 dB knee and ratio 20. Plain C++.
#pragma once

#include <cmath>

namespace OrvoTest
{
// Gain computer slope for ratio 20: (1/sqrt2 - m^5) (1 - 1/ratio), m = 1/sqrt2 - (ratio - 3) / 18.
inline double deEssSlope()
{
    const double m = 0.70710677 - 17.0 / 18.0;
    return (0.70710677 - std::pow (m, 5.0)) * (1.0 - 1.0 / 20.0);
}

// The settled gain for a steady high / low ratio v: 1 below 10^(-3/20), 1 / (1 + slope / 10^(3/20))
// up to 1, 1 / (1 + slope v) above.
inline double deEssSettledGain (double v)
{
    const double knee = std::pow (10.0, 3.0 / 20.0);
    if (v < 1.0 / knee)
        return 1.0;
    if (v < 1.0)
        return 1.0 / (1.0 + deEssSlope() / knee);
    return 1.0 / (1.0 + deEssSlope() * v);
}

// The cookbook high-pass and low-pass of one frequency and quality share their denominator,
// and their numerators differ by the factor -cot^2 (w0 / 2) (1 - 1/z)^2 / (1 + 1/z)^2: for a
// tone at hz the high band is the low band times -(tan (pi hz / fs) / tan (pi f0 / fs))^2,
// sample by sample, so both peak levels stand in exactly that ratio.
inline double bandRatio (double hz, double f0, double fs)
{
    const double pi = 3.141592653589793;
    const double r = std::tan (pi * hz / fs) / std::tan (pi * f0 / fs);
    return r * r;
}
} // namespace OrvoTest
