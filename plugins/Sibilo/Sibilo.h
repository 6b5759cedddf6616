// De-esser: band-passes the input around the frequency, measures the band's peak level with
// a compressor side chain and lowers the sibilance of the delayed audio by the resulting
// gain, over the whole signal, with a dynamic high shelf or as a dynamic cut of the band.
#pragma once

#include "dsp/Biquad.h"
#include "dsp/SideChain.h"
#include "framework/Plugin.h"
#include "plugins/dsp/ShelfFixedZeros.h"
#include "plugins/dsp/ShortDelay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

struct Sibilo final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Sibilo";
    static constexpr double maxLatencyMs = 10.0; // the longest lookahead

    enum Mode : int
    {
        wideband = 0,
        shelfMode = 1,
        bell = 2,
    };

    Orvo::Delay::Short<maxLatencyMs, Orvo::Stereo<float>> lookahead;
    Orvo::Comp::SideChain<Orvo::PeakHoldSensorStereo<15360>, 1> sideChain;
    Orvo::Biquad::EqBandStereo detectFilter; // band of the undelayed input, feeds the side chain
    Orvo::DynamicFilter::ShelfFixedZeros shelf; // "Shelf" mode
    Orvo::Biquad::EqBandStereo bellFilter; // band of the delayed audio, "Bell" mode
    float q = 1.0f;
    float reductionPercent = 100.0f;
    float reductionAmount = 1.0f;
    float frequency = 4000.0f;
    int mode = bell;
    bool bypass = false;
    bool scListen = false;

    Sibilo();

    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override
    {
        using Orvo::Stereo;

        const auto d = lookahead.process (x);
        captureMeter (0, x);

        // Bypass keeps the reported latency: the input through the lookahead line.
        if (bypass)
        {
            captureMeter (1, d);
            return d;
        }

        const auto s = detectFilter.process (x);
        const auto g = sideChain.process (s);

        Stereo<float> y;
        if (mode == wideband)
        {
            y = d * g;
        }
        else if (mode == shelfMode)
        {
            shelf.gain = std::fabs (g.left) < std::fabs (g.right) ? g.left : g.right;
            y = shelf.process (d);
        }
        else
        {
            const auto b = bellFilter.process (d);
            y = { d.left - (1.0f - g.left) * b.left, d.right - (1.0f - g.right) * b.right };
        }

        captureMeter (1, y);
        captureMeter (2, g);
        return scListen ? s : y;
    }

    void update() override
    {
        // Below 5 % the ratio would fall under 1, where the gain computer would raise the
        // level (and divide by zero at 0 %): it stays at 1 there, no reduction.
        reductionAmount = reductionPercent / 100.0f;
        sideChain.ratio = std::max (reductionAmount * 20.0f, 1.0f);

        sideChain.sensorHoldMs = lookahead.delayMs;
        sideChain.attackMs = std::max (lookahead.delayMs, 0.1f);
        sideChain.update();

        shelf.freqHz = frequency;
        shelf.update();

        bellFilter.freqHz = frequency;
        bellFilter.q = q;
        bellFilter.update();

        detectFilter.freqHz = frequency;
        detectFilter.q = q;
        detectFilter.update();

        lookahead.update();
        latencySamples = static_cast<std::uint64_t> (lookahead.delaySamples);
    }

    void prepare (float rate) override
    {
        sideChain.prepare (rate);
        shelf.prepare (rate);
        detectFilter.prepare (rate);
        bellFilter.prepare (rate);
        lookahead.step = static_cast<int> (oversamplingFactor);
        lookahead.prepare (rate);
        sampleRate = rate;
        update();
    }
};

inline Sibilo::Sibilo()
{
    gridKnobs = {
        { .target = &frequency, .name = "Frequency", .unit = " Hz", .min = 20.0f, .max = 20000.0f, .logScale = true },
        { .target = &sideChain.thresholdDb, .name = "Threshold", .unit = " dB", .min = -60.0f, .max = 0.0f },
        { .target = &reductionPercent, .name = "Reduction", .unit = " %", .min = 0.0f, .max = 100.0f },
    };
    rowKnobs = {
        { .target = &q, .name = "Q", .unit = "", .min = 0.4f, .max = 2.0f },
        { .target = &lookahead.delayMs, .name = "Lookahead", .unit = " ms", .min = 0.0f, .max = 10.0f, .mid = 1.0f },
        { .target = &sideChain.releaseMs, .name = "Release", .unit = " ms", .min = 1.0f, .max = 100.0f, .mid = 10.0f },
    };
    radioSets = {
        { .target = &mode, .name = "Mode", .options = { "Wideband", "Shelf", "Bell" } },
    };
    toggles = {
        { .target = &scListen, .name = "SC Listen" },
        { .target = &sideChain.link, .name = "Link" },
        { .target = &bypass, .name = "Bypass" },
    };
    meters.push_back ({ .name = "GR", .maxDb = 0.0f, .minDb = -36.0f, .isGainReduction = true, .hasScale = false, .releaseSeconds = 0.25f, .peakHoldSeconds = 2.0f, .rms = false });

    sideChain.kneeDb = 3.0f;
    sideChain.link = true;
    sideChain.releaseMs = 30.0f;
    lookahead.delayMs = 1.0f;
    detectFilter.type = Orvo::Biquad::Bandpass;
    bellFilter.type = Orvo::Biquad::Bandpass;

    applySpecs();
}
