// Dynamic high shelf with fixed zeros and poles that follow the gain g.
#pragma once

#include "dsp/DynamicFilter.h"
#include "dsp/Math.h"

namespace Orvo::DynamicFilter
{

// Zeros fixed at w with qZeros; the poles move to w sqrt(g) with qPoles:
// H(s) = (s^2 + (w / qZeros) s + w^2) / (s^2 / g + (w / (qPoles sqrt(g))) s + w^2).
// Gain 1 at DC (both sums are 4 w^2) and g at half the rate (16 against 16 / g); for g < 1
// the transition runs from w sqrt(g) up to w. update writes the numerator, every frame the
// denominator. Like ShelfFixedPoles the coefficients are formed in double. g must be finite
// and above 0.
struct ShelfFixedZeros final : ShelfBase
{
    // The base's step, restated so that the call resolves statically in this final class.
    Stereo<float> process (const Stereo<float>& x) override
    {
        computeGainCoefficients();
        return band.process (x);
    }

    void computeStaticCoefficients() override
    {
        auto& c = band.coefficients;
        const double w2 = wSquared;
        const double z = twoWByQZeros;
        c.b0 = w2 + z + 4.0;
        c.b1 = 2.0 * (w2 - 4.0);
        c.b2 = w2 - z + 4.0;
    }

    void computeGainCoefficients() override
    {
        auto& c = band.coefficients;
        const double w2 = wSquared;
        const double inverse = 1.0 / static_cast<double> (gain);
        const double r = Math::sqrt (inverse) * static_cast<double> (twoWByQPoles);
        const double fourByG = 4.0 * inverse;
        c.a0 = r + w2 + fourByG;
        c.a1 = 2.0 * (w2 - fourByG);
        c.a2 = w2 - r + fourByG;
    }
};

} // namespace Orvo::DynamicFilter
