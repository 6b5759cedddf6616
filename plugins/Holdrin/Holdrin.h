// Noise gate: attenuates by the range while the band-limited detector stays below the
// threshold, with attack, hold and release, a lookahead, an external or ducking key and a
// dual-band mode whose high band is gated separately through a dynamic high shelf.
#pragma once

#include "dsp/Biquad.h"
#include "dsp/Delay.h"
#include "dsp/DynamicFilter.h"
#include "dsp/SideChain.h"
#include "framework/Plugin.h"
#include "plugins/dsp/Gate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// The gates read the undelayed signal while their gain lands on audio that may be delayed, so with
// a 5 ms lookahead the gain starts to move 5 ms before the sound that caused it comes out. The
// control records point at this object's own fields, so it must stay in place while they are in
// use.
struct Holdrin final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Holdrin";
    static constexpr double maxLatencyMs = 10.0; // the longest lookahead

    // The values are the option positions of the "Side Chain" radio set, so both lists must keep
    // the same order.
    enum SideChainMode : int
    {
        internal = 0,
        external = 1,
        ignore = 2, // the key ducks the detector
    };

    Orvo::Gate::Sc fullBandGate;
    // Fed the same detector signal as the full-band gate. Threshold, range and attack are copied
    // from that gate in update; only hold and release have knobs of their own.
    Orvo::Gate::Sc highBandGate;
    Orvo::Comp::SideChain<Orvo::PeakHoldSensorStereo<15360>, 1> duckingSideChain;
    Orvo::DynamicFilter::ShelfFixedPoles highShelf;
    Orvo::Biquad::EqBandStereo detectorHighPass;
    Orvo::Biquad::EqBandStereo detectorLowPass;
    Orvo::Delay::Long<maxLatencyMs, Orvo::Stereo<float>> lookahead;
    int sideChainMode = internal;
    bool bypass = false;
    bool sideChainListen = false;
    bool dualBand = false;
    // Derived from the delay time in update; process reads it on each frame.
    bool lookaheadActive = false;

    Holdrin();

    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override
    {
        using Orvo::Stereo;

        // Runs ahead of every early return, so the line's history stays continuous when bypass or
        // listening is switched.
        const auto delayed = lookahead.process (x);
        captureMeter (0, x);

        // Bypass keeps the reported latency: the input through the lookahead line.
        if (bypass)
        {
            captureMeter (1, delayed);
            captureMeter (2, { 1.0f, 1.0f });
            return delayed;
        }

        Stereo<float> s = x;
        if (sideChainMode == external)
        {
            // The key is a single channel, so both sides of the detector get the same value.
            s = { sideChainSample, sideChainSample };
        }
        else if (sideChainMode == ignore)
        {
            // The louder the key, the smaller k, and the quieter the input looks to the gate.
            // Sound that spills over from the key source is thus kept from opening it.
            const auto k = duckingSideChain.process ({ sideChainSample, sideChainSample });
            s = { k.left * x.left, k.right * x.right };
        }
        // Placed after the source is chosen, so that the input, the key and the ducked input are
        // all covered before they reach filters that carry state from frame to frame.
        Orvo::sanitize (s, 0.0f);

        const auto f = detectorLowPass.process (detectorHighPass.process (s));
        if (sideChainListen)
        {
            captureMeter (1, f);
            return f;
        }

        const auto g = fullBandGate.process (f);
        // Without a lookahead the input is used directly. The detector path above is not affected
        // by this choice.
        const auto& a = lookaheadActive ? delayed : x;

        Stereo<float> out;
        // With dual band off, the "HF GR" meter shows the same gain as "GR".
        Stereo<float> h = g;
        if (dualBand)
        {
            h = highBandGate.process (f);
            // The full-band gain is applied to the whole signal afterwards, so the shelf supplies
            // only the difference. With g = 0.1 and h = 0.05 the shelf gets 0.5, and the highs end
            // at 0.1 x 0.5 = 0.05, which is h.
            const float rL = h.left / g.left;
            const float rR = h.right / g.right;
            // The shelf has one gain for both channels and takes the ratio of larger magnitude,
            // the milder cut: 0.5 and 0.8 give 0.8.
            highShelf.gain = std::fabs (rL) > std::fabs (rR) ? rL : rR;
            out = g * highShelf.process (a);
        }
        else
        {
            out = g * a;
        }

        // The indices are positions in the meters list filled by the constructor: IN, OUT, GR, HF
        // GR.
        captureMeter (1, out);
        captureMeter (2, g);
        captureMeter (3, h);
        return out;
    }

    void update() override
    {
        // Knobs are looked up by their display names, so these strings must match the names in
        // rowKnobs.
        if (dualBand)
        {
            showKnob ("Xover");
            showKnob ("HF Hold");
            showKnob ("HF Release");
        }
        else
        {
            hideKnob ("Xover");
            hideKnob ("HF Hold");
            hideKnob ("HF Release");
        }
        if (sideChainMode == ignore)
            showKnob ("Ignore Sens");
        else
            hideKnob ("Ignore Sens");

        lookaheadActive = lookahead.delayMs > 0.0f;
        lookahead.update();
        // Read after the line's own update, so that the reported latency belongs to the delay time
        // just set.
        latencySamples = static_cast<std::uint64_t> (lookahead.delaySamples);

        highShelf.qPoles = 0.6f;
        highShelf.qZeros = 0.6f;
        highShelf.update();

        detectorLowPass.update();
        detectorHighPass.update();
        fullBandGate.update();
        duckingSideChain.update();

        // The shared settings are copied before the high gate's update, so that it works from the
        // values of this same pass.
        highBandGate.thresholdDb = fullBandGate.thresholdDb;
        highBandGate.rangeDb = fullBandGate.rangeDb;
        highBandGate.attackMs = fullBandGate.attackMs;
        // The high band may not hold or release longer than the full band. The limit is written
        // into the knob's own field: with HF Hold at 200 ms, lowering Hold to 50 ms makes it 50,
        // and raising Hold again leaves it there.
        highBandGate.holdMs = std::min (highBandGate.holdMs, fullBandGate.holdMs);
        highBandGate.releaseMs = std::min (highBandGate.releaseMs, fullBandGate.releaseMs);
        highBandGate.update();
    }

    void prepare (float rate) override
    {
        sampleRate = rate;
        // The step has to be in place before the line is prepared and updated.
        lookahead.step = static_cast<int> (oversamplingFactor);
        lookahead.prepare (rate);
        fullBandGate.prepare (rate);
        highBandGate.prepare (rate);

        detectorHighPass.type = Orvo::Biquad::Highpass;
        detectorHighPass.prepare (rate);
        detectorLowPass.type = Orvo::Biquad::Lowpass;
        detectorLowPass.prepare (rate);

        highShelf.prepare (rate);
        duckingSideChain.prepare (rate);
        update();
    }
};

inline Holdrin::Holdrin()
{
    fullBandGate.attackMs = 0.1f;

    // A steep, fast ducker: at a ratio of 20, a key 20 dB over the threshold and past the knee is
    // turned down by about 19 dB.
    duckingSideChain.ratio = 20.0f;
    duckingSideChain.kneeDb = 3.0f;
    duckingSideChain.attackMs = 0.1f;
    duckingSideChain.releaseMs = 20.0f;
    duckingSideChain.sensorHoldMs = 10.0f;
    duckingSideChain.thresholdDb = 0.0f;

    highShelf.freqHz = 2000.0f;
    // The detector band starts at its full width, 20 Hz to 20 kHz, and the knobs narrow it from
    // there.
    detectorHighPass.freqHz = 20.0f;
    detectorHighPass.q = 0.707f;
    detectorLowPass.freqHz = 20000.0f;
    detectorLowPass.q = 0.707f;
    lookahead.delayMs = 0.0f;

    gridKnobs = {
        { .target = &fullBandGate.thresholdDb, .name = "Threshold", .unit = " dB", .min = -60.0f, .max = 0.0f },
        { .target = &fullBandGate.rangeDb, .name = "Range", .unit = " dB", .min = -60.0f, .max = -0.0f },
        { .target = &fullBandGate.attackMs, .name = "Attack", .unit = " ms", .min = 0.01f, .max = 100.0f, .mid = 10.0f },
        { .target = &fullBandGate.holdMs, .name = "Hold", .unit = " ms", .min = 0.01f, .max = 1000.0f, .mid = 100.0f },
        { .target = &fullBandGate.releaseMs, .name = "Release", .unit = " ms", .min = 10.0f, .max = 1000.0f, .mid = 100.0f },
    };
    // The knobs created hidden match the starting state, dual band off and the internal side
    // chain; update shows them when their mode is chosen.
    rowKnobs = {
        { .target = &detectorHighPass.freqHz, .name = "SC HPF", .unit = " Hz", .min = 20.0f, .max = 20000.0f, .logScale = true },
        { .target = &detectorLowPass.freqHz, .name = "SC LPF", .unit = " Hz", .min = 20.0f, .max = 20000.0f, .logScale = true },
        { .target = &highShelf.freqHz, .name = "Xover", .unit = " Hz", .min = 200.0f, .max = 20000.0f, .mid = 2000.0f, .logScale = true, .visible = false },
        { .target = &highBandGate.holdMs, .name = "HF Hold", .unit = " ms", .min = 0.1f, .max = 1000.0f, .mid = 100.0f, .visible = false },
        { .target = &highBandGate.releaseMs, .name = "HF Release", .unit = " ms", .min = 0.1f, .max = 1000.0f, .mid = 100.0f, .visible = false },
        { .target = &duckingSideChain.thresholdDb, .name = "Ignore Sens", .unit = " dB", .min = -80.0f, .max = 0.0f, .visible = false },
        { .target = &lookahead.delayMs, .name = "Lookahead", .unit = " ms", .min = 0.0f, .max = 10.0f },
    };
    toggles = {
        { .target = &sideChainListen, .name = "SC Listen" },
        { .target = &dualBand, .name = "Dual Band" },
        { .target = &bypass, .name = "Bypass" },
    };
    radioSets = {
        { .target = &sideChainMode, .name = "Side Chain", .options = { "Internal", "External", "Ignore" } },
    };

    // Range, release and peak hold are the records' defaults: 0 to -36 dB, 0.25 s, 2 s.
    meters = {
        { .name = "IN", .hasScale = false, .rms = true },
        { .name = "OUT", .hasScale = true, .rms = true },
        { .name = "GR", .isGainReduction = true, .hasScale = false },
        { .name = "HF GR", .isGainReduction = true, .hasScale = true },
    };

    applySpecs();
}
