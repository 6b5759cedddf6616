// Adaptive de-esser: the detector compares the high band with the low band; the resulting
// gain, scaled in depth and limited to a 24 dB cut, drives a dynamic high shelf at the split
// frequency on the audio, delayed by the attack time so that the shelf closes in time.
#pragma once

#include "dsp/DynamicFilter.h"
#include "dsp/Math.h"
#include "framework/Plugin.h"
#include "plugins/dsp/AdaptiveDeEss.h"
#include "plugins/dsp/ShortDelay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

struct Lispara final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Lispara";
    static constexpr double maxLatencyMs = 10.0; // the longest attack time

    Orvo::Delay::Short<maxLatencyMs, Orvo::Stereo<float>> lookahead; // its time is the attack time
    Orvo::AdaptiveDeEssSc deEssSc;
    Orvo::DynamicFilter::ShelfFixedPoles shelf;
    float reductionPercent = 100.0f;
    float reductionDepth = 1.0f; // sqrt (reductionPercent / 100), from update
    float depth = 1.0f; // the depth applied: a new reductionDepth is reached in a linear glide
    float depthStep = 0.0f;
    int depthFrames = 0; // frames of the glide still to go
    static constexpr float depthGlideMs = 1.0f;
    float maxReductionDb = 24.0f;
    float minGain = 1.0f; // 10^(-maxReductionDb / 20), from update
    bool bypass = false;

    Lispara();

    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override
    {
        const auto d = lookahead.process (x);
        captureMeter (0, x);

        // Bypass keeps the reported latency: the input through the lookahead line.
        if (bypass)
        {
            captureMeter (1, d);
            return d;
        }

        const auto s = deEssSc.process (x);
        if (deEssSc.listen)
        {
            captureMeter (1, s);
            return s;
        }

        // 1 - depth (1 - gain), the deeper channel for both, no deeper than minGain.
        if (depthFrames > 0)
            depth = --depthFrames == 0 ? reductionDepth : depth + depthStep;
        const float left = depth * s.left - depth + 1.0f;
        const float right = depth * s.right - depth + 1.0f;
        const float e = std::fabs (left) < std::fabs (right) ? left : right;
        const float g = std::max (minGain, e);

        shelf.gain = g;
        const auto y = shelf.process (d);
        captureMeter (1, y);
        captureMeter (2, { g, g });
        return y;
    }

    void update() override
    {
        const float attack = deEssSc.sideChain.attackMs;
        lookahead.delayMs = attack;
        deEssSc.sideChain.sensorHoldMs = attack;

        minGain = Orvo::Math::exp (Orvo::Math::log (10.0f) * (-maxReductionDb * 0.05f));
        // A jump of the depth would switch the shelf's gain at once, which its memory turns into
        // a burst: it glides there instead.
        if (const float target = Orvo::Math::sqrt (reductionPercent / 100.0f, 1.0f); target != reductionDepth)
        {
            reductionDepth = target;
            depthFrames = std::max (1, static_cast<int> (sampleRate * depthGlideMs * 0.001f));
            depthStep = (target - depth) / static_cast<float> (depthFrames);
        }
        shelf.freqHz = deEssSc.frequency;

        lookahead.update();
        latencySamples = static_cast<std::uint64_t> (lookahead.delaySamples);

        deEssSc.update();
        shelf.update();
    }

    void prepare (float rate) override
    {
        sampleRate = rate;
        lookahead.step = static_cast<int> (oversamplingFactor);
        lookahead.prepare (rate);
        deEssSc.prepare (rate);
        shelf.prepare (rate);
        update();
        depth = reductionDepth;
        depthFrames = 0;
    }
};

inline Lispara::Lispara()
{
    auto& sc = deEssSc.sideChain;
    gridKnobs = {
        { .target = &deEssSc.frequency, .name = "Frequency", .unit = " Hz", .min = 2000.0f, .max = 20000.0f, .logScale = true },
        { .target = &deEssSc.thresholdDb, .name = "Threshold", .unit = " dB", .min = 0.0f, .max = 24.0f },
        { .target = &reductionPercent, .name = "Reduction", .unit = " %", .min = 0.0f, .max = 100.0f },
    };
    rowKnobs = {
        { .target = &sc.attackMs, .name = "Attack", .unit = " ms", .min = 0.0f, .max = 10.0f, .mid = 1.0f },
        { .target = &sc.releaseMs, .name = "Release", .unit = " ms", .min = 1.0f, .max = 100.0f, .mid = 10.0f },
    };
    toggles = {
        { .target = &bypass, .name = "Bypass" },
        { .target = &deEssSc.listen, .name = "SC Listen" },
    };
    meters.push_back ({ .name = "GR", .maxDb = 0.0f, .minDb = -36.0f, .isGainReduction = true, .hasScale = false, .releaseSeconds = 0.25f, .peakHoldSeconds = 2.0f, .rms = false });

    shelf.qPoles = 0.508f;
    shelf.qZeros = 0.508f;

    applySpecs();
}
