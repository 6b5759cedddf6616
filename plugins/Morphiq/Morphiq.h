// Dynamic equaliser: four parallel bands, each a band-pass of the input boosted or cut by a
// static gain and pulled down by a side chain listening to that band. Attack and release
// are set per band or follow the band frequency as a number of periods. Bands can be
// soloed, bypassed and stereo-linked one by one.
#pragma once

#include "dsp/Biquad.h"
#include "dsp/Math.h"
#include "dsp/Sensors.h"
#include "dsp/SideChain.h"
#include "framework/Plugin.h"

#include <array>
#include <cstddef>

// Every band filters the dry input, not another band's output, so the order of the bands does not
// affect the sound. The audio path has no delay line, which is why bypass can return the input as
// it is. The control records point into the arrays below, so the object must stay in place while
// they are in use.
struct Morphiq final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Morphiq";

    // Raising this also needs new entries in bandName and in the constructor's frequency list, and
    // a new term in anySolo. A frequency left out would be 0, and update divides by it.
    static constexpr std::size_t numBands = 4;

    // The index must be below numBands. The pointers are to string literals, so they stay valid
    // for the whole run.
    static constexpr const char* bandName (std::size_t i)
    {
        constexpr std::array<const char*, numBands> names { "Low", "Low Mid", "High Mid", "High" };
        return names[i];
    }

    enum AttRelMode : int
    {
        relative = 0,
        variable = 1, // any value other than relative
    };

    // Positions of the knobs in each band's group.
    enum GroupKnob : std::size_t
    {
        gainKnob,
        freqKnob,
        qKnob,
        threshKnob,
        ratioKnob,
        attackKnob,
        releaseKnob,
    };

    using Chain = Orvo::Comp::SideChain<Orvo::PeakHoldSensorStereo<15360>, 1>;

    std::array<Orvo::Biquad::EqBandStereo, numBands> bands;
    std::array<Chain, numBands> chains;
    // Computed in update, so that process does not convert from decibels on each frame.
    std::array<float, numBands> bandGain {}; // 10^(gainDb / 20) of each band
    std::array<bool, numBands> solo {};
    std::array<bool, numBands> bandBypass {};
    float relativeAttack = 0.25f; // periods of the band frequency
    float relativeRelease = 4.0f; // periods of the band frequency
    int attRelMode = relative;
    bool bypass = false;
    bool anySolo = false;

    Morphiq();

    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override
    {
        using Orvo::Stereo;

        captureMeter (0, x);
        if (bypass)
        {
            captureMeter (1, x);
            return x;
        }

        // With a solo active the sum starts from silence and only soloed bands are added;
        // otherwise it starts from the dry input and the bands add corrections to it.
        Stereo<float> y = anySolo ? Stereo<float> {} : x;
        std::array<Stereo<float>, numBands> g;
        for (std::size_t i = 0; i < numBands; ++i)
        {
            // The filter and side chain run for bypassed and unsoloed bands too, so their states
            // stay current when a band is switched back in, and its meter keeps moving.
            const Stereo<float> b = bands[i].process (x);
            g[i] = chains[i].process (b);
            if (! anySolo)
            {
                // Only the change to the band is added, so a band at unity adds nothing. A gain of
                // 2 with a side-chain gain of 0.5 gives 2 x 0.5 - 1 = 0: boost and reduction
                // cancel and the input passes unchanged.
                if (! bandBypass[i])
                    y = y + (bandGain[i] * g[i] - 1.0f) * b;
            }
            else if (solo[i])
            {
                // A soloed band is heard on its own, so the whole band is added here and not just
                // its change. If it is bypassed as well, it is heard without gain or reduction.
                y = y + (bandBypass[i] ? b : (b * g[i]) * bandGain[i]);
            }
        }

        // Meters 0 and 1 are input and output, so the bands start at 2.
        for (std::size_t i = 0; i < numBands; ++i)
            captureMeter (2 + i, g[i]);
        captureMeter (1, y);
        return y;
    }

    void update() override
    {
        const bool relativeTimes = attRelMode == relative;
        // These positions are "Relative Att" and "Relative Rel", the order in which the
        // constructor lists them.
        rowKnobs[0].visible = relativeTimes;
        rowKnobs[1].visible = relativeTimes;

        for (std::size_t i = 0; i < numBands; ++i)
        {
            bandGain[i] = Orvo::dbToGain (bands[i].gainDb);
            auto& knobs = knobGroups[i].knobs;
            if (relativeTimes)
            {
                // At 100 Hz a period is 10 ms, so the default 0.25 and 4 periods give 2.5 ms
                // attack and 40 ms release. The results overwrite the fields behind the band's
                // Attack and Release knobs, so switching to variable times carries on from the
                // last relative values.
                const float period = 1.0f / bands[i].freqHz;
                chains[i].attackMs = period * relativeAttack * 1000.0f;
                chains[i].releaseMs = period * relativeRelease * 1000.0f;
            }
            knobs[attackKnob].visible = ! relativeTimes;
            knobs[releaseKnob].visible = ! relativeTimes;
            // Follows the time calculation above, so that the chain takes up the new attack and
            // release in the same pass.
            chains[i].update();
            bands[i].update();
        }

        anySolo = solo[0] || solo[1] || solo[2] || solo[3];
        // The visible flags were written straight into the records, so the editor has to be told
        // to lay out again.
        uiDirty = true;
    }

    // The chains keep their gain states; the band filters restart from silence.
    void prepare (float rate) override
    {
        sampleRate = rate;
        for (std::size_t i = 0; i < numBands; ++i)
        {
            // The type is set before the band is prepared and before update designs it.
            bands[i].type = Orvo::Biquad::Bandpass;
            chains[i].prepare (rate);
            bands[i].prepare (rate);
        }
        update();
    }
};

inline Morphiq::Morphiq()
{
    constexpr std::array<float, numBands> bandFreqHz { 100.0f, 500.0f, 2000.0f, 10000.0f };

    for (std::size_t i = 0; i < numBands; ++i)
        knobGroups.push_back ({ .name = bandName (i), .knobs = {} });
    for (std::size_t i = 0; i < numBands; ++i)
    {
        auto& band = bands[i];
        auto& chain = chains[i];
        // The order must match GroupKnob, because update finds Attack and Release by position;
        // their names repeat in every group. Both start hidden, in line with the relative mode set
        // by default.
        knobGroups[i].knobs = {
            { .target = &band.gainDb, .name = "Gain", .unit = " dB", .min = -20.0f, .max = 20.0f },
            { .target = &band.freqHz, .name = "Freq", .unit = " Hz", .min = 20.0f, .max = 20000.0f, .mid = 2000.0f },
            { .target = &band.q, .name = "Q", .unit = "", .min = 0.5f, .max = 10.0f, .mid = 1.0f },
            { .target = &chain.thresholdDb, .name = "Thresh", .unit = " dB", .min = -60.0f, .max = 0.0f },
            { .target = &chain.ratio, .name = "Ratio", .unit = "", .min = 1.0f, .max = 20.0f, .mid = 2.0f },
            { .target = &chain.attackMs, .name = "Attack", .unit = " ms", .min = 0.01f, .max = 200.0f, .mid = 5.0f, .visible = false },
            { .target = &chain.releaseMs, .name = "Release", .unit = " ms", .min = 0.1f, .max = 800.0f, .mid = 100.0f, .visible = false },
        };
    }

    rowKnobs = {
        { .target = &relativeAttack, .name = "Relative Att", .unit = "", .min = 0.25f, .max = 4.0f, .mid = 1.0f },
        { .target = &relativeRelease, .name = "Relative Rel", .unit = "", .min = 1.0f, .max = 16.0f, .mid = 4.0f },
    };

    // The loop below fills these sets by position: 0 solo, 1 bypass, 2 link.
    toggleSets = { { .name = "Solo", .toggles = {} }, { .name = "Bypass", .toggles = {} }, { .name = "Link", .toggles = {} } };
    for (std::size_t i = 0; i < numBands; ++i)
    {
        // Taking the address of an element needs real bool storage, which std::array has and
        // std::vector<bool> does not.
        toggleSets[0].toggles.push_back ({ .target = &solo[i], .name = bandName (i) });
        toggleSets[1].toggles.push_back ({ .target = &bandBypass[i], .name = bandName (i) });
        toggleSets[2].toggles.push_back ({ .target = &chains[i].link, .name = bandName (i) });
    }

    // The options stand in the order of AttRelMode's values.
    radioSets = {
        { .target = &attRelMode, .name = "Att/Rel", .options = { "Relative", "Variable" }, .flag = false, .defaultIndex = 0 },
    };

    toggles = {
        { .target = &bypass, .name = "Bypass" },
    };

    // After the base's "IN" and "OUT": one gain-reduction meter per band, 0 to -36 dB,
    // 0.25 s release, 2 s peak hold.
    for (std::size_t i = 0; i < numBands; ++i)
        meters.push_back ({ .name = bandName (i), .isGainReduction = true, .hasScale = false });

    uiSpec.gridMaxRows = 8;
    uiSpec.gridMaxColumns = 4;
    uiSpec.fontHeight = 14.0f;
    uiSpec.knobHeight = 140.0f;
    // Over the 36 dB of the reduction meters this makes 1.5 dB per segment.
    uiSpec.meterSegments = 24;

    // The starting frequencies are in place before applySpecs runs.
    for (std::size_t i = 0; i < numBands; ++i)
        bands[i].freqHz = bandFreqHz[i];

    applySpecs();
}
