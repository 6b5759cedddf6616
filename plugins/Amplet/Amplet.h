// Example gain: one knob in dB applied to both channels.
#pragma once

#include "dsp/Math.h"
#include "framework/Plugin.h"

struct Amplet final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Amplet";

    float gainDb = 0.0f;
    float linearGain = 1.0f;

    Amplet()
    {
        gridKnobs.push_back ({ .target = &gainDb, .name = "Gain", .unit = " dB", .min = -24.0f, .max = 24.0f });
        uiSpec.foregroundColour = 0xff000000;
        uiSpec.backgroundColour = 0xffffffff;
        uiSpec.meterSegments = 8;
        meters = {
            { .name = "IN", .minDb = -36.0f, .hasScale = false, .rms = false },
            { .name = "OUT", .minDb = -36.0f, .hasScale = true, .rms = false },
        };
        applySpecs();
    }

    // 0.05 is 1/20, the amplitude form of dB: 6 dB gives about 1.995 and 0 dB gives 1.
    void update() override { linearGain = Orvo::Math::pow (10.0f, gainDb * 0.05f); }

    void prepare (float rate) override
    {
        sampleRate = rate;
        update();
    }

    // The frames processFrames leaves have had the output guard (mapCapturingMeters stores them so).
    static constexpr bool framesGuarded = true;

    static constexpr bool hasBlockPath = true;
    // process on each frame of a block, for the processor with oversampling off; Amplet has
    // no side chain.
    void processFrames (float* left, float* right, const float*, int count)
    {
        const float g = linearGain;
        mapCapturingMeters (0, 1, left, right, count, [g] (auto x)
                            { return gained (x, g); });
    }

    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override
    {
        captureMeter (0, x);
        const Orvo::Stereo<float> y { gained (x.left, linearGain), gained (x.right, linearGain) };
        captureMeter (1, y);
        return y;
    }

private:
    // The per-sample kernel of both paths, for a float and for a Float4 of samples alike.
    template <typename T>
    static T gained (T x, float g)
    {
        return x * g;
    }
};
