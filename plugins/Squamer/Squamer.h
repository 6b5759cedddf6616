// Compressor: peak or short-RMS detection, a dB soft-knee or linear gain law, the input,
// its own output or the host's side chain as detector, a detector high-pass and boost,
// lookahead, makeup, soft clip and dry/wet mix.
#pragma once

#include "dsp/Biquad.h"
#include "dsp/Delay.h"
#include "dsp/Math.h"
#include "dsp/Sensors.h"
#include "dsp/SideChain.h"
#include "framework/Plugin.h"
#include "plugins/dsp/Clip.h"
#include "plugins/dsp/ShortRms.h"

#include <algorithm>
#include <array>
#include <cstdint>

struct Squamer final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Squamer";
    static constexpr double maxLatencyMs = 10.0; // the longest lookahead

    // What update copies into every chain.
    struct Settings
    {
        float thresholdDb = 0.0f;
        float ratio = 2.0f;
        float kneeDb = 12.0f;
        float attackMs = 0.1f;
        float releaseMs = 100.0f;
        float rmsWindowMs = 10.0f;
        float sensorReleaseMs = 20.0f; // no control: the peak sensors always release in 20 ms
        float sensorHoldMs = 0.0f;
        bool link = false;
    };

    enum SideChainMode : int
    {
        normal = 0,
        feedback = 1,
        external = 2,
    };

    Orvo::Delay::Long<maxLatencyMs, Orvo::Stereo<float>> lookahead;
    Settings settings;
    // All four always prepared and updated alike; only the selected one runs, the others
    // keep their states for when they are selected again.
    Orvo::Comp::SideChain<Orvo::PeakHoldSensorStereo<15360>, 0> chainPeakDb;
    Orvo::Comp::SideChain<Orvo::PeakHoldSensorStereo<15360>, 1> chainPeakLinear;
    Orvo::Comp::SideChain<Orvo::ShortRmsSensorStereo<40.0>, 0> chainRmsDb;
    Orvo::Comp::SideChain<Orvo::ShortRmsSensorStereo<40.0>, 1> chainRmsLinear;
    Orvo::Biquad::EqBandStereo scHighPass;
    Orvo::Biquad::EqBandStereo scBoost;
    float makeupDb = 0.0f;
    float mixPercent = 100.0f;
    int domain = 0; // 0 dB, otherwise linear
    int sensorType = 0; // 0 peak, otherwise RMS
    int sideChainMode = normal;
    bool scListen = false;
    bool softClipOn = true;
    bool bypass = false;
    float mix = 1.0f; // mixPercent / 100
    float makeupGain = 1.0f; // 10^(makeupDb / 20)
    Orvo::Stereo<float> feedbackDetector {}; // the previous frame's input times its gain

    Squamer();

    Orvo::Stereo<float> process (const Orvo::Stereo<float>& input) override
    {
        using Orvo::Stereo;

        captureMeter (0, input);

        Stereo<float> x = input;
        Orvo::sanitize (x, 0.0f);

        // The audio is delayed; the detector sees the undelayed signal.
        const Stereo<float> d = lookahead.process (x);

        // Bypass keeps the reported latency: the input through the lookahead line. Nothing
        // else runs.
        if (bypass)
        {
            captureMeter (1, d);
            return d;
        }

        const Stereo<float> s = detector (x);
        Stereo<float> g = withChain ([&] (auto& chain)
                                     { return chain.process (s); });
        captureMeter (2, g);
        Orvo::sanitize (g, 1.0f);
        feedbackDetector = g * x;

        const Stereo<float> y = output (d, g);
        captureMeter (1, y);
        return scListen ? s : y;
    }

    static constexpr bool hasBlockPath = true;
    // process on each frame of a block, for the processor with oversampling off; sideChain
    // holds the host's side chain, or is null without one.
    void processFrames (float* left, float* right, const float* sideChain, int count)
    {
        if (bypass || sideChainMode == feedback)
        {
            // The feedback detector needs each frame's gain before the next frame; bypass runs
            // only the lookahead.
            for (int k = 0; k < count; ++k)
            {
                if (sideChain != nullptr)
                    sideChainSample = sideChain[k];
                const Orvo::Stereo<float> y = process ({ left[k], right[k] });
                left[k] = y.left;
                right[k] = y.right;
            }
            return;
        }
        for (int start = 0; start < count; start += part)
            processPart (left + start, right + start, sideChain != nullptr ? sideChain + start : nullptr,
                         std::min (part, count - start));
    }

    void update() override
    {
        copySettings (chainPeakDb);
        copySettings (chainPeakLinear);
        copySettings (chainRmsDb);
        copySettings (chainRmsLinear);

        if (sensorType != 0)
        {
            showKnob ("RMS Time");
            hideKnob ("Peak Hold");
        }
        else
        {
            hideKnob ("RMS Time");
            showKnob ("Peak Hold");
        }

        scHighPass.update();
        scBoost.update();

        chainPeakDb.update();
        chainPeakLinear.update();
        chainRmsDb.update();
        chainRmsLinear.update();

        lookahead.update();
        latencySamples = static_cast<std::uint64_t> (lookahead.delaySamples);

        makeupGain = Orvo::dbToGain (makeupDb);
        mix = static_cast<float> (static_cast<double> (mixPercent) / 100.0);
    }

    // The chains keep their gain states; filters, sensors' envelopes and the lookahead
    // restart from silence.
    void prepare (float rate) override
    {
        sampleRate = rate;
        feedbackDetector = {};

        chainPeakDb.prepare (rate);
        chainPeakLinear.prepare (rate);
        chainRmsDb.prepare (rate);
        chainRmsLinear.prepare (rate);

        scHighPass.prepare (rate);
        scBoost.prepare (rate);

        lookahead.step = static_cast<int> (oversamplingFactor);
        lookahead.prepare (rate);
        update();
    }

private:
    static constexpr int part = 256;

    // Scratch for processPart: the detector signal, the delayed input and the gains.
    std::array<float, part> detectorLeft {}, detectorRight {}, delayedLeft {}, delayedRight {};
    std::array<float, part> gainLeft {}, gainRight {};

    // The stages of process, shared by the frame and the block paths.

    // The detector signal for the sanitized input x: x, the previous frame's gain-reduced
    // input or the host's side chain, through the detector high-pass and boost.
    Orvo::Stereo<float> detector (const Orvo::Stereo<float>& x)
    {
        Orvo::Stereo<float> s = x;
        if (sideChainMode == feedback)
        {
            s = feedbackDetector;
            Orvo::sanitize (s, 0.0f);
        }
        else if (sideChainMode == external)
        {
            s = { sideChainSample, sideChainSample };
            Orvo::sanitize (s, 0.0f); // the host's side chain reaches the filters finite
        }
        return scBoost.process (scHighPass.process (s));
    }

    // f (chain) on the selected chain.
    template <typename F>
    auto withChain (F f) -> decltype (f (chainPeakDb))
    {
        if (domain == 0)
            return sensorType == 0 ? f (chainPeakDb) : f (chainRmsDb);
        return sensorType == 0 ? f (chainPeakLinear) : f (chainRmsLinear);
    }

    // The delayed input d under the sanitized gain g: makeup, soft clip and the dry/wet mix.
    // The dry part is the delayed input, so dry and wet stay aligned.
    Orvo::Stereo<float> output (const Orvo::Stereo<float>& d, const Orvo::Stereo<float>& g) const
    {
        Orvo::Stereo<float> w = (d * g) * makeupGain;
        if (softClipOn)
            w = Orvo::softClip (w);
        return d * (1.0f - mix) + mix * w;
    }

    // process on n <= part frames, with the "Normal" or "External" detector: the detector
    // signal for every frame first, then the chain's gains for all of them, then the audio.
    void processPart (float* left, float* right, const float* sideChain, int n)
    {
        using Orvo::Stereo;
        if (n <= 0)
            return;

        captureMeter (0, left, right, n);
        for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
        {
            Stereo<float> x { left[k], right[k] };
            Orvo::sanitize (x, 0.0f);
            left[k] = x.left;
            right[k] = x.right;
            const Stereo<float> d = lookahead.process (x);
            delayedLeft[k] = d.left;
            delayedRight[k] = d.right;

            if (sideChain != nullptr)
                sideChainSample = sideChain[k];
            const Stereo<float> s = detector (x);
            detectorLeft[k] = s.left;
            detectorRight[k] = s.right;
        }

        withChain ([&] (auto& chain)
                   { chain.processBlock (detectorLeft.data(), detectorRight.data(), gainLeft.data(), gainRight.data(), n); });
        captureMeter (2, gainLeft.data(), gainRight.data(), n);

        const auto last = static_cast<std::size_t> (n - 1);
        const Stereo<float> lastInput { left[last], right[last] };
        Stereo<float> g {};
        for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
        {
            g = { gainLeft[k], gainRight[k] };
            Orvo::sanitize (g, 1.0f);
            const Stereo<float> y = output ({ delayedLeft[k], delayedRight[k] }, g);
            left[k] = y.left;
            right[k] = y.right;
        }
        feedbackDetector = g * lastInput;
        captureMeter (1, left, right, n);
        if (scListen)
        {
            std::copy_n (detectorLeft.data(), n, left);
            std::copy_n (detectorRight.data(), n, right);
        }
    }

    template <typename Chain>
    void copySettings (Chain& chain) const
    {
        chain.thresholdDb = settings.thresholdDb;
        chain.ratio = settings.ratio;
        chain.kneeDb = settings.kneeDb;
        chain.attackMs = settings.attackMs;
        chain.releaseMs = settings.releaseMs;
        chain.rmsWindowMs = settings.rmsWindowMs;
        chain.sensorReleaseMs = settings.sensorReleaseMs;
        chain.sensorHoldMs = settings.sensorHoldMs;
        chain.link = settings.link;
    }
};

inline Squamer::Squamer()
{
    lookahead.delayMs = 0.0f;

    gridKnobs = {
        { .target = &settings.thresholdDb, .name = "Threshold", .unit = " dB", .min = -60.0f, .max = 0.0f },
        { .target = &settings.ratio, .name = "Ratio", .unit = "", .min = 1.0f, .max = 20.0f, .mid = 2.0f },
        { .target = &settings.attackMs, .name = "Attack", .unit = " ms", .min = 0.1f, .max = 50.0f, .mid = 10.0f },
        { .target = &settings.releaseMs, .name = "Release", .unit = " ms", .min = 10.0f, .max = 1000.0f, .mid = 100.0f },
        { .target = &makeupDb, .name = "Makeup", .unit = " dB", .min = 0.0f, .max = 24.0f },
    };
    rowKnobs = {
        { .target = &settings.kneeDb, .name = "Knee", .unit = " dB", .min = 0.0f, .max = 24.0f },
        { .target = &lookahead.delayMs, .name = "Lookahead", .unit = " ms", .min = 0.0f, .max = 10.0f },
        { .target = &settings.sensorHoldMs, .name = "Peak Hold", .unit = " ms", .min = 0.0f, .max = 10.0f },
        { .target = &settings.rmsWindowMs, .name = "RMS Time", .unit = " ms", .min = 1.0f, .max = 40.0f },
        { .target = &scHighPass.freqHz, .name = "SC HPF", .unit = " hz", .min = 20.0f, .max = 2000.0f, .mid = 200.0f },
        { .target = &scBoost.gainDb, .name = "SC_Boost_Gain", .unit = " dB", .min = 0.0f, .max = 24.0f },
        { .target = &scBoost.freqHz, .name = "SC_Boost_Freq", .unit = " Hz", .min = 20.0f, .max = 20000.0f, .mid = 2000.0f },
        { .target = &mixPercent, .name = "Mix", .unit = " %", .min = 0.0f, .max = 100.0f },
    };
    toggles = {
        { .target = &settings.link, .name = "Link" },
        { .target = &scListen, .name = "SC Listen" },
        { .target = &softClipOn, .name = "Softclip" },
        { .target = &bypass, .name = "Bypass" },
    };
    radioSets = {
        { .target = &domain, .name = "Domain", .options = { "dB", "Linear" } },
        { .target = &sensorType, .name = "Sensor", .options = { "Peak", "RMS" } },
        { .target = &sideChainMode, .name = "Side Chain", .options = { "Normal", "Feedback", "External" } },
    };

    // Range, release and peak hold are the records' defaults: 0 to -36 dB, 0.25 s, 2 s.
    meters = {
        { .name = "IN", .hasScale = false, .rms = true },
        { .name = "OUT", .hasScale = true, .rms = true },
        { .name = "GR", .isGainReduction = true, .hasScale = true },
    };

    scHighPass.freqHz = 20.0f;
    scHighPass.type = Orvo::Biquad::Highpass;
    scBoost.freqHz = 3000.0f;
    scBoost.type = Orvo::Biquad::Bell;

    applySpecs();
}
