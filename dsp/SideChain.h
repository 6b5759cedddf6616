// Compressor side chain: a level sensor, a gain computer per channel with attack and
// release ballistics, and an optional stereo link. It outputs gains, not audio.
#pragma once

#include "Component.h"
#include "Math.h"
#include "Sensors.h"

#include <algorithm>
#include <cmath>

namespace Orvo::Comp
{

// Sensor: a stereo level sensor (PeakHoldSensorStereo<N> or a short RMS sensor).
// Linear: 1 for the linear-domain computer below, 0 for the dB-domain soft-knee computer,
// whose sideChainGainDb is defined beside the short RMS sensor.
template <typename Sensor, int Linear>
struct SideChain : ComponentBase<Stereo<float>>
{
    static_assert (Linear == 0 || Linear == 1);

    Sensor sensor;

    float thresholdDb = 0.0f;
    float ratio = 2.0f;
    float kneeDb = 12.0f;
    float attackMs = 0.1f;
    float releaseMs = 100.0f;
    float rmsWindowMs = 10.0f;      // RMS sensors only
    float sensorReleaseMs = 20.0f;  // peak-hold sensors only
    float sensorHoldMs = 0.0f;      // peak-hold sensors only
    bool link = false;

    float thresholdLin = 1.0f;
    float slope = 1.0f;
    float kneeLin = 1.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;

    // The smoothed computer output per channel; carried across prepare.
    float stateLeft = 0.0f;
    float stateRight = 0.0f;

    // Linear computer terms derived by update: the knee's lower edge thresholdLin / kneeLin,
    // the constant amount slope / kneeLin inside the knee and slope / thresholdLin above it.
    float kneeStart = 1.0f;
    float kneeAmount = 1.0f;
    float slopeByThreshold = 1.0f;

    // dB computer terms derived by update: half the knee, 1 - 1/ratio, twice the knee, and a
    // level below which the level in dB is surely at or below the knee's lower edge.
    float halfKneeDb = 6.0f;
    float reductionAmount = 0.5f;
    float twoKneeDb = 24.0f;
    float kneeFloor = 0.0f;

    SideChain() = default;
    SideChain (const SideChain&) = default;
    SideChain& operator= (const SideChain&) = default;
    virtual ~SideChain() = default;

    Stereo<float> process (const Stereo<float>& x) override
    {
        const Stereo<float> level = sensor.process (x);
        sanitize (stateLeft, 0.0f);
        sanitize (stateRight, 0.0f);
        Stereo<float> gain;
        if constexpr (Linear == 1)
            gain = { sideChainGainLinear (level.left, stateLeft), sideChainGainLinear (level.right, stateRight) };
        else
            gain = sideChainGainsDb (level);
        return linked (gain);
    }

    void update() override
    {
        attackCoef = Math::exp (-2200.0f / (sampleRate * attackMs));
        releaseCoef = Math::exp (-2200.0f / (sampleRate * releaseMs));
        releaseCoef = std::max (attackCoef, releaseCoef);

        const float ln10 = Math::log (10.0f);
        thresholdLin = Math::exp (thresholdDb * 0.05f * ln10);
        kneeLin = Math::exp (kneeDb * 0.05f * ln10);

        if constexpr (requires { sensor.left.windowMs; })
        {
            sensor.left.windowMs = rmsWindowMs;
            sensor.right.windowMs = rmsWindowMs;
        }
        else
        {
            sensor.releaseMs = sensorReleaseMs;
            sensor.holdMs = sensorHoldMs;
        }

        constexpr float halfRoot2 = 0.70710677f;
        const float m = halfRoot2 - (ratio - 3.0f) / 18.0f;
        slope = (halfRoot2 - m * m * m * m * m) * (1.0f - 1.0f / ratio);

        halfKneeDb = kneeDb * 0.5f;
        reductionAmount = 1.0f - 1.0f / ratio;
        twoKneeDb = 2.0f * kneeDb;
        // 10^((threshold - knee / 2) / 20) less a margin far wider than the logarithm's error;
        // a NaN bound skips nothing.
        kneeFloor = static_cast<float> (Math::pow (10.0, (static_cast<double> (thresholdDb) - static_cast<double> (halfKneeDb)) / 20.0)
                                        * (1.0 - 1e-4));

        kneeStart = thresholdLin / kneeLin;
        kneeAmount = slope / kneeLin;
        slopeByThreshold = slope / thresholdLin;

        sensor.update();
    }

    // The states are not cleared.
    void prepare (float fs) override
    {
        sensor.prepare (fs);
        sampleRate = fs;
        update();
    }

    // Linear-domain computer for level x and channel state s; returns the gain 1 / (1 + s).
    // Static curve: 0 below thresholdLin / kneeLin, the constant slope / kneeLin up to the
    // threshold, slope * x / thresholdLin from there on (steps, no blend across the knee).
    float sideChainGainLinear (float x, float& s) const
    {
        float c = x < kneeStart ? 0.0f : kneeAmount;
        c = x < thresholdLin ? c : x * slopeByThreshold;
        const float k = c > s ? attackCoef : releaseCoef;
        s = (1.0f - k) * c + k * s;
        return 1.0f / (1.0f + s);
    }

    // process on each frame (left[k], right[k]) of a block, in order; the gains go to
    // gainLeft and gainRight, which may be the inputs.
    void processBlock (const float* left, const float* right, float* gainLeft, float* gainRight, int count)
    {
        if constexpr (Linear == 1)
        {
            for (int k = 0; k < count; ++k)
            {
                const Stereo<float> g = SideChain::process ({ left[k], right[k] });
                gainLeft[k] = g.left;
                gainRight[k] = g.right;
            }
        }
        else
        {
            processBlockDb (left, right, gainLeft, gainRight, count);
        }
    }

    // dB-domain soft-knee computer, for one channel, for both at once and for a block; defined
    // with the short RMS sensor.
    float sideChainGainDb (float x, float& s);
    Stereo<float> sideChainGainsDb (const Stereo<float>& x);
    void processBlockDb (const float* left, const float* right, float* gainLeft, float* gainRight, int count);

private:
    // With link, both channels take the gain of smaller magnitude.
    Stereo<float> linked (const Stereo<float>& g) const
    {
        if (! link)
            return g;
        const float smaller = std::fabs (g.left) < std::fabs (g.right) ? g.left : g.right;
        return { smaller, smaller };
    }

    float reductionDb (float levelDb) const;
    float reductionTarget (float level, float levelDb) const;
    void smoothReduction (float target, float& s) const;
    static Stereo<float> gainsOfReductions (float left, float right);
};

} // namespace Orvo::Comp
