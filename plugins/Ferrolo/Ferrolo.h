// Tape echo: two glided echo lines of up to 2 s in a feedback loop with pitch modulation, a
// cubic drive stage and high- and low-pass filters; tempo-synced or linked times, crossed
// feedback, a little noise into the lines, a soft-clipped wet signal and an equal-power mix.
#pragma once

#include "dsp/Biquad.h"
#include "dsp/Math.h"
#include "framework/Plugin.h"
#include "plugins/dsp/Clip.h"
#include "plugins/dsp/GlidedDelay.h"
#include "plugins/dsp/ModDelay.h"
#include "plugins/dsp/Noise.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

struct Ferrolo final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Ferrolo";

    // Note values of the two subdivision lists, by index.
    static inline const std::vector<std::string> subdivisionTexts {
        "half",
        "fourth",
        "eighth dot",
        "eighth",
        "sixteenth dot",
        "sixteenth",
    };

    // Length of the subdivision in beats; 1 for an index outside the list.
    static float subdivisionBeats (int index)
    {
        // The cases follow the order of subdivisionTexts, so both have to change together. A
        // dotted value is one and a half times the plain one: eighth dot is 0.5 * 1.5 = 0.75.
        switch (index)
        {
            case 0: return 2.0f;
            case 1: return 1.0f;
            case 2: return 0.75f;
            case 3: return 0.5f;
            case 4: return 0.375f;
            case 5: return 0.25f;
            default: return 1.0f;
        }
    }

    Orvo::Delay::LongGlided<2000.0, float> delayLeft;
    Orvo::Delay::LongGlided<2000.0, float> delayRight;
    Orvo::Delay::Mod modulator;
    Orvo::Biquad::EqBandStereo highPass;
    Orvo::Biquad::EqBandStereo lowPass;
    float mixPercent = 100.0f;
    float dryGain = 0.0f;
    float wetGain = 1.0f;
    float feedbackLeft = 0.0f; // the loop's state: last filtered output of each path
    float feedbackRight = 0.0f;
    float feedbackGainLeft = 0.2f;
    float feedbackGainRight = 0.2f;
    float timeLeftMs = 500.0f; // overwritten by tempo sync
    float timeRightMs = 500.0f; // overwritten by link and tempo sync
    float feedbackPercent = 20.0f;
    float driveDb = 0.0f;
    float offsetMs = 0.0f;
    float noiseDb = -100.0f;
    float beatsLeft = 1.0f;
    float beatsRight = 1.0f;
    float noiseGain = 0.0f;
    float driveGain = 1.0f;
    int subdivisionLeft = 1; // "fourth"
    int subdivisionRight = 1;
    bool link = true;
    bool sync = false;
    bool modulation = true;
    bool softClipOn = true;
    bool bypass = false;
    bool swapFeedback = false;

    Ferrolo();
    ~Ferrolo() override = default;

    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override
    {
        // One noise value serves both sides, so the noise is the same left and right. It goes into
        // the lines only; the dry part of the mix uses x without it.
        const float n = Orvo::kissNoise() * noiseGain;
        float iL = x.left + n;
        float iR = x.right + n;
        Orvo::sanitize (iL, 0.0f);
        Orvo::sanitize (iR, 0.0f);
        // These two persist between calls, so a bad value left in them would go round the loop
        // again.
        Orvo::sanitize (feedbackLeft, 0.0f);
        Orvo::sanitize (feedbackRight, 0.0f);

        // The gain belongs to the line being fed, not to the side the signal comes from: when
        // crossed, the left line takes the right output times feedbackGainLeft.
        Orvo::Stereo<float> d;
        if (swapFeedback)
            d = { feedbackRight * feedbackGainLeft + iL, feedbackLeft * feedbackGainRight + iR };
        else
            d = { feedbackLeft * feedbackGainLeft + iL, feedbackRight * feedbackGainRight + iR };

        // Sits inside the loop, so a repeat is modulated again on each pass.
        if (modulation)
            d = modulator.process (d);

        const float eL = delayLeft.process (d.left);
        const float eR = delayRight.process (d.right);

        // Drive stage: bounds the loop at 1.1481482 / driveGain whatever the feedback gain.
        Orvo::Stereo<float> c { Orvo::cubicClip (driveGain * eL) / driveGain, Orvo::cubicClip (driveGain * eR) / driveGain };
        Orvo::sanitize (c, 0.0f);

        const auto f = lowPass.process (highPass.process (c));
        // Stored before the soft clip and the mix, so neither of them alters what recirculates.
        feedbackLeft = f.left;
        feedbackRight = f.right;

        const auto w = softClipOn ? Orvo::softClip (f) : f;

        captureMeter (0, x);
        if (bypass)
        {
            // The loop keeps running, so the repeats are still there when bypass is released.
            captureMeter (1, x);
            return x;
        }

        const Orvo::Stereo<float> y { wetGain * w.left + dryGain * x.left, wetGain * w.right + dryGain * x.right };
        captureMeter (1, y);
        return y;
    }

    // Also runs on the audio thread (tempoChanged): no allocation here.
    void update() override
    {
        driveGain = Orvo::Math::pow (10.0f, driveDb * 0.05f);
        noiseGain = Orvo::Math::pow (10.0f, noiseDb * 0.05f);

        if (sync)
            syncTimesToTempo();
        if (link)
            timeRightMs = offsetMs + timeLeftMs;
        showKnobsInUse();

        updateFeedbackGains();

        delayLeft.delayMs = timeLeftMs;
        delayRight.delayMs = timeRightMs;
        modulator.update();
        delayLeft.update();
        delayRight.update();
        highPass.update();
        lowPass.update();

        const double m = static_cast<double> (mixPercent) / 100.0;
        dryGain = static_cast<float> (Orvo::Math::sqrt (1.0 - m));
        wetGain = static_cast<float> (Orvo::Math::sqrt (m));
    }

    // Sizes the rings of the two lines, which allocate only to grow past their longest.
    void prepare (float rate) override
    {
        sampleRate = rate;
        delayLeft.prepare (rate);
        delayRight.prepare (rate);
        modulator.prepare (rate);
        highPass.prepare (rate);
        lowPass.prepare (rate);
        update();
    }

    void tempoChanged() override
    {
        // Without sync the times do not depend on the tempo, and a tempo of 0 gives nothing to
        // derive them from.
        if (sync && tempoBpm != 0.0f)
            update();
    }

private:
    // The times of the subdivisions at the host's tempo. Until the host reports a usable tempo
    // (finite, above 0) the knob times stay; a tiny tempo's time is held at the longest the
    // lines follow, so it stays finite.
    void syncTimesToTempo()
    {
        if (! (tempoBpm > 0.0f && tempoBpm <= std::numeric_limits<float>::max()))
            return;
        constexpr float longestMs = decltype (delayLeft)::maxTargetMs;
        const float secondsPerBeat = 60.0f / tempoBpm;
        beatsLeft = subdivisionBeats (subdivisionLeft);
        timeLeftMs = std::min (secondsPerBeat * beatsLeft * 1000.0f, longestMs);
        if (! link)
        {
            beatsRight = subdivisionBeats (subdivisionRight);
            timeRightMs = std::min (beatsRight * secondsPerBeat * 1000.0f, longestMs);
        }
    }

    // The knobs the modes use: modulation's with it on, the offset with the lines linked, the
    // times unless synced (the right one unless linked too).
    void showKnobsInUse()
    {
        for (const char* name : { "Mod Freq", "Mod Depth", "Mod Phase" })
            setKnobVisible (name, modulation);
        setKnobVisible ("Offset", link);
        setKnobVisible ("Time Left", ! sync);
        setKnobVisible ("Time Right", ! sync && ! link);
    }

    // The longer line keeps g; the shorter gets g^(Tshort / Tlong), so both fall by 60 dB in
    // the same time although the shorter repeats more often.
    void updateFeedbackGains()
    {
        const float g = feedbackPercent / 100.0f;
        feedbackGainLeft = g;
        feedbackGainRight = g;
        // This is log10 (g). Below, -3 T / l is the time the longer line takes to fall by 60 dB,
        // and the shorter line's gain is set to match it. With g = 0.25, 500 ms left and 250 ms
        // right, that time is about 2491 ms and the right gain 10^(-750 / 2491), about 0.5: two
        // passes of 0.5 equal one of 0.25. Equal times take the else branch, which gives g again.
        const auto l = static_cast<float> (static_cast<double> (Orvo::Math::log (g)) / 2.302585092994046);
        if (timeLeftMs > timeRightMs)
            feedbackGainRight = Orvo::Math::pow (10.0f, (-3.0f * timeRightMs) / ((-3.0f * timeLeftMs) / l));
        else
            feedbackGainLeft = Orvo::Math::pow (10.0f, (-3.0f * timeLeftMs) / ((-3.0f * timeRightMs) / l));
    }
};

inline Ferrolo::Ferrolo()
{
    // The targets are pointers into this object, so they hold only while it stays at the address
    // where it was built.
    gridKnobs = {
        { .target = &timeLeftMs, .name = "Time Left", .unit = " ms", .min = 20.0f, .max = 2000.0f },
        { .target = &timeRightMs, .name = "Time Right", .unit = " ms", .min = 20.0f, .max = 2000.0f },
        { .target = &feedbackPercent, .name = "Feedback", .unit = " %", .min = 0.0f, .max = 200.0f },
        { .target = &driveDb, .name = "Drive", .unit = " dB", .min = -20.0f, .max = 20.0f },
        { .target = &highPass.freqHz, .name = "HPF", .unit = " Hz", .min = 20.0f, .max = 2000.0f, .mid = 200.0f },
        { .target = &lowPass.freqHz, .name = "LPF", .unit = " Hz", .min = 200.0f, .max = 20000.0f, .mid = 2000.0f },
    };
    rowKnobs = {
        { .target = &highPass.q, .name = "Q HP", .unit = "", .min = 0.5f, .max = 2.0f, .mid = 1.0f },
        { .target = &lowPass.q, .name = "Q LP", .unit = "", .min = 0.5f, .max = 2.0f, .mid = 1.0f },
        { .target = &modulator.rateHz, .name = "Mod Freq", .unit = " Hz", .min = 0.1f, .max = 10.0f, .mid = 1.0f },
        { .target = &modulator.depthPercent, .name = "Mod Depth", .unit = " %", .min = 0.0f, .max = 100.0f },
        { .target = &modulator.phaseDegrees, .name = "Mod Phase", .unit = "deg", .min = 0.0f, .max = 180.0f },
        { .target = &offsetMs, .name = "Offset", .unit = " ms", .min = 0.0f, .max = 50.0f },
        { .target = &noiseDb, .name = "Noise", .unit = " dB", .min = -100.0f, .max = 0.0f },
        { .target = &mixPercent, .name = "Mix", .unit = " %", .min = 0.0f, .max = 100.0f },
    };
    options = {
        { .target = &subdivisionLeft, .name = "Subdev L", .options = subdivisionTexts, .flag = true, .defaultIndex = 1 },
        { .target = &subdivisionRight, .name = "Subdev R", .options = subdivisionTexts, .flag = true, .defaultIndex = 1 },
    };
    toggles = {
        { .target = &link, .name = "Link", .defaultValue = true },
        { .target = &sync, .name = "Sync" },
        { .target = &modulation, .name = "Mod", .defaultValue = true },
        { .target = &softClipOn, .name = "Softclip", .defaultValue = true },
        { .target = &swapFeedback, .name = "Swap FB" },
        { .target = &bypass, .name = "Bypass" },
    };
    meters = {
        { .name = "IN", .maxDb = 0.0f, .minDb = -36.0f, .hasScale = false, .releaseSeconds = 0.25f, .peakHoldSeconds = 2.0f, .rms = false },
        { .name = "OUT", .maxDb = 0.0f, .minDb = -36.0f, .hasScale = true, .releaseSeconds = 0.25f, .peakHoldSeconds = 2.0f, .rms = false },
    };

    highPass.type = Orvo::Biquad::Highpass;
    highPass.freqHz = 300.0f;
    highPass.q = 0.6f;
    lowPass.type = Orvo::Biquad::Lowpass;
    lowPass.freqHz = 2000.0f;
    lowPass.q = 0.6f;

    applySpecs();
}
