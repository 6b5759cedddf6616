// Second-order sections: the RBJ cookbook designer and two stereo bands.
//
// Coefficients and filter memory are kept in double. At the highest processing rates a
// low-frequency section has its poles within about 1e-8 of z = 1, closer than float can
// resolve; in double it stays stable and on its design, and at ordinary rates the results
// agree with a float evaluation to float rounding.
#pragma once

#include "Component.h"
#include "Math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace Orvo::Biquad
{

// Section types shared by the designer, the bands and the cascade; any other value is Off.
enum SectionType : int
{
    Bell = 0,
    HighShelf = 1,
    LowShelf = 2,
    Notch = 3,
    Highpass = 4,
    Lowpass = 5,
    Allpass = 6,
    Bandpass = 7, // 0 dB peak gain
    Off = 8,
};

// b0 b1 b2 a0 a1 a2, not normalised.
struct Coefficients6
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
};

// b0 b1 b2 a1 a2, divided by a0.
struct Coefficients5
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// Direct-form-I memory of one channel: the previous two inputs and outputs.
struct State
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// One section at its true scale, y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 (a0 = 1), and its
// state in the trapezoidal state-variable form of the same response: two integrator
// memories, v = (ic1, ic2), whose zero-input output is P = C v now and R = C A v one sample
// later. The default is the identity, whose memories never reach the output.
struct SectionForm
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    bool operator== (const SectionForm&) const = default;

    // Rows C and C A. With g = tan (w0 / 2) and k the damping, the form's 1 / (1 + g (g + k)),
    // g / (...) and g^2 / (...) follow from the denominator alone; the output mix m0 x + m1 v1
    // + m2 v2 from the numerator.
    std::array<double, 4> observation() const
    {
        const double h1 = (1.0 - a1 + a2) / 4.0, h3 = (1.0 + a1 + a2) / 4.0;
        const double h2 = std::sqrt (std::max (0.0, h1 * h3));
        if (h1 <= 0.0 || h3 <= 0.0)
            return {};
        const double m0 = (b0 - b1 + b2) / (4.0 * h1);
        const double m1 = (b0 - b2 - m0 * (1.0 - a2)) / (2.0 * h2);
        const double m2 = (b1 - m0 * a1) / (2.0 * h3);
        const double c0 = m1 * h1 + m2 * h2, c1 = m2 * (1.0 - h3) - m1 * h2;
        return { c0, c1, c0 * (2.0 * h1 - 1.0) + c1 * 2.0 * h2, c1 * (1.0 - 2.0 * h3) - c0 * 2.0 * h2 };
    }

    // The form's integrator gain g and damping k, from the denominator; { 0, 0 } where it has none.
    std::array<double, 2> integrators() const
    {
        const double h1 = (1.0 - a1 + a2) / 4.0, h3 = (1.0 + a1 + a2) / 4.0;
        if (h1 <= 0.0 || h3 <= 0.0)
            return {};
        const double g = std::sqrt (h3 / h1);
        return { g, (1.0 / h1 - 1.0 - g * g) / g };
    }

    // The memories under the design "to" that go on from memories v of this design after the
    // last input x1: both integrators' outputs at that input stay, as an analogue filter's
    // capacitors keep their charge, and each memory adds its integrator's half step of that
    // input under the new design. (A memory is its output plus g times its input: near half
    // the rate, where g is large, it holds far more than the output, which the new design
    // would carry into its output.) Where v does not fix the outputs (1 - g k + g^2, a2 times
    // the denominator, near 0), v itself.
    std::array<double, 2> memoriesFor (const SectionForm& to, const std::array<double, 2>& v, double x1) const
    {
        const auto [g, k] = integrators();
        const auto [gNew, kNew] = to.integrators();
        const double det = 1.0 - g * k + g * g;
        if (! (g > 0.0 && gNew > 0.0) || std::abs (det) < 1e-3 * (1.0 + g * k + g * g))
            return v;
        const double out1 = (v[0] - g * x1 + g * v[1]) / det;
        const double out2 = v[1] - g * out1;
        return { out1 + gNew * (x1 - kNew * out1 - out2), out2 + gNew * out1 };
    }

    // The memories behind a direct-form history; where the output does not show them all, the
    // smallest memories that give the same output.
    std::array<double, 2> stateOf (double x1, double x2, double y1, double y2) const
    {
        const double p = b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        const double r = b2 * x1 - a2 * y1 - a1 * p;
        const auto o = observation();
        const double norm = o[0] * o[0] + o[1] * o[1] + o[2] * o[2] + o[3] * o[3];
        const double det = o[0] * o[3] - o[1] * o[2];
        if (! (norm > 0.0))
            return {};
        if (std::abs (det) > 1e-9 * norm)
            return { (o[3] * p - o[1] * r) / det, (o[0] * r - o[2] * p) / det };
        return { (o[0] * p + o[2] * r) / norm, (o[1] * p + o[3] * r) / norm };
    }

    // The output history that gives memories v after the inputs x1, x2, or y1, y2 where
    // keeping them lets the section ring less: the one of the two whose zero-input output
    // has the smaller energy. Where the form has no history of the signal's size for v (a2
    // near 0), it keeps y1, y2.
    std::array<double, 2> historyOf (const std::array<double, 2>& v, double x1, double x2, double y1, double y2) const
    {
        if (std::abs (a2) < 1e-3)
            return { y1, y2 };
        const auto o = observation();
        const double p = o[0] * v[0] + o[1] * v[1];
        const double r = o[2] * v[0] + o[3] * v[1];
        const double keptP = b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        if (ringEnergy (keptP, b2 * x1 - a2 * y1 - a1 * keptP) <= ringEnergy (p, r))
            return { y1, y2 };
        const double h1 = (b2 * x1 - a1 * p - r) / a2;
        const double h2 = (b1 * x1 + b2 * x2 - a1 * h1 - p) / a2;
        return { h1, h2 };
    }

    // Sum of the squares of the zero-input output that starts p, r and then follows
    // y = -a1 y1 - a2 y2: p^2 plus the quadratic form of (r, p) in the Gramian W of the
    // companion matrix F = (-a1 -a2; 1 0), W = F^T W F + e1 e1^T.
    double ringEnergy (double p, double r) const
    {
        const double f11 = -a1, f12 = -a2;
        // (w11, w12, w22) from w11 = f11^2 w11 + 2 f11 w12 + w22 + 1,
        // w12 = f11 f12 w11 + f12 w12, w22 = f12^2 w11.
        const double w12PerW11 = f11 * f12 / (1.0 - f12);
        const double denominator = 1.0 - f11 * f11 - 2.0 * f11 * w12PerW11 - f12 * f12;
        if (! (denominator > 0.0))
            return std::numeric_limits<double>::infinity();
        const double w11 = 1.0 / denominator, w12 = w12PerW11 * w11, w22 = f12 * f12 * w11;
        return p * p + w11 * r * r + 2.0 * w12 * r * p + w22 * p * p;
    }
};

// The same memory for a new design of the section, after the inputs x1, x2 under it: the
// outputs become those that give the new design state-variable memories that go on from the
// integrators' outputs of the old one (SectionForm::memoriesFor), or stay where that rings
// less (SectionForm::historyOf). Sections carry their memory this way when their design
// changes, so that a jump of the design does not burst.
inline State carryState (const State& s, const SectionForm& from, const SectionForm& to, double x1, double x2)
{
    const auto v = from.memoriesFor (to, from.stateOf (s.x1, s.x2, s.y1, s.y2), s.x1);
    const auto y = to.historyOf (v, x1, x2, s.y1, s.y2);
    return { x1, x2, y[0], y[1] };
}

// A band's own: its inputs stay.
inline State carryState (const State& s, const SectionForm& from, const SectionForm& to)
{
    return carryState (s, from, to, s.x1, s.x2);
}

inline constexpr double twoPi = 6.283185307179586;

// The design frequency is held just below half the rate, where alpha would turn negative.
inline constexpr double maxFrequencyRatio = 0.49;

// Linear amplitude A = 10^(gainDb / 40) of the bell and shelf designs.
inline float amplitudeFromDb (float gainDb)
{
    return static_cast<float> (Math::pow (10.0, static_cast<double> (gainDb) / 40.0));
}

// Audio EQ Cookbook section of the given type at freqHz (held below 0.49 fs), quality q and
// amplitude A. The gain enters only the bell and the shelves.
inline Coefficients6 designBiquad (int type, float fs, float freqHz, float q, float A)
{
    const double rate = fs;
    const double f = std::min (static_cast<double> (freqHz), maxFrequencyRatio * rate);
    const double w0 = f * twoPi / rate;
    const double c = Math::cos (w0);
    const double s = Math::sin (w0);
    const double alpha = s / (2.0 * static_cast<double> (q));
    const double a = A;

    switch (type)
    {
        case Bell:
            return { 1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a };

        case HighShelf:
        case LowShelf:
        {
            const double beta = 2.0 * static_cast<double> (Math::sqrt (A)) * alpha;
            if (type == HighShelf)
                return { a * ((a + 1.0) + (a - 1.0) * c + beta),
                         -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                         a * ((a + 1.0) + (a - 1.0) * c - beta),
                         (a + 1.0) - (a - 1.0) * c + beta,
                         2.0 * ((a - 1.0) - (a + 1.0) * c),
                         (a + 1.0) - (a - 1.0) * c - beta };
            return { a * ((a + 1.0) - (a - 1.0) * c + beta),
                     2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                     a * ((a + 1.0) - (a - 1.0) * c - beta),
                     (a + 1.0) + (a - 1.0) * c + beta,
                     -2.0 * ((a - 1.0) + (a + 1.0) * c),
                     (a + 1.0) + (a - 1.0) * c - beta };
        }

        case Notch:
            return { 1.0, -2.0 * c, 1.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha };
        case Highpass:
            return { (1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha };
        case Lowpass:
            return { (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha };
        case Allpass:
            return { 1.0 - alpha, -2.0 * c, 1.0 + alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha };
        case Bandpass:
            return { alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha };
        default:
            return {};
    }
}

inline Coefficients5 normalise (const Coefficients6& c)
{
    return { c.b0 / c.a0, c.b1 / c.a0, c.b2 / c.a0, c.a1 / c.a0, c.a2 / c.a0 };
}

inline Coefficients5 designNormalised (int type, float fs, float freqHz, float q, float A)
{
    return normalise (designBiquad (type, fs, freqHz, q, A));
}

// Section: any record with the fields type, freqHz, gainDb and q.
template <typename Section>
Coefficients6 designBiquadFromSection (const Section& section, float fs)
{
    return designBiquad (section.type, fs, section.freqHz, section.q, amplitudeFromDb (section.gainDb));
}

template <typename Section>
Coefficients5 designNormalisedFromSection (const Section& section, float fs)
{
    return normalise (designBiquadFromSection (section, fs));
}

inline Coefficients6 designNotch (float fs, float freqHz, float q) { return designBiquad (Notch, fs, freqHz, q, 1.0f); }
inline Coefficients6 designBandpass (float fs, float freqHz, float q) { return designBiquad (Bandpass, fs, freqHz, q, 1.0f); }
inline Coefficients6 designAllpass (float fs, float freqHz, float q) { return designBiquad (Allpass, fs, freqHz, q, 1.0f); }
inline Coefficients6 designLowpass (float fs, float freqHz, float q) { return designBiquad (Lowpass, fs, freqHz, q, 1.0f); }
inline Coefficients6 designHighpass (float fs, float freqHz, float q) { return designBiquad (Highpass, fs, freqHz, q, 1.0f); }
inline Coefficients6 designHighShelf (float fs, float freqHz, float q, float A) { return designBiquad (HighShelf, fs, freqHz, q, A); }
inline Coefficients6 designLowShelf (float fs, float freqHz, float q, float A) { return designBiquad (LowShelf, fs, freqHz, q, A); }
inline Coefficients6 designBell (float fs, float freqHz, float q, float A) { return designBiquad (Bell, fs, freqHz, q, A); }

// The memory shifted by one sample after input in and output y; an output beyond the float
// range (from a non-finite input, or a design gone unstable) leaves it at rest, so that the
// next finite input starts it again.
inline void shiftState (State& s, double in, double y)
{
    if (withinFloatRange (y))
        s = { in, s.x1, y, s.y1 };
    else
        s = {};
}

// Every value finite: a design to keep.
inline bool isFinite (const Coefficients5& c)
{
    return std::isfinite (c.b0) && std::isfinite (c.b1) && std::isfinite (c.b2) && std::isfinite (c.a1) && std::isfinite (c.a2);
}

inline bool isFinite (const Coefficients6& c)
{
    return std::isfinite (c.b0) && std::isfinite (c.b1) && std::isfinite (c.b2) && std::isfinite (c.a0)
           && std::isfinite (c.a1) && std::isfinite (c.a2) && c.a0 != 0.0;
}

// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, then the memory shifts by one sample.
inline float processDirectForm1 (float x, const Coefficients5& c, State& s)
{
    const double in = x;
    const double y = c.b0 * in + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
    shiftState (s, in, y);
    return static_cast<float> (y);
}

// A stereo band with its own normalised design; restarts from silence on prepare.
struct EqBandStereo final : ComponentBase<Stereo<float>>
{
    int type = Bell;
    float freqHz = 1000.0f;
    float gainDb = 0.0f;
    float q = 0.707f;

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    State left {};
    State right {};

    Stereo<float> process (const Stereo<float>& x) override
    {
        return { step (x.left, left), step (x.right, right) };
    }

    // A design that is not finite (a NaN frequency, quality or gain) keeps the last good one;
    // a changed design carries the memory over (carryState).
    void update() override
    {
        const auto c = designNormalised (type, sampleRate, freqHz, q, amplitudeFromDb (gainDb));
        if (! isFinite (c))
            return;
        const SectionForm from { b0, b1, b2, a1, a2 }, to { c.b0, c.b1, c.b2, c.a1, c.a2 };
        if (to == from)
            return;
        left = carryState (left, from, to);
        right = carryState (right, from, to);
        b0 = c.b0;
        b1 = c.b1;
        b2 = c.b2;
        a1 = c.a1;
        a2 = c.a2;
    }

    void prepare (float fs) override
    {
        sampleRate = fs;
        left = {};
        right = {};
        update();
    }

private:
    float step (float x, State& s) const
    {
        const double in = x;
        const double y = b0 * in + b1 * s.x1 + b2 * s.x2 - a1 * s.y1 - a2 * s.y2;
        shiftState (s, in, y);
        return static_cast<float> (y);
    }
};

// A stereo band whose channels read unnormalised coefficients through pointers at every
// frame and divide by a0, so an owner may rewrite the six values between frames. Both
// pointers start at the band's own design; a copy re-points those that did to its own.
// prepare keeps the filter memory.
struct EqBand6Stereo final : ComponentBase<Stereo<float>>
{
    Coefficients6* coefficientsLeft = &coefficients;
    State left {};
    Coefficients6* coefficientsRight = &coefficients;
    State right {};

    int type = Bell;
    float freqHz = 1000.0f;
    float gainDb = 0.0f;
    float q = 0.707f;

    Coefficients6 coefficients {};

    EqBand6Stereo() = default;
    EqBand6Stereo (const EqBand6Stereo& other) : ComponentBase (other) { copyFrom (other); }

    EqBand6Stereo& operator= (const EqBand6Stereo& other)
    {
        if (this != &other)
        {
            ComponentBase::operator= (other);
            copyFrom (other);
        }
        return *this;
    }

    Stereo<float> process (const Stereo<float>& x) override
    {
        return { step (x.left, *coefficientsLeft, left), step (x.right, *coefficientsRight, right) };
    }

    // A design that is not finite keeps the last good one.
    void update() override
    {
        const auto c = designBiquad (type, sampleRate, freqHz, q, amplitudeFromDb (gainDb));
        if (isFinite (c))
            coefficients = c;
    }

    void prepare (float fs) override
    {
        sampleRate = fs;
        update();
    }

private:
    static float step (float x, const Coefficients6& c, State& s)
    {
        const double in = x;
        const double y = (c.b0 * in + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2) / c.a0;
        shiftState (s, in, y);
        return static_cast<float> (y);
    }

    void copyFrom (const EqBand6Stereo& other)
    {
        coefficientsLeft = other.coefficientsLeft == &other.coefficients ? &coefficients : other.coefficientsLeft;
        left = other.left;
        coefficientsRight = other.coefficientsRight == &other.coefficients ? &coefficients : other.coefficientsRight;
        right = other.right;
        type = other.type;
        freqHz = other.freqHz;
        gainDb = other.gainDb;
        q = other.q;
        coefficients = other.coefficients;
    }
};

} // namespace Orvo::Biquad
