// Adaptive de-esser detector: the gain follows how far the high band stands above the low
// band, not how loud the signal is.
#pragma once

#include "dsp/Biquad.h"
#include "dsp/Component.h"
#include "dsp/Math.h"
#include "dsp/Sensors.h"
#include "dsp/SideChain.h"

#include <cmath>

namespace Orvo
{

// The input, high-passed at 50 Hz, is split at frequency into a low and a high band; a peak
// sensor follows each. The ratio high / low, scaled by 10^(-thresholdDb / 20), drives the
// side chain's linear gain computer, whose threshold is 0 dB: with its 3 dB knee nothing
// happens below a ratio of 0.708. The side chain's own sensor follows the high band; its
// per-frame step is not used. Output: the gain per channel, or the high band with listen.
// The gain states advance in every frame, listening or not.
struct AdaptiveDeEssSc final : ComponentBase<Stereo<float>>
{
    Biquad::EqBandStereo lowSplit;
    Biquad::EqBandStereo highSplit;
    Biquad::EqBandStereo rumbleFilter;
    PeakHoldSensorStereo<15360> referenceSensor; // level of the low band
    Comp::SideChain<PeakHoldSensorStereo<15360>, 1> sideChain; // its sensor: level of the high band
    float frequency = 2000.0f; // split in Hz
    float thresholdDb = 0.0f; // how far the high band may stand above the low band
    float thresholdGain = 1.0f; // 10^(-thresholdDb / 20), from update
    bool listen = false;

    AdaptiveDeEssSc()
    {
        lowSplit.type = Biquad::Lowpass;
        lowSplit.q = 0.508f;
        highSplit.type = Biquad::Highpass;
        highSplit.q = 0.508f;
        rumbleFilter.type = Biquad::Highpass;
        rumbleFilter.freqHz = 50.0f;

        referenceSensor.releaseMs = 20.0f;
        referenceSensor.holdMs = 10.0f;

        sideChain.thresholdDb = 0.0f;
        sideChain.ratio = 20.0f;
        sideChain.kneeDb = 3.0f;
        sideChain.attackMs = 0.1f;
        sideChain.releaseMs = 30.0f;
        sideChain.sensorReleaseMs = 20.0f;
        sideChain.sensorHoldMs = 2.5f;
        sideChain.link = true;
    }

    Stereo<float> process (const Stereo<float>& x) override
    {
        const auto h = rumbleFilter.process (x);
        const auto lo = lowSplit.process (h);
        const auto hi = highSplit.process (h);
        const auto r = referenceSensor.process (lo);
        const auto s = sideChain.sensor.process (hi);

        // The summand keeps a silent low band from dividing by zero: full reduction instead.
        constexpr float tiny = 1e-8f;
        const float gainLeft = sideChain.sideChainGainLinear (s.left / (r.left + tiny) * thresholdGain, sideChain.stateLeft);
        const float gainRight = sideChain.sideChainGainLinear (s.right / (r.right + tiny) * thresholdGain, sideChain.stateRight);

        if (listen)
            return hi;
        if (sideChain.link)
        {
            const float g = std::fabs (gainLeft) < std::fabs (gainRight) ? gainLeft : gainRight;
            return { g, g };
        }
        return { gainLeft, gainRight };
    }

    void update() override
    {
        thresholdGain = Math::exp (Math::log (10.0f) * (-thresholdDb * 0.05f));
        lowSplit.freqHz = frequency;
        highSplit.freqHz = frequency;
        lowSplit.update();
        highSplit.update();
        rumbleFilter.update();
        referenceSensor.update();
        sideChain.update();
    }

    // Filters restart from silence; the sensors and gain states keep what their prepare keeps.
    void prepare (float rate) override
    {
        sampleRate = rate;
        lowSplit.prepare (rate);
        highSplit.prepare (rate);
        rumbleFilter.prepare (rate);
        referenceSensor.prepare (rate);
        sideChain.prepare (rate);
        update();
    }
};

} // namespace Orvo
