// Fractional delay read by Lagrange interpolation, and the stereo modulated delay built on it.
#pragma once

#include "Glide.h"
#include "dsp/Component.h"
#include "dsp/Math.h"

#include <array>
#include <cstddef>

namespace Orvo::Delay
{

// Delay of v = delayMs * rate / 1000 samples (at least 1, at most Length - 3; a NaN is 1), read over four
// neighbours by third-order Lagrange interpolation. Every sample is stored twice, at slot i
// and i + Length, so the read window never wraps. The frame is written before the read.
// The ring lives inside the object: 2 * Length samples.
template <int Length, typename Sample = float, int Points = 4>
struct ShortFract final : ComponentBase<Sample>
{
    static_assert (Points == 4, "the weights are the four-point Lagrange basis");
    static_assert (Length > Points);

    static constexpr int maxDelaySamples = Length - (Points - 1);

    std::array<float, Points> coefficients {}; // h0 ... h3: weights of points 0 ... 3
    std::array<Sample, 2 * Length> ring {};
    float delayMs = 0.0f;
    int writeIndex = 0; // slot of the next write, 0 <= writeIndex < Length
    int delaySamples = 1; // whole part D of the delay, 1 <= D <= Length - 3

    // Point k of the window is the input D - 1 + k frames ago; the weights evaluate the
    // polynomial at d = 1 + frac, which is the input D + frac frames ago.
    Sample process (typename ComponentBase<Sample>::FrameArg x) override
    {
        ring[static_cast<size_t> (writeIndex)] = x;
        ring[static_cast<size_t> (writeIndex + Length)] = x;
        if (++writeIndex == Length)
            writeIndex = 0;

        const auto i = static_cast<size_t> (writeIndex - delaySamples + Length);
        Sample y {};
        y = y + coefficients[0] * ring[i];
        y = y + coefficients[1] * ring[i - 1];
        y = y + coefficients[2] * ring[i - 2];
        y = y + coefficients[3] * ring[i - 3];
        return y;
    }

    // delayMs to D and the four weights.
    void update() override
    {
        double v = static_cast<double> (delayMs * this->sampleRate) * 0.001;
        if (! (v >= 1.0)) // NaN too
            v = 1.0;
        if (v > static_cast<double> (maxDelaySamples))
            v = static_cast<double> (maxDelaySamples);
        delaySamples = static_cast<int> (v);

        const auto frac = static_cast<float> (v - static_cast<double> (delaySamples));
        if (frac < 0.0f || frac >= 1.0f)
            return; // rounded up to a whole sample: keep the previous weights
        const auto d = static_cast<float> (static_cast<double> (Points / 2) + static_cast<double> (frac) - 1.0);
        coefficients = lagrangeWeights (d);
    }

    // Silences the ring; the write position stays.
    void prepare (float rate) override
    {
        this->sampleRate = rate;
        ring.fill (Sample {});
        update();
    }

    // The Lagrange basis polynomials of the points 0, 1, 2, 3 evaluated at d.
    static std::array<float, 4> lagrangeWeights (float d)
    {
        return { -((d - 1.0f) * (d - 2.0f) * (d - 3.0f)) / 6.0f,
                 (d * (d - 2.0f) * (d - 3.0f)) / 2.0f,
                 -(d * (d - 1.0f) * (d - 3.0f)) / 2.0f,
                 (d * (d - 1.0f) * (d - 2.0f)) / 6.0f };
    }
};

// Stereo delay whose two times follow one sine oscillator, the right one ahead by a phase
// offset. Each time swings between 0 and 2 * amplitude seconds around amplitude; the
// amplitude is depth / rate, so the depth alone sets the largest pitch deviation (about
// 2.8 % at 100 %). Rate, amplitude and phase offset glide with a 0.1 s time constant.
// About 2.2 MB of rings inside the object.
struct Mod final : ComponentBase<Stereo<float>>
{
    using Line = ShortFract<138240, float, 4>; // 90 ms at 1,536,000 Hz

    Line left;
    Line right;

    float amplitudeTarget = 0.0f; // seconds
    float amplitude = 0.0f; // in use, gliding towards the target
    float amplitudeGlide = 0.0f;
    float phaseOffsetTarget = 0.0f; // radians
    float phaseOffset = 0.0f;
    float phaseOffsetGlide = 0.0f;
    float rateHz = 0.25f; // knob target
    float rateSmoothed = 0.25f;
    float rateGlide = 0.0f;
    float depthPercent = 25.0f; // knob target, 0 ... 100
    float phaseDegrees = 90.0f; // knob target, 0 ... 180
    float timeStep = 1.0f; // seconds per frame
    float lfoTime = 0.0f; // seconds since the oscillator's cycle began

    static constexpr float maxRateHz = 100.0f;
    static constexpr float maxAmplitude = 0.045f; // 100 % at 0.1 Hz: 90 ms swings
    static constexpr float maxPhaseOffset = 6.2831855f;

    Stereo<float> process (const Stereo<float>& x) override
    {
        // A glide that turned non-finite (a NaN target) takes up its target once it is finite.
        amplitude = amplitude + (amplitudeTarget - amplitude) * amplitudeGlide;
        phaseOffset = phaseOffset + (phaseOffsetTarget - phaseOffset) * phaseOffsetGlide;
        rateSmoothed = rateSmoothed + (rateHz - rateSmoothed) * rateGlide;
        sanitize (amplitude, amplitudeTarget);
        sanitize (phaseOffset, phaseOffsetTarget);
        sanitize (rateSmoothed, rateHz);

        const auto theta = static_cast<float> (static_cast<double> (rateSmoothed) * 6.283185307179586 * static_cast<double> (lfoTime));
        lfoTime = lfoTime + timeStep;
        if (lfoTime >= 1.0f / rateSmoothed)
            lfoTime = 0.0f; // every cycle lasts a whole number of frames

        left.delayMs = (Math::sin (theta) + 1.0f) * amplitude * 1000.0f;
        left.update();
        right.delayMs = (Math::sin (theta + phaseOffset) + 1.0f) * amplitude * 1000.0f;
        right.update();

        return { left.process (x.left), right.process (x.right) };
    }

    void update() override
    {
        // A NaN rate as 0.1 Hz too. The glided values are held to what the rings and the
        // oscillator can use, so that a glide never starts from far beyond them.
        if (! (static_cast<double> (rateHz) >= 0.1))
            rateHz = 0.1f;
        if (rateHz > maxRateHz)
            rateHz = maxRateHz;
        amplitudeTarget = clampOrLow (depthPercent * 90.0f / 2000000.0f / rateHz, 0.0f, maxAmplitude);
        phaseOffsetTarget = clampOrLow (static_cast<float> (static_cast<double> (phaseDegrees) * Math::detail::Constants<double>::pi / 180.0),
                                        -maxPhaseOffset, maxPhaseOffset);
        timeStep = 1.0f / sampleRate;
        const float g = glideCoefficient (sampleRate);
        rateGlide = g;
        phaseOffsetGlide = g;
        amplitudeGlide = g;
    }

    // Silences both rings; glides, oscillator and write positions stay. The owner runs update.
    void prepare (float rate) override
    {
        sampleRate = rate;
        left.prepare (rate);
        right.prepare (rate);
    }
};

} // namespace Orvo::Delay
