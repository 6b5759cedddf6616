// Dynamic high shelves: unity gain at DC, a linear gain g at half the rate that the owner may
// change every frame. Analogue prototype with separate pole and zero qualities, mapped by the
// bilinear transform without prewarping (w = 2 pi f / fs is used as is).
#pragma once

#include "Biquad.h"
#include "Component.h"
#include "Math.h"

namespace Orvo::DynamicFilter
{

// The shelf's six coefficients live in the band's own set (both band pointers point at it).
// update computes w^2, 2w/qPoles and 2w/qZeros and the half of the coefficients that does
// not depend on g; process computes the half that does, then filters, dividing by a0.
// The coefficients are formed in double: at high rates the sums that set the DC gain
// (4 w^2) are far smaller than the terms, below float resolution.
struct ShelfBase : ComponentBase<Stereo<float>>
{
    Biquad::EqBand6Stereo band;
    float freqHz = 2000.0f;
    float gain = 1.0f; // g, written by the owner per frame
    float qPoles = 0.707f;
    float qZeros = 0.707f;
    float wSquared = 0.0f;
    float twoWByQPoles = 0.0f;
    float twoWByQZeros = 0.0f;

    Stereo<float> process (const Stereo<float>& x) override
    {
        computeGainCoefficients();
        return band.process (x);
    }

    void update() override
    {
        const float w = freqHz * 6.2831855f / sampleRate;
        wSquared = w * w;
        twoWByQPoles = 2.0f * w / qPoles;
        twoWByQZeros = 2.0f * w / qZeros;
        computeStaticCoefficients();
    }

    // The filter memory is kept; the band's own (identity) design stands until the first frame.
    void prepare (float fs) override
    {
        sampleRate = fs;
        band.prepare (fs);
        update();
    }

    virtual void computeStaticCoefficients() = 0;
    virtual void computeGainCoefficients() = 0;

protected:
    ShelfBase() = default;
    ShelfBase (const ShelfBase&) = default;
    ShelfBase& operator= (const ShelfBase&) = default;
    ~ShelfBase() = default;
};

// The bilinear image (s = 2 (1 - z^-1) / (1 + z^-1), T = 1) of (k/4) s^2 + (x/2) s + w^2, times
// (1 + z^-1)^2: the coefficients of 1, z^-1 and z^-2.
struct Quadratic
{
    double c0, c1, c2;
};

inline Quadratic bilinearQuadratic (double w2, double x, double k) { return { w2 + x + k, 2.0 * (w2 - k), w2 - x + k }; }

// The per-frame step of a final shelf: its gain coefficients, called through its own type
// so that the call resolves statically, then the band.
template <typename Shelf>
struct FinalShelf : ShelfBase
{
    Stereo<float> process (const Stereo<float>& x) override
    {
        static_cast<Shelf&> (*this).computeGainCoefficients();
        return band.process (x);
    }

protected:
    FinalShelf() = default;
    FinalShelf (const FinalShelf&) = default;
    FinalShelf& operator= (const FinalShelf&) = default;
    ~FinalShelf() = default;
};

// Poles fixed at w with qPoles; the zeros follow g:
// H(s) = (g s^2 + sqrt(g) (w / qZeros) s + w^2) / (s^2 + (w / qPoles) s + w^2).
struct ShelfFixedPoles final : FinalShelf<ShelfFixedPoles>
{
    void computeStaticCoefficients() override
    {
        auto& c = band.coefficients;
        const auto d = bilinearQuadratic (wSquared, twoWByQPoles, 4.0);
        c.a0 = d.c0;
        c.a1 = d.c1;
        c.a2 = d.c2;
    }

    void computeGainCoefficients() override
    {
        auto& c = band.coefficients;
        const double w2 = wSquared;
        const double g = gain;
        const double r = static_cast<double> (Math::sqrt (gain)) * static_cast<double> (twoWByQZeros);
        c.b0 = w2 + 4.0 * g + r;
        c.b1 = 2.0 * (w2 - 4.0 * g);
        c.b2 = w2 + 4.0 * g - r;
    }
};

} // namespace Orvo::DynamicFilter
