// Short sliding-window RMS sensor.
#pragma once

#include "dsp/Component.h"
#include "dsp/Math.h"

#include <array>
#include <cmath>

namespace Orvo
{

// RMS of the last windowLength samples times sqrt(2), so a full-scale sine reads 1.
// MaxMs: the longest window; the ring holds MaxMs at the highest processing rate
// (1536 samples per ms). State: squares holds the window's squared inputs, runningSum
// their sum, sampleIndex the slot written next.
template <double MaxMs>
struct ShortRmsSensorMono final : ComponentBase<float>
{
    static constexpr int ringSize = static_cast<int> (MaxMs * 1536.0);

    std::array<float, ringSize> squares {};
    float windowMs = 0.0f; // written by the owner, then update()
    float runningSum = 0.0f;
    int sampleIndex = 0;
    int windowLength = 1; // samples, always within 1 ... ringSize

    // A changed window length restarts the measurement from silence; an unchanged one
    // keeps it. Rates and windows that give less than one sample or more than the ring
    // are held to those limits.
    void update() override
    {
        const double n = Math::floor (static_cast<double> (windowMs) * 0.001 * static_cast<double> (sampleRate));
        const int length = n >= static_cast<double> (ringSize) ? ringSize : (n >= 1.0 ? static_cast<int> (n) : 1);
        if (length == windowLength)
            return;

        windowLength = length;
        runningSum = 0.0f;
        sampleIndex = 0;
        squares.fill (0.0f);
    }

    float process (float x) override
    {
        float s = x * x;
        // NaN, and an infinite square that would leave inf - inf in the sum for good.
        sanitize (s, 0.0f);

        auto& slot = squares[static_cast<std::size_t> (sampleIndex)];
        runningSum = runningSum + (s - slot);
        slot = s;
        if (++sampleIndex >= windowLength)
            sampleIndex = 0;

        return root (2.0f * runningSum / static_cast<float> (windowLength));
    }

private:
    // Math::sqrt's contract on the hardware root: 0 below 2^-23, so a sum driven below 0 by
    // rounding reads 0; a NaN reading becomes 0 as well.
    static float root (float meanSquare)
    {
        const float r = meanSquare < 0x1p-23f ? 0.0f : std::sqrt (meanSquare);
        return r == r ? r : 0.0f;
    }
};

template <double MaxMs>
struct ShortRmsSensorStereo final : StereoComponent<float, ShortRmsSensorMono<MaxMs>>
{
};

} // namespace Orvo
