// Three-band compressor: first-order crossovers split the input into a high, a middle and a
// low band, each band is compressed by its own side chain and made up by its own gain, and
// the bands are summed and scaled by the output gain. Bands can be soloed, muted or taken
// out of compression; the side chains can be linked across channels and fed with the
// band's own compressed output.
//
// The first-order low-pass and high-pass at one cutoff sum to 1, so the three bands sum to
// HP(hi) + HP(lo) LP(hi) + LP(lo) = 1 + LP(lo) HP(hi): not the input itself, but the input
// plus a band-pass bump between the two crossovers.
#pragma once

#include "dsp/Math.h"
#include "dsp/Sensors.h"
#include "dsp/SideChain.h"
#include "framework/Plugin.h"
#include "plugins/dsp/FirstOrder.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <string>

struct Trisectra final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Trisectra";

    static constexpr std::size_t bandCount = 3;
    // Band index order of every per-band array.
    static constexpr std::array<const char*, bandCount> bandName { "High", "Mid", "Low" };

    using Chain = Orvo::Comp::SideChain<Orvo::PeakHoldSensorStereo<15360>, 1>;

    float loXoverHz = 200.0f;
    float hiXoverHz = 4000.0f;
    float outDb = 0.0f;
    float outGain = 1.0f; // 10^(outDb / 20)
    bool linkOn = false;
    bool feedbackOn = false;
    bool bypass = false;
    std::array<bool, bandCount> solo {};
    std::array<bool, bandCount> mute {};
    std::array<bool, bandCount> bandMuted {}; // mute, or another band soloed; derived by update
    std::array<bool, bandCount> compOff {};
    std::array<Chain, bandCount> chains {};
    std::array<float, bandCount> makeupDb {};
    std::array<float, bandCount> makeupGain { 1.0f, 1.0f, 1.0f }; // 10^(makeupDb / 20)
    // Each band's compressed output of the previous frame, before makeup: the detector
    // with "Feedback". Survives prepare.
    std::array<Orvo::Stereo<float>, bandCount> lastBandOutput {};
    Orvo::FirstOrder::StereoFilter<1> lowLowPass; // low band, at loXoverHz
    Orvo::FirstOrder::StereoFilter<3> midHighPass; // middle band, second stage, at loXoverHz
    Orvo::FirstOrder::StereoFilter<1> midLowPass; // middle band, first stage, at hiXoverHz
    Orvo::FirstOrder::StereoFilter<3> highHighPass; // high band, at hiXoverHz

    Trisectra();

    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override
    {
        using Orvo::Stereo;

        // Everything is frozen and no meter slot is written.
        if (bypass)
            return x;

        const std::array<Stereo<float>, bandCount> band {
            highHighPass.process (x),
            midHighPass.process (midLowPass.process (x)),
            lowLowPass.process (x),
        };

        std::array<Stereo<float>, bandCount> gain;
        Stereo<float> sum { 0.0f, 0.0f };
        for (std::size_t i = 0; i < bandCount; ++i)
        {
            Stereo<float> g { 1.0f, 1.0f };
            if (! compOff[i])
            {
                g = chains[i].process (feedbackOn ? lastBandOutput[i] : band[i]);
                if (linkOn)
                {
                    const float deeper = std::fabs (g.left) < std::fabs (g.right) ? g.left : g.right;
                    g = { deeper, deeper };
                }
            }
            gain[i] = g;

            // A muted band keeps its chain and its feedback running.
            const Stereo<float> y = band[i] * g;
            lastBandOutput[i] = y;
            if (! bandMuted[i])
                sum = sum + makeupGain[i] * y;
        }

        const Stereo<float> out = sum * outGain;
        captureMeter (0, x);
        captureMeter (1, out);
        captureMeter (2, gain[2]); // "Low"
        captureMeter (3, gain[1]); // "Mid"
        captureMeter (4, gain[0]); // "High"
        return out;
    }

    void update() override
    {
        highHighPass.cutoffHz = hiXoverHz;
        midLowPass.cutoffHz = hiXoverHz;
        midHighPass.cutoffHz = loXoverHz;
        lowLowPass.cutoffHz = loXoverHz;
        highHighPass.update();
        midLowPass.update();
        midHighPass.update();
        lowLowPass.update();

        outGain = Orvo::dbToGain (outDb);

        for (std::size_t i = 0; i < bandCount; ++i)
        {
            makeupGain[i] = Orvo::dbToGain (makeupDb[i]);
            chains[i].update();
        }

        // A band both soloed and muted stays muted.
        const bool anySolo = solo[0] || solo[1] || solo[2];
        for (std::size_t i = 0; i < bandCount; ++i)
            bandMuted[i] = mute[i] || (anySolo && ! solo[i]);
    }

    // Filter histories restart from silence; the chains keep their gain states and
    // lastBandOutput is kept.
    void prepare (float rate) override
    {
        sampleRate = rate;
        highHighPass.prepare (rate);
        midLowPass.prepare (rate);
        midHighPass.prepare (rate);
        lowLowPass.prepare (rate);
        for (auto& chain : chains)
            chain.prepare (rate);
        update();
    }
};

inline Trisectra::Trisectra()
{
    uiSpec.gridMaxColumns = 5;
    uiSpec.gridMaxRows = 3;

    for (std::size_t i = 0; i < bandCount; ++i)
    {
        const std::string name = bandName[i];
        auto& chain = chains[i];
        gridKnobs.push_back ({ .target = &chain.thresholdDb, .name = name + "_Threshold", .unit = " dB", .min = -60.0f, .max = 0.0f });
        gridKnobs.push_back ({ .target = &chain.ratio, .name = name + "_Ratio", .unit = "", .min = 1.0f, .max = 20.0f, .mid = 2.0f });
        gridKnobs.push_back ({ .target = &chain.attackMs, .name = name + "_Attack", .unit = " ms", .min = 0.01f, .max = 50.0f, .mid = 5.0f });
        gridKnobs.push_back ({ .target = &chain.releaseMs, .name = name + "_Release", .unit = " ms", .min = 10.0f, .max = 1000.0f, .mid = 100.0f });
        gridKnobs.push_back ({ .target = &makeupDb[i], .name = name + "_Makeup", .unit = " dB", .min = 0.0f, .max = 24.0f });
    }
    rowKnobs = {
        { .target = &loXoverHz, .name = "Lo Xover", .unit = " Hz", .min = 20.0f, .max = 2000.0f, .mid = 200.0f },
        { .target = &hiXoverHz, .name = "Hi Xover", .unit = " Hz", .min = 200.0f, .max = 20000.0f, .mid = 2000.0f },
        { .target = &outDb, .name = "Out", .unit = " dB", .min = -12.0f, .max = 12.0f },
    };
    toggles = {
        { .target = &linkOn, .name = "Link" },
        { .target = &feedbackOn, .name = "Feedback" },
        { .target = &bypass, .name = "Bypass" },
    };

    auto bandToggles = [] (const char* setName, std::array<bool, bandCount>& targets)
    {
        Orvo::ToggleSetSpec set { .name = setName, .toggles = {} };
        for (std::size_t i = 0; i < bandCount; ++i)
            set.toggles.push_back ({ .target = &targets[i], .name = bandName[i] });
        return set;
    };
    toggleSets = { bandToggles ("Solo", solo), bandToggles ("Mute", mute), bandToggles ("Comp Off", compOff) };

    // IN and OUT release in 0.75 s; one gain-reduction meter per band, "Low" first; only the
    // last one draws the scale; every meter spans 0 to -50 dB in 25 segments of 2 dB.
    meters = {
        { .name = "IN", .hasScale = false, .releaseSeconds = 0.75f, .rms = true },
        { .name = "OUT", .hasScale = true, .releaseSeconds = 0.75f, .rms = true },
    };
    for (std::size_t i = bandCount; i-- > 0;)
        meters.push_back ({ .name = bandName[i], .isGainReduction = true, .hasScale = false });
    meters.back().hasScale = true;
    uiSpec.meterSegments = 25;
    for (auto& m : meters)
        m.minDb = -50.0f;

    applySpecs();
}
