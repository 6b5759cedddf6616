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
struct ShelfFixedZeros final : FinalShelf<ShelfFixedZeros>
{
    void computeStaticCoefficients() override
    {
        auto& c = band.coefficients;
        const auto n = bilinearQuadratic (wSquared, twoWByQZeros, 4.0);
        c.b0 = n.c0;
        c.b1 = n.c1;
        c.b2 = n.c2;
    }

    void computeGainCoefficients() override
    {
        auto& c = band.coefficients;
        const double inverse = 1.0 / static_cast<double> (gain);
        const double r = Math::sqrt (inverse) * static_cast<double> (twoWByQPoles);
        const auto d = bilinearQuadratic (wSquared, r, 4.0 * inverse);
        c.a0 = d.c0;
        c.a1 = d.c1;
        c.a2 = d.c2;
    }
};

} // namespace Orvo::DynamicFilter
