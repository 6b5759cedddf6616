// High-pass and low-pass filters of order one to four, each switchable. At the default Q
// every order is Butterworth; the Q knob scales the Butterworth qualities. Odd orders add a
// first-order stage to the biquad sections.
#pragma once

#include "dsp/Biquad.h"
#include "framework/Plugin.h"
#include "plugins/dsp/BiquadCascade.h"
#include "plugins/dsp/FirstOrder.h"

struct Sievra final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Sievra";

    // "HPF Order" and "LPF Order" option indices.
    enum Order : int
    {
        first = 0,
        second = 1,
        third = 2,
        fourth = 3,
    };

    // The knobs' default Q; q / defaultQ scales the Butterworth qualities.
    static constexpr float defaultQ = 0.707f;
    // Fourth-order Butterworth as two sections.
    static constexpr float fourthOrderQLow = 0.5411961f;
    static constexpr float fourthOrderQHigh = 1.306563f;

    float hpfFreqHz = 20.0f;
    float lpfFreqHz = 20000.0f;
    float hpfQ = defaultQ;
    float lpfQ = defaultQ;
    int hpfOrder = first;
    int lpfOrder = first;
    bool hpfOn = true;
    bool lpfOn = true;
    Orvo::FirstOrder::StereoFilter<3> highPass;
    Orvo::FirstOrder::StereoFilter<2> lowPass; // zero at half the rate
    Orvo::Biquad::Cascade<4> cascade; // sections 0, 1 high-pass; 2, 3 low-pass

    Sievra()
    {
        gridKnobs = {
            { .target = &hpfFreqHz, .name = "HPF", .unit = " Hz", .min = 20.0f, .max = 20000.0f, .mid = 2000.0f },
            { .target = &hpfQ, .name = "Q HPF", .unit = "", .min = 0.1f, .max = 2.0f },
            { .target = &lpfFreqHz, .name = "LPF", .unit = " Hz", .min = 20.0f, .max = 20000.0f, .mid = 2000.0f },
            { .target = &lpfQ, .name = "Q LPF", .unit = "", .min = 0.1f, .max = 2.0f },
        };
        radioSets = {
            { .target = &hpfOrder, .name = "HPF Order", .options = { "first", "second", "third", "fourth" } },
            { .target = &lpfOrder, .name = "LPF Order", .options = { "first", "second", "third", "fourth" } },
        };
        toggles = {
            { .target = &hpfOn, .name = "HPF on" },
            { .target = &lpfOn, .name = "LPF on" },
        };
        // Range, release and peak hold are the records' defaults: 0 to -36 dB, 0.25 s, 2 s.
        meters = {
            { .name = "IN", .hasScale = false, .rms = true },
            { .name = "OUT", .hasScale = true, .rms = true },
        };
        applySpecs();
    }

    void update() override
    {
        using Orvo::Biquad::Highpass;
        using Orvo::Biquad::Lowpass;
        auto& s = cascade.sections;

        highPass.cutoffHz = hpfFreqHz;
        setKnobVisible ("Q HPF", designSections (s[0], s[1], hpfOn, hpfOrder, hpfQ, Highpass));
        s[0].freqHz = hpfFreqHz;
        s[1].freqHz = hpfFreqHz;

        lowPass.cutoffHz = lpfFreqHz;
        setKnobVisible ("Q LPF", designSections (s[2], s[3], lpfOn, lpfOrder, lpfQ, Lowpass));

        // Third order: the section beside the first-order stage, Q 1 at the default.
        if (lpfOrder == third)
            s[2].q = lpfQ / defaultQ;
        if (hpfOrder == third)
            s[0].q = hpfQ / defaultQ;

        s[2].freqHz = lpfFreqHz;
        s[3].freqHz = lpfFreqHz;

        highPass.update();
        lowPass.update();
        cascade.update();
        uiDirty = true;
    }

    void prepare (float rate) override
    {
        sampleRate = rate;
        highPass.prepare (rate);
        lowPass.prepare (rate);
        cascade.prepare (rate); // keeps the cascade's history
        update();
    }

    static constexpr bool hasBlockPath = true;
    // process on each frame of a block, for the processor with oversampling off; Sievra has
    // no side chain.
    void processFrames (float* left, float* right, const float*, int count)
    {
        captureMeter (0, left, right, count);
        const FirstOrderStages stages = firstOrderStages();
        if (stages.high || stages.low)
            for (int k = 0; k < count; ++k)
            {
                const Orvo::Stereo<float> y = firstOrder ({ left[k], right[k] }, stages);
                left[k] = y.left;
                right[k] = y.right;
            }
        cascade.processBlock (left, right, count);
        captureMeter (1, left, right, count);
    }

    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override
    {
        const Orvo::Stereo<float> y = cascade.process (firstOrder (x, firstOrderStages()));
        captureMeter (0, x);
        captureMeter (1, y);
        return y;
    }

private:
    // The first-order stages belong to the odd orders, "first" and "third".
    struct FirstOrderStages
    {
        bool high = false;
        bool low = false;
    };

    FirstOrderStages firstOrderStages() const
    {
        return { hpfOn && (hpfOrder == first || hpfOrder == third), lpfOn && (lpfOrder == first || lpfOrder == third) };
    }

    // The stages of both paths before the cascade.
    Orvo::Stereo<float> firstOrder (Orvo::Stereo<float> y, FirstOrderStages stages)
    {
        if (stages.high)
            y = highPass.process (y);
        if (stages.low)
            y = lowPass.process (y);
        return y;
    }

    // The two sections of one filter; off, or "first", leaves both as identities. True when
    // the filter's Q is in use, so its knob is shown.
    bool designSections (Orvo::Biquad::CascadeSection& a, Orvo::Biquad::CascadeSection& b, bool on, int order, float q,
                         int type)
    {
        if (on && order == fourth)
        {
            const float r = q / defaultQ;
            a.type = type;
            a.q = r * fourthOrderQLow;
            b.type = type;
            b.q = r * fourthOrderQHigh;
            return true;
        }
        else if (on && order != first)
        {
            a.type = type;
            a.q = q;
            b.type = Orvo::Biquad::Off;
            return true;
        }
        a.type = Orvo::Biquad::Off;
        b.type = Orvo::Biquad::Off;
        return false;
    }
};
