// The noise gate's detector and gain computer.
#pragma once

#include "dsp/Component.h"
#include "dsp/Math.h"
#include "dsp/Sensors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Orvo::Gate
{

// Follows the louder channel with a 1-ms peak envelope; opens at once when the envelope's
// level rises strictly above the threshold, holds for holdMs after the last frame above it,
// then lowers its target 20 dB per releaseMs down to rangeDb. The target in dB is smoothed
// by a one-pole of attackMs and returned as a linear gain, the same on both channels.
//
// State: targetDb is the unsmoothed target (-1e-20 dB while open), gainDb the smoothed one,
// holdCounter the frames of hold left. prepare starts the gate closed at -100 dB.
struct Sc final : ComponentBase<Stereo<float>>
{
    PeakSensorMono sensor;
    float thresholdDb = 0.0f;
    float rangeDb = 0.0f; // the level the gate closes to: negative or 0
    float attackMs = 0.01f;
    float holdMs = 50.0f;
    float releaseMs = 200.0f; // time of a 20-dB fall
    float releaseStepDb = 0.0f;
    float attackCoef = 0.0f;
    float gainDb = 0.0f;
    float targetDb = 0.0f;
    int holdSamples = 0;
    int holdCounter = 0;

    // The threshold as envelope values, derived by update: the level is above the threshold
    // for every envelope from surelyAbove on and never below maybeAbove; in between the
    // level itself is compared. Keeps the logarithm off the audio path.
    float maybeAbove = std::numeric_limits<float>::infinity();
    float surelyAbove = std::numeric_limits<float>::infinity();

    static constexpr float openDb = -1e-20f; // just below 0 dB
    static constexpr float lowestDb = -1000.0f; // far below any gain a float holds

    Stereo<float> process (const Stereo<float>& frame) override
    {
        const float x = std::fabs (frame.left) > std::fabs (frame.right) ? frame.left : frame.right;
        const float e = sensor.process (x);

        float t = rangeDb;
        if (isAbove (e))
        {
            holdCounter = holdSamples;
            t = openDb;
        }

        // A target that left the gate's levels (a NaN, or from a range above 0 dB or far
        // below any level) starts again from this frame's; the smoothed gain is held to them.
        if (! (targetDb <= openDb && targetDb >= lowestDb))
            targetDb = t;
        if (targetDb < t)
            targetDb = t;
        else if (holdCounter > 0)
            --holdCounter;
        else
            targetDb = targetDb - releaseStepDb;

        const float g0 = std::isfinite (gainDb) ? std::clamp (gainDb, lowestDb, 0.0f) : 0.0f;
        gainDb = (1.0f - attackCoef) * targetDb + attackCoef * g0;

        const float g = dbToGain (gainDb);
        return { g, g };
    }

    void update() override
    {
        attackCoef = Math::exp (-2200.0f / (sampleRate * attackMs));

        const float stepNumerator = rangeDb * 20.0f;
        const float stepDenominator = rangeDb * releaseMs * 0.001f * sampleRate;
        releaseStepDb = static_cast<float> (static_cast<double> (stepNumerator) / (static_cast<double> (stepDenominator) + 1e-20));

        // Held within the int range first (a NaN as none); a negative hold is no hold.
        const double h = clampOrLow (static_cast<double> (holdMs) * 0.001 * static_cast<double> (sampleRate), -1.0e9, 1.0e9);
        const auto rounded = Math::round (std::fabs (h));
        holdSamples = static_cast<int> (h < 0.0 ? -rounded : h > 0.0 ? rounded
                                                                     : 0);

        if (! (thresholdDb == thresholdFor))
            findThreshold();

        sensor.update();
    }

    void prepare (float fs) override
    {
        sampleRate = fs;
        gainDb = -100.0f;
        targetDb = -100.0f;
        sensor.releaseMs = 1.0f;
        sensor.prepare (fs);
        update();
    }

    // True when the envelope's level in dB, as gainToDb computes it, is above thresholdDb.
    bool isAbove (float envelope) const
    {
        if (envelope >= surelyAbove)
            return true;
        if (envelope < maybeAbove)
            return false;
        return gainToDb (envelope) > thresholdDb;
    }

private:
    float thresholdFor = std::numeric_limits<float>::quiet_NaN();

    // gainToDb is within a few dozen float steps of the exact level; a band of 256 steps on
    // each side of the crossing holds every envelope whose comparison is not plain.
    static constexpr std::uint32_t bandSteps = 256;

    // Bisects the non-negative floats for the first envelope whose level is above the
    // threshold. No envelope is above a NaN threshold or one beyond the largest level.
    void findThreshold()
    {
        constexpr float infinity = std::numeric_limits<float>::infinity();
        constexpr auto largest = std::bit_cast<std::uint32_t> (std::numeric_limits<float>::max());
        thresholdFor = thresholdDb;

        if (! (gainToDb (std::numeric_limits<float>::max()) > thresholdDb))
        {
            maybeAbove = surelyAbove = infinity;
            return;
        }

        std::uint32_t below = 0; // gainToDb (0) is -inf: never above
        std::uint32_t above = largest;
        while (above - below > 1)
        {
            const auto mid = below + (above - below) / 2;
            if (gainToDb (std::bit_cast<float> (mid)) > thresholdDb)
                above = mid;
            else
                below = mid;
        }

        maybeAbove = std::bit_cast<float> (above > bandSteps ? above - bandSteps : 0u);
        surelyAbove = above < largest - bandSteps ? std::bit_cast<float> (above + bandSteps) : infinity;
    }
};

} // namespace Orvo::Gate
