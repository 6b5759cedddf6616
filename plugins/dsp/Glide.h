// The one-pole glide the modulated and glided delays share.
#pragma once

#include "dsp/Math.h"

namespace Orvo::Delay
{

// Coefficient of a one-pole glide with a 0.1 s time constant: 1 - exp (-1 / (0.1 rate)).
inline float glideCoefficient (float rate)
{
    const float tauFrames = rate * 0.1f;
    return static_cast<float> (1.0 - Math::exp (-1.0 / static_cast<double> (tauFrames)));
}

} // namespace Orvo::Delay
