// One-pole filters: the backward-difference discretisation of an RC section, with
// w = 2 pi cutoff / rate used directly (no prewarping, no bilinear transform).
//
//   Filter<1>  low-pass               a / (1 - (1 - a) z^-1),              a = w / (w + 1)
//   Filter<2>  low-pass, input pairs  (a/2) (1 + z^-1) / (1 - (1 - a) z^-1), a = w / (w + 1)
//   Filter<3>  high-pass              a (1 - z^-1) / (1 - a z^-1),         a = 1 / (w + 1)
//
// The low-passes have gain 1 at DC, Filter<1> a / (2 - a) and Filter<2> 0 at half the rate;
// the high-pass has gain 0 at DC and 2a / (1 + a) at half the rate.
//
// The coefficient and the memory are kept in double: at the highest processing rates a
// low cutoff puts the pole within about 1e-4 of z = 1, where float rounding of the memory
// would shift the response.
#pragma once

#include "dsp/Component.h"

#include <cmath>

namespace Orvo::FirstOrder
{

inline constexpr double twoPi = 6.283185307179586;

// Construction computes nothing: until the first update or prepare the coefficient is 0
// and the filter outputs silence.
template <int N>
struct Filter final : ComponentBase<float>
{
    static_assert (N >= 1 && N <= 3, "1 low-pass, 2 low-pass with input averaging, 3 high-pass");

    float cutoffHz = 1000.0f;
    double coefficient = 0.0; // a
    double lastOutput = 0.0; // y[n-1]
    double lastInput = 0.0; // x[n-1]

    float process (float x) override
    {
        const double in = x;
        const double a = coefficient;
        double y;
        if constexpr (N == 1)
            y = lastOutput + a * (in - lastOutput);
        else if constexpr (N == 2)
            y = lastOutput + a * (0.5 * (in + lastInput) - lastOutput);
        else
            y = a * (lastOutput + (in - lastInput));
        // A non-finite input, or an output beyond the float range, leaves the memory at rest:
        // the next finite input starts the filter again.
        const bool finite = withinFloatRange (y);
        lastInput = finite ? in : 0.0;
        lastOutput = finite ? y : 0.0;
        return static_cast<float> (y);
    }

    // The memory times ratio: the output continues as that of the input at ratio times its scale.
    void scaleMemory (double ratio)
    {
        lastOutput *= ratio;
        lastInput *= ratio;
    }

    // Keeps the previous coefficient while the rate is not positive or the cutoff gives none
    // (a NaN); keeps the memory.
    void update() override
    {
        if (sampleRate <= 0.0f)
            return;
        const double w = twoPi * static_cast<double> (cutoffHz) / static_cast<double> (sampleRate);
        const double a = N == 3 ? 1.0 / (w + 1.0) : w / (w + 1.0);
        if (std::isfinite (a))
            coefficient = a;
    }

    void prepare (float rate) override
    {
        sampleRate = rate;
        lastOutput = 0.0;
        lastInput = 0.0;
        update();
    }
};

// Two filters sharing one cutoff. prepare hands the rate to both and clears them but does
// not apply cutoffHz; the owner calls update after prepare. The wrapper's own sampleRate
// is not used.
template <int N>
struct StereoFilter final : ComponentBase<Stereo<float>>
{
    Filter<N> left;
    Filter<N> right;
    float cutoffHz = 1000.0f;

    Stereo<float> process (const Stereo<float>& x) override { return { left.process (x.left), right.process (x.right) }; }

    void scaleMemory (double ratio)
    {
        left.scaleMemory (ratio);
        right.scaleMemory (ratio);
    }

    void update() override
    {
        left.cutoffHz = cutoffHz;
        right.cutoffHz = cutoffHz;
        left.update();
        right.update();
    }

    void prepare (float rate) override
    {
        left.prepare (rate);
        right.prepare (rate);
    }
};

} // namespace Orvo::FirstOrder
