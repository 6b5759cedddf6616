// Transformer saturation: a 40 Hz high-pass, then the transformer model driven by "Drive"
// and scaled back by its inverse, so the knob sets the amount of saturation, not the level.
#pragma once

#include "dsp/Biquad.h"
#include "dsp/Math.h"
#include "framework/Plugin.h"
#include "plugins/dsp/Transformer.h"

#include <cmath>
#include <limits>

struct Voltaro final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Voltaro";

    Orvo::Biquad::EqBandStereo inputHighPass;
    Orvo::Transformer transformer;
    float driveDb = -10.0f;
    float driveGain = 0.3f; // 10^(driveDb / 20) from the first update on
    bool bypass = false;

    Voltaro()
    {
        // The unnamed knobs only hold the grid's outer places: "Drive" sits in the middle.
        gridKnobs = {
            { .target = nullptr, .name = "", .unit = "", .min = 0.0f, .max = 1.0f },
            { .target = &driveDb, .name = "Drive", .unit = " dB", .min = -24.0f, .max = 24.0f },
            { .target = nullptr, .name = "", .unit = "", .min = 0.0f, .max = 1.0f },
        };
        toggles = {
            { .target = &bypass, .name = "Bypass" },
        };
        // Meters: the base's "IN" and "OUT" with their RMS flags.

        inputHighPass.freqHz = 40.0f;
        inputHighPass.q = 1.1f;
        inputHighPass.type = Orvo::Biquad::Highpass;
        applySpecs();
    }

    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override
    {
        captureMeter (0, x);
        if (bypass)
        {
            captureMeter (1, x);
            return x;
        }
        const auto h = inputHighPass.process (x);
        const auto t = transformer.process (h * driveGain);
        const auto y = t / driveGain;
        captureMeter (1, y);
        return y;
    }

    void update() override
    {
        // A new drive carries the transformer's memories to its scale (a jump would otherwise
        // lift what they hold by the ratio at the output); a drive that gives no gain to divide
        // by (a NaN, or beyond the float range) keeps the last.
        const float gain = Orvo::Math::pow (10.0f, driveDb * 0.05f);
        if (gain > 0.0f && gain <= std::numeric_limits<float>::max())
        {
            transformer.rescale (static_cast<double> (gain) / static_cast<double> (driveGain));
            driveGain = gain;
        }
        transformer.update();
        inputHighPass.update();
    }

    void prepare (float rate) override
    {
        sampleRate = rate;
        transformer.prepare (rate);
        inputHighPass.prepare (rate);
        update();
    }
};
