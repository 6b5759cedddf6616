// Compressor side chain: a level sensor, a gain computer per channel with attack and
// release ballistics, and an optional stereo link. It outputs gains, not audio.
#pragma once

#include "Component.h"
#include "Math.h"
#include "PerFrame.h"
#include "Sensors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace Orvo::Comp
{

// Sensor: a stereo level sensor (PeakHoldSensorStereo<N> or a short RMS sensor).
// Linear: 1 for the linear-domain computer, 0 for the dB-domain soft-knee computer.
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
    float rmsWindowMs = 10.0f; // RMS sensors only
    float sensorReleaseMs = 20.0f; // peak-hold sensors only
    float sensorHoldMs = 0.0f; // peak-hold sensors only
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
    // A state that turned non-finite restarts from rest.
    float sideChainGainLinear (float x, float& s) const
    {
        sanitize (s, 0.0f);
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

    // dB-domain soft-knee computer for level x and channel state s; returns 10^(-s/20).
    float sideChainGainDb (float x, float& s)
    {
        smoothReduction (reductionTarget (x, x < kneeFloor ? 0.0f : PerFrame::gainToDb (x)), s);
        return gainsOfReductions (s, s).left;
    }

    // Both channels as sideChainGainDb, with one logarithm and one exponential for the two.
    Stereo<float> sideChainGainsDb (const Stereo<float>& x)
    {
        Stereo<float> levelDb {};
        if (! (x.left < kneeFloor) || ! (x.right < kneeFloor))
            levelDb = PerFrame::gainToDb (x);
        smoothReduction (reductionTarget (x.left, levelDb.left), stateLeft);
        smoothReduction (reductionTarget (x.right, levelDb.right), stateRight);
        return gainsOfReductions (stateLeft, stateRight);
    }

    // process over a block for the dB computer, a stage at a time over parts of it: the
    // levels, their logarithms (independent from frame to frame, so they overlap), the
    // ballistics, the exponentials. The same arithmetic as frame by frame, so the same gains
    // to the bit.
    void processBlockDb (const float* left, const float* right, float* gainLeft, float* gainRight, int count)
    {
        constexpr int part = 64;
        std::array<float, part> levelLeft, levelRight, dbLeft, dbRight;
        for (int start = 0; start < count; start += part)
        {
            const int n = std::min (part, count - start);
            for (int k = 0; k < n; ++k)
            {
                const Stereo<float> level = sensor.process ({ left[start + k], right[start + k] });
                levelLeft[static_cast<std::size_t> (k)] = level.left;
                levelRight[static_cast<std::size_t> (k)] = level.right;
            }
            for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
            {
                const Stereo<float> db = PerFrame::gainToDb (Stereo<float> { levelLeft[k], levelRight[k] });
                dbLeft[k] = db.left;
                dbRight[k] = db.right;
            }
            // The states of each frame, in place of its levels.
            for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
            {
                smoothReduction (reductionTarget (levelLeft[k], dbLeft[k]), stateLeft);
                smoothReduction (reductionTarget (levelRight[k], dbRight[k]), stateRight);
                levelLeft[k] = stateLeft;
                levelRight[k] = stateRight;
            }
            for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
            {
                const Stereo<float> g = linked (gainsOfReductions (levelLeft[k], levelRight[k]));
                gainLeft[static_cast<std::size_t> (start) + k] = g.left;
                gainRight[static_cast<std::size_t> (start) + k] = g.right;
            }
        }
    }

private:
    // With link, both channels take the gain of smaller magnitude.
    Stereo<float> linked (const Stereo<float>& g) const
    {
        if (! link)
            return g;
        const float smaller = std::fabs (g.left) < std::fabs (g.right) ? g.left : g.right;
        return { smaller, smaller };
    }

    // The dB computer's static curve, with d the level above the threshold and h half the
    // knee width: the gain reduction G (in dB) is
    //   0                                  for d <= -h (below the knee, -inf dB included),
    //   (1 - 1/ratio) (d + h)^2 / (2 knee) inside it,
    //   (1 - 1/ratio) d                    for d > h;
    // taken by cases so that silence and a zero-width knee never give NaN.
    float reductionDb (float levelDb) const
    {
        const float d = levelDb - thresholdDb;
        const float h = halfKneeDb;
        if (d > h)
            return d * reductionAmount;
        if (d > -h)
            return reductionAmount * ((d + h) * (d + h)) / twoKneeDb;
        return 0.0f;
    }

    // Below kneeFloor the level is surely at or below the knee's lower edge, where the target
    // is 0 whatever the logarithm gives; levelDb is then not read.
    float reductionTarget (float level, float levelDb) const { return level < kneeFloor ? 0.0f : reductionDb (levelDb); }

    // Attack/release ballistics on the gain reduction, the channel state s; a state that
    // turned non-finite restarts from rest.
    void smoothReduction (float target, float& s) const
    {
        sanitize (s, 0.0f);
        // A NaN restarts at 0; a reduction beyond those dbToGain tells apart (1204 dB, 2^-200)
        // is held there, so that the release from it takes a few release times.
        constexpr float largest = 1204.0f;
        const float k = target > s ? attackCoef : releaseCoef;
        s = (1.0f - k) * target + k * s;
        if (s != s)
            s = 0.0f;
        s = std::min (std::max (s, -largest), largest);
    }

    // 10^(-s/20) for both states, exactly 1 for a state of 0.
    static Stereo<float> gainsOfReductions (float left, float right)
    {
        if (left == 0.0f && right == 0.0f)
            return { 1.0f, 1.0f };
        const Stereo<float> g = PerFrame::dbToGain (Stereo<float> { -left, -right });
        return { left == 0.0f ? 1.0f : g.left, right == 0.0f ? 1.0f : g.right };
    }
};

} // namespace Orvo::Comp
