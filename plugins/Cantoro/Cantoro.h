// Chorus: each channel through a sine-modulated delay (the right oscillator shifted in phase),
// then a common glided base delay, a one-pole high-pass and low-pass; equal-power dry/wet mix.
#pragma once

#include "dsp/Math.h"
#include "framework/Plugin.h"
#include "plugins/dsp/FirstOrder.h"
#include "plugins/dsp/GlidedDelay.h"
#include "plugins/dsp/ModDelay.h"

// About 3.4 MB of rings inside the object: construct on the heap.
struct Cantoro final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Cantoro";

    Orvo::Delay::Mod modulator; // rate 0.25 Hz, depth 25 %, phase 90 deg
    Orvo::Delay::ShortGlided<100.0, Orvo::Stereo<float>> delay; // base delay
    Orvo::FirstOrder::StereoFilter<3> highPass;
    Orvo::FirstOrder::StereoFilter<1> lowPass;
    float dryMixPercent = 50.0f;
    float dryGain = 0.0f;
    float wetGain = 1.0f;
    bool bypass = false;

    Cantoro();
    ~Cantoro() override = default;

    // Total wet delay: the base delay's n - 1 frames plus the modulated lines' 1 sample to
    // twice the modulation amplitude.
    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override
    {
        captureMeter (0, x);
        if (bypass)
        {
            // Modulator, base delay and filters stand still while bypassed.
            captureMeter (1, x);
            return x;
        }

        const auto m = modulator.process (x);
        const auto d = delay.process (m);
        const auto w = lowPass.process (highPass.process (d));
        const Orvo::Stereo<float> y { wetGain * w.left + dryGain * x.left, dryGain * x.right + wetGain * w.right };
        captureMeter (1, y);
        return y;
    }

    void update() override
    {
        modulator.update();
        delay.update();
        const double v = static_cast<double> (dryMixPercent) / 100.0;
        dryGain = static_cast<float> (Orvo::Math::sqrt (1.0 - v, 1.0));
        wetGain = static_cast<float> (Orvo::Math::sqrt (v, 1.0));
        highPass.update();
        lowPass.update();
    }

    // Silences the rings and clears the filters; oscillator, glides and write positions stay.
    void prepare (float rate) override
    {
        sampleRate = rate;
        modulator.prepare (rate);
        delay.prepare (rate);
        highPass.prepare (rate);
        lowPass.prepare (rate);
        update();
    }
};

inline Cantoro::Cantoro()
{
    gridKnobs = {
        { .target = &modulator.rateHz, .name = "Rate", .unit = " Hz", .min = 0.1f, .max = 10.0f, .mid = 1.0f },
        { .target = &modulator.depthPercent, .name = "Depth", .unit = " %", .min = 0.0f, .max = 100.0f },
        { .target = &delay.delayMs, .name = "Delay", .unit = " ms", .min = 0.0f, .max = 100.0f },
    };
    rowKnobs = {
        { .target = &modulator.phaseDegrees, .name = "Mod phase", .unit = " deg", .min = 0.0f, .max = 180.0f },
        { .target = &highPass.cutoffHz, .name = "HPF", .unit = " Hz", .min = 20.0f, .max = 20000.0f, .mid = 2000.0f },
        { .target = &lowPass.cutoffHz, .name = "LPF", .unit = " Hz", .min = 20.0f, .max = 20000.0f, .mid = 2000.0f },
        { .target = &dryMixPercent, .name = "Dry Mix", .unit = " %", .min = 0.0f, .max = 100.0f },
    };
    toggles = {
        { .target = &bypass, .name = "Bypass" },
    };

    delay.delayMs = 10.0f;
    delay.delayMsSmoothed = 10.0f;
    highPass.cutoffHz = 200.0f;
    lowPass.cutoffHz = 4000.0f;
    dryMixPercent = 50.0f;

    applySpecs();
}
