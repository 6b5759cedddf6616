// The compressor's side-chain variants: the dB-domain soft-knee gain computer of
// Comp::SideChain<Sensor, 0> and the chains over the short RMS sensor.
#pragma once

#include "dsp/SideChain.h"
#include "dsp/Sensors.h"
#include "plugins/dsp/ShortRms.h"

#include <cmath>
#include <limits>

namespace Orvo::Comp
{

// gainToDb and dbToGain for per-frame use: the same special cases and results within a few
// units in the last place, on the platform's log2 and exp2 (the library's own forms cost about
// a hundred nanoseconds each, far too much for every frame).
namespace PerFrame
{
    // 20 log10 |x|; -inf for every magnitude below 2^-23.
    inline float gainToDb (float x)
    {
        const float a = std::fabs (x);
        if (a < 0x1p-23f)
            return -std::numeric_limits<float>::infinity();
        return static_cast<float> (static_cast<double> (std::log2 (a)) * 6.020599913279624);
    }

    // 10^(dB / 20); -inf dB gives 0.
    inline float dbToGain (float db) { return static_cast<float> (std::exp2 (static_cast<double> (db) * 0.16609640474436813)); }
} // namespace PerFrame

// Gain computer with a quadratic soft knee on levels in dB, and attack/release ballistics
// on the gain reduction G (in dB, the channel state s). With d the level above the
// threshold and h half the knee width, G is
//   0                                  for d <= -h (below the knee, -inf dB included),
//   (1 - 1/ratio) (d + h)^2 / (2 knee) inside it,
//   (1 - 1/ratio) d                    for d > h;
// taken by cases so that silence and a zero-width knee never give NaN. Returns 10^(-s/20).
template <typename Sensor, int Linear>
inline float SideChain<Sensor, Linear>::sideChainGainDb (float x, float& s)
{
    // Below kneeFloor the level is surely at or below the knee's lower edge, where the target
    // is 0 whatever the logarithm gives.
    float target = 0.0f;
    if (! (x < kneeFloor))
    {
        const float d = PerFrame::gainToDb (x) - thresholdDb;
        const float h = halfKneeDb;
        if (d > h)
            target = d * reductionAmount;
        else if (d > -h)
            target = reductionAmount * ((d + h) * (d + h)) / twoKneeDb;
    }

    const float k = target > s ? attackCoef : releaseCoef;
    s = (1.0f - k) * target + k * s;
    if (s != s)
        s = 0.0f;
    return s == 0.0f ? 1.0f : PerFrame::dbToGain (-s);
}

} // namespace Orvo::Comp
