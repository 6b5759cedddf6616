// Stateless waveshapers.
#pragma once

#include "dsp/Component.h"

namespace Orvo
{

// Fifth-order soft clipper: (15u - 10u^3 + 3u^5) / 8 with u = x / 1.875. Slope 1 at 0,
// reaches +-1 with zero slope at |x| = 1.875 and holds it beyond. NaN stays NaN.
inline float softClip (float x)
{
    const float u = x / 1.875f;
    if (u > 1.0f)
        return 1.0f;
    if (u < -1.0f)
        return -1.0f;
    const float u3 = (u * u) * u;
    const float u5 = (u3 * u) * u;
    return (x - 1.25f * u3) + 0.375f * u5;
}

inline Stereo<float> softClip (const Stereo<float>& x) { return { softClip (x.left), softClip (x.right) }; }

// Cubic drive curve x + 0.5 (x / 1.5)^3 inside [-1, 1], exactly +-1 outside: it peaks at
// +-1.1481482 and steps back to +-1 past |x| = 1. NaN stays NaN.
inline float cubicClip (float x)
{
    if (x > 1.0f)
        return 1.0f;
    if (x < -1.0f)
        return -1.0f;
    const float a = x / 1.5f;
    return x - (a * a * a) * -0.5f;
}

} // namespace Orvo
