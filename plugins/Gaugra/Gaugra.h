// RMS meter: passes the audio unchanged and meters the input's peak and its RMS over an
// adjustable window of 1-ms blocks, with adjustable meter decay and peak-hold times.
#pragma once

#include "dsp/Sensors.h"
#include "framework/Plugin.h"

struct Gaugra final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Gaugra";

    // Sized for the highest processing rate: 1000 blocks of up to 1536 samples, 1 s at 192 kHz x 8.
    Orvo::LongRmsSensorStereo<1000, 1536> rmsSensor;
    float decaySeconds = 0.1f; // every meter's release time
    float holdSeconds = 2.0f; // every meter's peak-hold time
    float rmsTimeMs = 10.0f; // the RMS window, truncated to whole 1-ms blocks

    Gaugra()
    {
        meters = {
            { .name = "Peak", .maxDb = 0.0f, .minDb = -50.0f, .isGainReduction = false, .hasScale = false, .releaseSeconds = 0.25f, .peakHoldSeconds = 2.0f, .rms = true },
            { .name = "RMS", .maxDb = 0.0f, .minDb = -50.0f, .isGainReduction = false, .hasScale = true, .releaseSeconds = 0.25f, .peakHoldSeconds = 2.0f, .rms = false },
        };
        gridKnobs = {
            { .target = &decaySeconds, .name = "Decay", .unit = " s", .min = 0.0f, .max = 1.0f },
            { .target = &holdSeconds, .name = "Hold", .unit = " s", .min = 0.0f, .max = 10.0f },
            { .target = &rmsTimeMs, .name = "RMS Time", .unit = " ms", .min = 1.0f, .max = 1000.0f },
        };
        uiSpec.meterSegments = 25; // 2 dB per segment over 50 dB
        uiSpec.gridMaxColumns = 1;
        applySpecs();
    }

    ~Gaugra() override = default;

    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override
    {
        captureMeter (0, x);
        captureMeter (1, rmsSensor.process (x));
        return x;
    }

    void update() override
    {
        // The meters turn these into ticks: held within the knobs' ranges, a NaN as 0.
        for (auto& m : meters)
            m.releaseSeconds = Orvo::clampOrLow (decaySeconds, 0.0f, 1.0f);
        for (auto& m : meters)
            m.peakHoldSeconds = Orvo::clampOrLow (holdSeconds, 0.0f, 10.0f);

        // A new window length restarts the window from empty; an unchanged one keeps it running.
        const int n = static_cast<int> (Orvo::clampOrLow (rmsTimeMs, 1.0f, 1000.0f));
        for (auto* half : { &rmsSensor.left, &rmsSensor.right })
        {
            if (n != half->nBlocks)
            {
                half->nBlocks = n;
                half->clearPending = true;
                half->update();
            }
        }

        // The editor's next layout hands the new times to the meters.
        uiDirty = true;
    }

    void prepare (float rate) override
    {
        sampleRate = rate;
        rmsSensor.prepare (rate);
        update();
    }
};
