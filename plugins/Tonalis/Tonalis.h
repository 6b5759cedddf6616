// Equaliser: four parametric bands of any biquad section type, then a high-pass and a
// low-pass filter of order off to four. All second-order sections run in one cascade; the
// odd orders add a first-order stage after it.
#pragma once

#include "dsp/Biquad.h"
#include "framework/Plugin.h"
#include "plugins/dsp/BiquadCascade.h"
#include "plugins/dsp/FirstOrder.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

struct Tonalis final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Tonalis";

    // Cascade sections: the four bands, then two high-pass and two low-pass sections.
    static constexpr std::size_t firstHighPassSection = 4;
    static constexpr std::size_t firstLowPassSection = 6;

    static inline const std::vector<std::string> orderNames { "Off", "1st Order", "2nd Order", "3rd Order", "4th Order" };
    // Index = section type; 8 is the identity section.
    static inline const std::vector<std::string> sectionTypeNames { "Bell", "High Shelf", "Low Shelf", "Notch", "Highpass",
                                                                    "Lowpass", "Allpass", "Bandpass", "Off" };
    static constexpr std::array<const char*, 4> bandNames { "Low", "Low Mid", "High Mid", "High" };

    Orvo::Biquad::Cascade<8> cascade;
    Orvo::FirstOrder::StereoFilter<3> highPass; // first-order stage of the odd high-pass orders
    Orvo::FirstOrder::StereoFilter<1> lowPass; // first-order stage of the odd low-pass orders
    float hpfFreqHz = 20.0f;
    float lpfFreqHz = 20000.0f;
    float hpfQ = 0.707f; // of the first high-pass section; the second keeps 0.707
    float lpfQ = 0.707f;
    int hpfOrder = 0; // index into orderNames
    int lpfOrder = 0;

    Tonalis();

    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override
    {
        captureMeter (0, x);
        auto y = cascade.process (x);
        if ((hpfOrder & 1) != 0)
            y = highPass.process (y);
        if ((lpfOrder & 1) != 0)
            y = lowPass.process (y);
        captureMeter (1, y);
        return y;
    }

    void update() override
    {
        auto& sections = cascade.sections;
        auto& hp1 = sections[firstHighPassSection];
        auto& hp2 = sections[firstHighPassSection + 1];
        auto& lp1 = sections[firstLowPassSection];
        auto& lp2 = sections[firstLowPassSection + 1];

        // Orders 2 and 3 use the first section of the pair, order 4 both, 0 and 1 neither.
        hp1.type = filterOrderUsesSection (hpfOrder, 0) ? Orvo::Biquad::Highpass : Orvo::Biquad::Off;
        hp2.type = filterOrderUsesSection (hpfOrder, 1) ? Orvo::Biquad::Highpass : Orvo::Biquad::Off;
        lp1.type = filterOrderUsesSection (lpfOrder, 0) ? Orvo::Biquad::Lowpass : Orvo::Biquad::Off;
        lp2.type = filterOrderUsesSection (lpfOrder, 1) ? Orvo::Biquad::Lowpass : Orvo::Biquad::Off;

        hp1.freqHz = hpfFreqHz;
        hp2.freqHz = hpfFreqHz;
        highPass.cutoffHz = hpfFreqHz;
        lp1.freqHz = lpfFreqHz;
        lp2.freqHz = lpfFreqHz;
        lowPass.cutoffHz = lpfFreqHz;

        hp1.q = hpfQ;
        lp1.q = lpfQ;

        highPass.update();
        lowPass.update();
        cascade.update();
    }

    void prepare (float rate) override
    {
        sampleRate = rate;
        highPass.prepare (rate);
        lowPass.prepare (rate);
        cascade.prepare (rate); // keeps the cascade's history
        update();
    }

private:
    // Whether the filter order uses the first (0) or the second (1) biquad of its pair.
    static bool filterOrderUsesSection (int order, int which)
    {
        if (order == 4)
            return true;
        if (order == 0 || order == 1)
            return false;
        return which == 0;
    }
};

inline Tonalis::Tonalis()
{
    struct BandDefaults
    {
        int type;
        float freqHz;
    };
    constexpr BandDefaults bandDefaults[] = {
        { Orvo::Biquad::LowShelf, 100.0f },
        { Orvo::Biquad::Bell, 200.0f },
        { Orvo::Biquad::Bell, 2000.0f },
        { Orvo::Biquad::HighShelf, 12000.0f },
    };
    for (std::size_t b = 0; b < bandNames.size(); ++b)
    {
        auto& s = cascade.sections[b];
        s.type = bandDefaults[b].type;
        s.freqHz = bandDefaults[b].freqHz;
        s.gainDb = 0.0f;
        s.q = 0.707f;
    }

    knobGroups.push_back ({ "HPF",
                            {
                                { .target = &hpfFreqHz, .name = "Freq", .unit = " Hz", .min = 20.0f, .max = 20000.0f, .mid = 2000.0f },
                                { .target = &hpfQ, .name = "Q", .min = 0.5f, .max = 10.0f },
                            } });
    for (std::size_t b = 0; b < bandNames.size(); ++b)
    {
        auto& s = cascade.sections[b];
        knobGroups.push_back ({ bandNames[b],
                                {
                                    { .target = &s.gainDb, .name = "Gain", .unit = " dB", .min = -20.0f, .max = 20.0f },
                                    { .target = &s.freqHz, .name = "Freq", .unit = " Hz", .min = 20.0f, .max = 20000.0f, .mid = 2000.0f },
                                    { .target = &s.q, .name = "Q", .min = 0.5f, .max = 10.0f, .mid = 1.0f },
                                } });
    }
    knobGroups.push_back ({ "LPF",
                            {
                                { .target = &lpfFreqHz, .name = "Freq", .unit = " Hz", .min = 20.0f, .max = 20000.0f, .mid = 2000.0f },
                                { .target = &lpfQ, .name = "Q", .min = 0.5f, .max = 10.0f },
                            } });

    options.push_back ({ .target = &hpfOrder, .name = "HPF Order", .options = orderNames, .flag = true });
    for (std::size_t b = 0; b < bandNames.size(); ++b)
        options.push_back ({ .target = &cascade.sections[b].type, .name = bandNames[b], .options = sectionTypeNames, .flag = true });
    options.push_back ({ .target = &lpfOrder, .name = "LPF Order", .options = orderNames, .flag = true });

    uiSpec.groupWidth = 120.0f;
    applySpecs();
}
