// Reference responses for the DSP tests: biquad coefficients and their response at a
// frequency, and steady-state gains measured by running a sine through a component.
// Plain C++, usable from the dsp tests and the plug-in tests alike.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <type_traits>
#include <vector>

namespace OrvoTest
{
inline constexpr long double piLong = 3.141592653589793238462643383279502884L;

template <typename Real>
struct BiquadCoefficients
{
    Real b0, b1, b2, a0, a1, a2;
};

// The cookbook section of a type numbered as Biquad::SectionType (0 bell, 1 high shelf,
// 2 low shelf, 3 notch, 4 high-pass, 5 low-pass, 6 all-pass, 7 band-pass), from A, c = cos w0,
// alpha = sin w0 / (2 q) and beta = 2 sqrt (A) alpha, which the caller rounds as it needs;
// any other type passes the signal.
template <typename Real>
BiquadCoefficients<Real> cookbookSection (int type, Real A, Real c, Real alpha, Real beta)
{
    switch (type)
    {
        case 0: return { 1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A };
        case 1:
            return { A * ((A + 1) + (A - 1) * c + beta), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - beta),
                     (A + 1) - (A - 1) * c + beta, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - beta };
        case 2:
            return { A * ((A + 1) - (A - 1) * c + beta), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - beta),
                     (A + 1) + (A - 1) * c + beta, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - beta };
        case 3: return { 1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha };
        case 4: return { (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha };
        case 5: return { (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha };
        case 6: return { 1 - alpha, -2 * c, 1 + alpha, 1 + alpha, -2 * c, 1 - alpha };
        case 7: return { alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha };
        default: return { 1, 0, 0, 1, 0, 0 };
    }
}

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2) at f for the rate fs.
template <typename Real>
std::complex<Real> biquadResponse (Real b0, Real b1, Real b2, Real a0, Real a1, Real a2, std::type_identity_t<Real> f,
                                   std::type_identity_t<Real> fs)
{
    const std::complex<Real> z1 = std::polar (Real (1), Real (-2) * static_cast<Real> (piLong) * f / fs);
    const auto z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
}

template <typename Real>
std::complex<Real> biquadResponse (const BiquadCoefficients<Real>& s, std::type_identity_t<Real> f, std::type_identity_t<Real> fs)
{
    return biquadResponse<Real> (s.b0, s.b1, s.b2, s.a0, s.a1, s.a2, f, fs);
}

template <typename Real>
Real biquadMagnitude (Real b0, Real b1, Real b2, Real a0, Real a1, Real a2, std::type_identity_t<Real> f, std::type_identity_t<Real> fs)
{
    return std::abs (biquadResponse<Real> (b0, b1, b2, a0, a1, a2, f, fs));
}

// |H| of a designed section's six coefficients (any struct with b0 ... a2), in long double.
template <typename Coefficients>
long double coefficientMagnitude (const Coefficients& c, long double f, long double fs)
{
    return biquadMagnitude<long double> (c.b0, c.b1, c.b2, c.a0, c.a1, c.a2, f, fs);
}

namespace detail
{
    template <typename Process>
    long double correlatedAmplitude (Process&& process, long double f, long double fs, long double settleSeconds, bool cosine)
    {
        using Real = long double;
        const auto settle = static_cast<long> (settleSeconds * fs);
        const auto period = fs / f;
        const auto length = static_cast<long> (std::round (std::max (1.0L, std::floor (0.05L * fs / period)) * period));
        Real s = 0, c = 0;
        for (long n = 0; n < settle + length; ++n)
        {
            const Real phase = 2.0L * piLong * f * static_cast<Real> (n) / fs;
            const float x = static_cast<float> (cosine ? std::cos (phase) : std::sin (phase));
            const float y = process (x);
            if (n >= settle)
            {
                s += y * std::sin (phase);
                c += y * std::cos (phase);
            }
        }
        const Real scale = cosine && 2.0L * f >= fs ? 1.0L : 2.0L;
        return scale * std::hypot (s, c) / static_cast<Real> (length);
    }
} // namespace detail

// Amplitude of the steady-state response of process (float in, float out) to a unit sine at
// f, by correlation over whole periods (at least 0.05 s) after settleSeconds.
template <typename Process>
long double settledSineAmplitude (Process&& process, long double f, long double fs, long double settleSeconds)
{
    return detail::correlatedAmplitude (process, f, fs, settleSeconds, false);
}

// The same for a unit cosine; at f = fs/2 that is the alternating sequence, and its
// amplitude is read without the factor two of the other frequencies.
template <typename Process>
long double settledCosineAmplitude (Process&& process, long double f, long double fs, long double settleSeconds)
{
    return detail::correlatedAmplitude (process, f, fs, settleSeconds, true);
}

// Angular step and fitting length of the least-squares gain measurement at f.
inline double sineFitStep (double fs, double f) { return 2.0 * static_cast<double> (piLong) * f / fs; }
inline int sineFitLength (double fs, double f) { return std::max (4096, static_cast<int> (8.0 * fs / f)); }

// Least-squares fit of A sin (w n) + B cos (w n) to y (n) for n in [from, to): sqrt (A^2 + B^2).
// y is called once per n, in order.
template <typename Output>
double fittedSineAmplitude (Output&& y, double w, long from, long to)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (long n = from; n < to; ++n)
    {
        const double s = std::sin (w * static_cast<double> (n)), c = std::cos (w * static_cast<double> (n));
        const double v = y (n);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += v * s;
        yc += v * c;
    }
    const double det = ss * cc - sc * sc;
    const double A = (ys * cc - yc * sc) / det;
    const double B = (yc * ss - ys * sc) / det;
    return std::hypot (A, B);
}

// Steady-state gain of process (float in, output out) at f: a unit sine through it for
// settle samples, then sineFitLength samples fitted by least squares.
template <typename Process>
double measureSineGain (Process&& process, double fs, double f, int settle)
{
    const double w = sineFitStep (fs, f);
    const long total = settle + sineFitLength (fs, f);
    std::vector<double> y (static_cast<size_t> (total));
    for (long n = 0; n < total; ++n)
        y[static_cast<size_t> (n)] = process (static_cast<float> (std::sin (w * static_cast<double> (n))));
    return fittedSineAmplitude ([&] (long n)
                                { return y[static_cast<size_t> (n)]; },
                                w, settle, total);
}
// A cookbook high-pass run in double precision, sample by sample: a reference filter.
struct ReferenceHighpass
{
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    ReferenceHighpass (double f0, double q, double fs)
    {
        const double w0 = 2.0 * 3.141592653589793 * f0 / fs, c = std::cos (w0), alpha = std::sin (w0) / (2.0 * q), a0 = 1.0 + alpha;
        b0 = (1.0 + c) / 2.0 / a0;
        b1 = -(1.0 + c) / a0;
        b2 = b0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }

    double operator() (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

} // namespace OrvoTest
